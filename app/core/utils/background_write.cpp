/*
 * Counts the kit writes in progress and reports a write request made outside them. Scopes raise
 * and lower one counter, which noteRequest reads together with the method and the handle flag. A
 * report goes to the latest Watch while one lives, otherwise to standard error once
 * checkEveryWrite has run.
 */
#include "core/utils/background_write.h"

#include "core/utils/exceptions.h"

#include <cstdio>
#include <utility>

namespace kit_writes {

namespace {

// Touched on the interface thread only, where every write starts.
int g_running = 0;
bool g_checked = false;
// A write that carries no handle was sent around the kit, whatever runs.
bool g_handlesRequired = true;
Watch* g_watch = nullptr;

bool isLoad(const QByteArray& method)
{
    const QByteArray upper = method.toUpper();
    return upper == "GET" || upper == "HEAD" || upper == "OPTIONS";
}

} // namespace

Scope::Scope() { ++g_running; }
Scope::~Scope() { --g_running; }

bool isRunning() { return g_running > 0; }

void checkEveryWrite() { g_checked = true; }

void refuseUnlessLoad(const QByteArray& method)
{
    if (!isLoad(method))
        throw StateError(QStringLiteral("Cette écriture n’a pas été envoyée : elle ne part que d’une action de l’écran."));
}

QString describe(const QByteArray& method, const QUrl& url)
{
    const QString path = url.path(QUrl::FullyEncoded);
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + (path.isEmpty() ? QStringLiteral("/") : path);
}

void noteRequest(const QByteArray& method, const QUrl& url, bool withHandle)
{
    // A POST with a handle passes while g_running is 1 and is reported at 0.
    if ((!g_checked && !g_watch) || isLoad(method) || (g_running > 0 && (withHandle || !g_handlesRequired)))
        return;
    const QString line = describe(method, url);
    if (g_watch) {
        g_watch->_outside.append(line);
        return;
    }
    std::fprintf(stderr, "tiskrel: write outside the kit: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Watches nest: the one replaced is put back at the end, so they must be destroyed in reverse
// order.
Watch::Watch() : _previous(std::exchange(g_watch, this)) {}
Watch::~Watch() { g_watch = _previous; }

const QStringList& Watch::outside() const { return _outside; }

} // namespace kit_writes
