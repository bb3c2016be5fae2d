/*
 * Sends the reminder requests and turns the answers into models. Each request builds its address
 * from the configured base, awaits the client and hands the response to one decoder, which either
 * returns a JSON object or throws an exception whose text can be shown to the user. Two objects
 * shared by the whole process tell the rest of the program about changes: a counter and the in-app
 * settings.
 */
#include "reminders/reminder_service.h"

#include "core/config/app_config.h"
#include "core/utils/url_utils.h"

namespace {

HttpHeaders jsonBodyHeaders() { return HttpHeaders{{"Content-Type", "application/json"}}; }

Json snoozeBody()
{
    Json body = Json::object();
    body["minutes"] = 60;
    return body;
}

// Id 42 with "seen" gives "/reminders/42/seen".
QString reminderPath(qint64 id, const QString& action)
{
    return QStringLiteral("/reminders/") + QString::number(id) + QLatin1Char('/') + action;
}

} // namespace

// The value is stored before the signal, so listeners already read the new one. The signal is sent
// even if the value is the same as before.
void ReminderInAppSettings::setValue(InAppNotificationSettings value)
{
    _value = std::move(value);
    emit changed();
}

ReminderChanges& ReminderService::changes()
{
    // Created on first use and never deleted, so it stays valid for objects destroyed late during
    // shutdown.
    static ReminderChanges* instance = new ReminderChanges();
    return *instance;
}

void ReminderService::notifyChanged()
{
    ReminderChanges& counter = changes();
    counter._value += 1;
    emit counter.changed(counter._value);
}

ReminderInAppSettings& ReminderService::inAppSettings()
{
    static ReminderInAppSettings* instance = new ReminderInAppSettings();
    return *instance;
}

// The paths added to it begin with a slash of their own.
QString ReminderService::_base() { return url::withoutTrailingSlash(AppConfig::tiskrelApiBaseUrl()); }

// An empty body, or JSON that is not an object, counts as an empty object, so callers can look up
// keys without checking the type first. A failed request may answer with something other than
// JSON, hence tryParse on that side.
Json ReminderService::_decode(const HttpResponse& response)
{
    Json map = Json::object();
    bool decoded = false;
    const QByteArray trimmed = response.body.trimmed();
    if (!trimmed.isEmpty()) {
        if (response.isSuccess()) {
            Json value = json::parse(response.body);
            decoded = true;
            if (value.is_object())
                map = std::move(value);
        } else if (auto value = json::tryParse(response.body)) {
            decoded = true;
            if (value->is_object())
                map = std::move(*value);
        }
    }
    if (response.isSuccess())
        return map;

    // From here on the request has failed, and the most specific text wins: field errors, then
    // "message", then a plain body, then a text chosen by status. Two errors under one field come
    // out as two lines.
    QStringList errors;
    const Json& errorObject = json::at(map, "errors");
    if (errorObject.is_object()) {
        for (const auto& [key, value] : errorObject.items()) {
            if (!value.is_array())
                continue;
            for (const Json& item : value) {
                const QString text = json::textOf(item).trimmed();
                if (!text.isEmpty())
                    errors << text;
            }
        }
    }
    if (!errors.isEmpty())
        throw ReminderApiException(errors.join(QLatin1Char('\n')));
    const QString message = json::text(map, "message").trimmed();
    if (!message.isEmpty())
        throw ReminderApiException(message);
    // A plain-text answer is shown as it stands; JSON without a usable text
    // and HTML pages never are.
    const QString body = QString::fromUtf8(trimmed);
    // decoded separates JSON without a usable text from a body that is not JSON. Exactly 500
    // characters still pass; 501 fall through to the texts below.
    if (!decoded && !body.isEmpty() && !body.startsWith(QLatin1Char('<')) && body.size() <= 500)
        throw ReminderApiException(body);
    if (response.status == 404)
        throw ReminderApiException(QStringLiteral("Ce rappel est introuvable ou appartient à une autre société."));
    throw ReminderApiException(QStringLiteral("Impossible d’enregistrer le rappel (erreur %1).").arg(response.status));
}

// The parameter is sent only to decline a refresh; asking for one means leaving it out. Entries
// that are not objects are skipped, and a missing list gives an empty result.
QCoro::Task<QList<ReminderItem>> ReminderService::reminders(bool refresh) const
{
    // The copy lives in the coroutine frame, so the pending request does not depend on the service
    // still existing.
    AuthenticatedHttpClient client = _client;
    url::Query query;
    if (!refresh)
        query.append({QStringLiteral("refresh"), QStringLiteral("0")});
    const QUrl address = url::join(_base(), QStringLiteral("/reminders"), query);
    const HttpResponse response = co_await client.get(address);
    const Json answer = _decode(response);
    QList<ReminderItem> items;
    const Json& data = json::at(answer, "data");
    if (data.is_array())
        for (const Json& entry : data)
            if (entry.is_object())
                items.append(ReminderItem::fromJson(entry));
    co_return items;
}

QCoro::Task<void> ReminderService::markSeen(qint64 id) const
{
    AuthenticatedHttpClient client = _client;
    const QUrl address = url::join(_base(), reminderPath(id, QStringLiteral("seen")));
    const HttpResponse response = co_await client.post(address);
    _decode(response);
    // Reached only if _decode did not throw, so a refused request is not announced as a change.
    notifyChanged();
}

QCoro::Task<void> ReminderService::snooze(qint64 id) const { return _action(id, QStringLiteral("snooze"), snoozeBody()); }

QCoro::Task<void> ReminderService::complete(qint64 id) const { return _action(id, QStringLiteral("complete"), Json::object()); }

// action and body are values because the callers pass temporaries, which would be gone once the
// coroutine is suspended.
QCoro::Task<void> ReminderService::_action(qint64 id, QString action, Json body) const
{
    AuthenticatedHttpClient client = _client;
    const QUrl address = url::join(_base(), reminderPath(id, action));
    const HttpResponse response = co_await client.post(address, json::dump(body), jsonBodyHeaders());
    _decode(response);
}

QCoro::Task<Json> ReminderService::statistics(QString from, QString to, QString granularity) const
{
    AuthenticatedHttpClient client = _client;
    const url::Query query{{QStringLiteral("from"), from}, {QStringLiteral("to"), to},
                           {QStringLiteral("granularity"), granularity}};
    const QUrl address = url::join(_base(), QStringLiteral("/reminders/statistics"), query);
    const HttpResponse response = co_await client.get(address);
    co_return _decode(response);
}

QCoro::Task<ReminderPreferences> ReminderService::preferences() const
{
    AuthenticatedHttpClient client = _client;
    const QUrl address = url::join(_base(), QStringLiteral("/reminder-preferences"));
    const HttpResponse response = co_await client.get(address);
    const Json answer = _decode(response);
    const Json& data = json::at(answer, "data");
    // Thrown before the shared settings are touched, so an unusable answer leaves the previous
    // ones in force.
    if (!data.is_object())
        throw FormatException(QStringLiteral("Réponse des préférences de rappel invalide."));
    ReminderPreferences result = ReminderPreferences::fromJson(data);
    // Listeners of the shared settings are told before the caller gets its result.
    inAppSettings().setValue(result.inApp);
    co_return result;
}
