#include "core/http/network_exit.h"

#include "core/http/http_exchange.h"

#include <QCoreApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace network_exit {

namespace {

QList<QPointer<QNetworkAccessManager>>& tracked()
{
    static QList<QPointer<QNetworkAccessManager>> managers;
    return managers;
}

} // namespace

void track(QNetworkAccessManager* manager)
{
    if (!manager)
        return;
    tracked().removeAll(QPointer<QNetworkAccessManager>());
    tracked().append(manager);
}

bool hasEnded() { return http_exchange::networkEnded(); }

void endAll()
{
    http_exchange::endExchanges(kOwnThreadsBound);
    // What waiters resume from a queued call ends now, before the managers close.
    QCoreApplication::sendPostedEvents();
    const QList<QPointer<QNetworkAccessManager>> managers = tracked();
    for (const QPointer<QNetworkAccessManager>& manager : managers) {
        if (!manager)
            continue;
        // Replies made outside the exchanges (a picture, an update's file).
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
            if (!reply->isFinished())
                reply->abort();
    }
    QCoreApplication::sendPostedEvents();
    // Closing the connections ends the manager's network thread too, waited for here.
    for (const QPointer<QNetworkAccessManager>& manager : tracked())
        if (manager)
            manager->clearConnectionCache();
    tracked().removeAll(QPointer<QNetworkAccessManager>());
}

void endWithLoopOf(QCoreApplication& app)
{
    http_exchange::reopenNetwork();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { endAll(); });
}

} // namespace network_exit
