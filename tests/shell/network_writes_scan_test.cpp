// Every write to a server goes through the frame (app/core/http): one
// client that sends a non-GET once, renews the token once, caps the answer
// and turns a lost answer into an unknown outcome. A network manager of a
// screen's or a service's own that posts, puts or deletes sends around all
// of that: the sources of app/ are read for such a write outside the frame.

#include "support/source_scan.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace network_writes {

using namespace source_scan;

// A write made on a QNetworkAccessManager (or a reply of one) in text.
QStringList writesIn(const SourceFile& file)
{
    static const QRegularExpression write(
        QStringLiteral(R"((?:\.|->)\s*(post|put|deleteResource|sendCustomRequest)\s*\(\s*(?:request|req|QNetworkRequest))"));
    QStringList found;
    if (!file.text.contains(QStringLiteral("QNetworkAccessManager")))
        return found;
    for (const QRegularExpressionMatch& match : write.globalMatch(file.text))
        found.append(QStringLiteral("%1:%2 %3(…)").arg(file.path).arg(lineOf(file.text, match.capturedStart())).arg(match.captured(1)));
    return found;
}

// The places that may write on a manager of their own, each with why.
struct Allowed {
    const char* path;
    const char* why;
};
const Allowed kAllowed[] = {
    {"app/core/http/", "the frame itself"},
};

bool allowed(const QString& path)
{
    for (const Allowed& entry : kAllowed)
        if (path.startsWith(QString::fromUtf8(entry.path)))
            return true;
    return false;
}

TEST(NetworkWritesScan, TheScanFindsAWriteOnAManagerOfItsOwn)
{
    const SourceFile file = source("app/x/own.cpp", R"(
QNetworkAccessManager manager;
void send(const QNetworkRequest& request) { manager.post(request, body); }
void put(QNetworkAccessManager* m) { m->put(QNetworkRequest(url), body); }
void read(QNetworkAccessManager* m) { m->get(request); }
)");
    EXPECT_EQ(writesIn(file), (QStringList{QStringLiteral("app/x/own.cpp:3 post(…)"), QStringLiteral("app/x/own.cpp:4 put(…)")}));
}

TEST(NetworkWritesScan, NoWriteGoesAroundTheFrame)
{
    QStringList found;
    for (const SourceFile& file : applicationSources())
        if (!allowed(file.path))
            found.append(writesIn(file));
    EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral("\n")).toStdString();
}

} // namespace network_writes
