/*
 * Answers a request for the current position with a single update from a positioning source. Each
 * request creates its own source, connects the signals for a position, an error and a guard timer,
 * and then starts the update. Whichever outcome arrives sends the reply and schedules the source
 * for deletion. The source factory is shared by the process and read at each request.
 */
#include "plugins/geolocation_plugin.h"

#include "plugins/channels.h"
#include "plugins/plugin_support.h"
#include "plugins/plugins.h"

#include <QGeoPositionInfoSource>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace plugins {

namespace {

PositionSourceFactory& sourceFactory()
{
    // Held in a function so that it is constructed on first use, whatever the order of static
    // initialisation.
    static PositionSourceFactory factory;
    return factory;
}

QGeoPositionInfoSource* createSource(QObject* parent)
{
    if (sourceFactory())
        return sourceFactory()(parent);
    return QGeoPositionInfoSource::createDefaultSource(parent);
}

QCborMap positionMap(const QGeoPositionInfo& info)
{
    const QGeoCoordinate coordinate = info.coordinate();
    const double accuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                                ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                                : 0.0;
    // An accuracy of 0 also stands for an unknown one: it replaces both a missing attribute and
    // NaN, so callers cannot read it as a perfect fix.
    return QCborMap{{QStringLiteral("latitude"), coordinate.latitude()},
                    {QStringLiteral("longitude"), coordinate.longitude()},
                    {QStringLiteral("accuracy"), std::isnan(accuracy) ? 0.0 : accuracy},
                    {QStringLiteral("timestamp"), info.timestamp().toMSecsSinceEpoch()}};
}

void answerError(QGeoPositionInfoSource::Error error, const engine::MethodResult& result)
{
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return result.error(QStringLiteral("permission_denied"), QStringLiteral("l’accès à la position a été refusé"));
    case QGeoPositionInfoSource::ClosedError:
        return result.error(QStringLiteral("location_disabled"), QStringLiteral("la localisation est désactivée"));
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return result.error(QStringLiteral("timeout"), QStringLiteral("aucune position obtenue dans le temps imparti"));
    // Covers the remaining errors, including the UnknownSourceError passed when an update carries
    // an invalid position.
    default:
        return result.error(QStringLiteral("unavailable"), QStringLiteral("la position n’est pas disponible"));
    }
}

void currentPosition(int timeoutMs, const engine::MethodResult& result)
{
    // Created without a parent, so the deletion in finish() is what frees it.
    QGeoPositionInfoSource* source = createSource(nullptr);
    if (!source)
        return result.error(QStringLiteral("unavailable"),
                            QStringLiteral("aucun service de localisation sur ce poste"));
    // One answer per call; the source goes once it has given it.
    auto finish = [source] { source->deleteLater(); };
    QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, source,
                     [result, finish](const QGeoPositionInfo& info) {
                         if (info.isValid())
                             result.success(positionMap(info));
                         else
                             answerError(QGeoPositionInfoSource::UnknownSourceError, result);
                         finish();
                     });
    QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, source,
                     [result, finish](QGeoPositionInfoSource::Error error) {
                         answerError(error, result);
                         finish();
                     });
    // Some sources never report their own time-out.
    auto* guard = new QTimer(source);
    guard->setSingleShot(true);
    QObject::connect(guard, &QTimer::timeout, source, [result, finish] {
        answerError(QGeoPositionInfoSource::UpdateTimeoutError, result);
        finish();
    });
    guard->start(timeoutMs);
    // Comes after the connections and the guard, so an error raised at once during the request
    // still reaches a handler.
    source->requestUpdate(timeoutMs);
}

} // namespace

// Applies to later requests; a source already created keeps running.
void setPositionSourceFactory(PositionSourceFactory factory) { sourceFactory() = std::move(factory); }

void registerGeolocationPlugin(engine::PluginRegistrar* registrar)
{
    channelFor(registrar, channels::kGeolocation)
        .setMethodCallHandler([](const engine::MethodCall& call, const engine::MethodResult& result) {
            if (call.method != u"getCurrentPosition")
                return result.notImplemented();
            const QCborValue timeout = argument(call, "timeoutMs");
            // The limit is applied in 64 bits before narrowing to int, so a huge value cannot
            // wrap. 3600000 becomes 600000, ten minutes; 0, a negative number or a value that is
            // not an integer gives the default of 30000.
            const int timeoutMs = timeout.isInteger() && timeout.toInteger() > 0
                                      ? int(std::min<qint64>(timeout.toInteger(), 10 * 60 * 1000))
                                      : kDefaultPositionTimeoutMs;
            currentPosition(timeoutMs, result);
        });
}

} // namespace plugins
