#include "core/utils/background_write.h"

#include <cstdio>
#include <utility>

namespace kit_writes {

namespace {

// Touched on the interface thread only, where every write starts.
int g_running = 0;
bool g_checked = false;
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

QString describe(const QByteArray& method, const QUrl& url)
{
    const QString path = url.path(QUrl::FullyEncoded);
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + (path.isEmpty() ? QStringLiteral("/") : path);
}

void noteRequest(const QByteArray& method, const QUrl& url)
{
    if ((!g_checked && !g_watch) || g_running > 0 || isLoad(method))
        return;
    const QString line = describe(method, url);
    if (g_watch) {
        g_watch->_outside.append(line);
        return;
    }
    std::fprintf(stderr, "tiskrel: write outside the kit: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

Watch::Watch() : _previous(std::exchange(g_watch, this)) {}
Watch::~Watch() { g_watch = _previous; }

const QStringList& Watch::outside() const { return _outside; }

} // namespace kit_writes
