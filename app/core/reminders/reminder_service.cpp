/*
 * Calls the backend's reminder endpoints and turns the answers into the reminder models or hands
 * them on as raw JSON. Requests go through _backend, built from one shared description of address,
 * headers and error messages. Two process-wide objects pass news on to listeners: a change counter
 * raised after a reminder is marked seen, and the in-app settings, refreshed when preferences are
 * read or saved. Both are updated after the server has answered, so a failed call leaves them
 * untouched.
 */
#include "core/reminders/reminder_service.h"

namespace {

Json snoozeBody()
{
    Json body = Json::object();
    // The delay is fixed here at 60 minutes; snooze() has no parameter for it.
    body["minutes"] = 60;
    return body;
}

const BackendArea& remindersArea()
{
    // Built on the first call and then shared, so the constructor and _decode() work from the same
    // rules.
    static const BackendArea area{
        .base = &AppConfig::kTiskrelServerApiUrl,
        .answers = {.noBody = backend::NoBody::Blank,
                    .notJson = backend::NotJson::Unexpected,
                    .messages = {backend::allFieldErrors(QStringLiteral("\n")), backend::trimmedMessage(),
                                 // A plain-text answer is shown as it stands; JSON without
                                 // a usable text and HTML pages never are.
                                 backend::plainBody(500),
                                 backend::forStatus(404, QStringLiteral("Ce rappel est introuvable ou appartient à une autre société.")),
                                 backend::statusText(QStringLiteral("Impossible d’enregistrer le rappel (erreur %1)."))},
                    .failure = &backend::throwAs<ReminderApiException>},
        .bodyHeaders = {{"Content-Type", "application/json"}},
    };
    return area;
}

} // namespace

void ReminderInAppSettings::setValue(InAppNotificationSettings value)
{
    // The value is stored before the signal, so a listener that reads it back gets the new one.
    // The signal is sent even when the value has not changed.
    _value = std::move(value);
    emit changed();
}

ReminderChanges& ReminderService::changes()
{
    // Held through a plain pointer, so the object is not destroyed with the program's statics and
    // stays usable during shutdown.
    static ReminderChanges* instance = new ReminderChanges();
    return *instance;
}

void ReminderService::notifyChanged()
{
    ReminderChanges& counter = changes();
    // Raised before the signal, so the number sent and the stored one agree.
    counter._value += 1;
    emit counter.changed(counter._value);
}

ReminderInAppSettings& ReminderService::inAppSettings()
{
    static ReminderInAppSettings* instance = new ReminderInAppSettings();
    return *instance;
}

ReminderService::ReminderService(AuthenticatedHttpClient client) : _backend(std::move(client), remindersArea()) {}

QString ReminderService::_base() { return BackendFrame::baseOf(AppConfig::kTiskrelServerApiUrl); }

Json ReminderService::_decode(const HttpResponse& response) { return backend::decode(response, remindersArea().answers); }

QCoro::Task<QList<ReminderItem>> ReminderService::reminders(bool refresh) const
{
    ApiQuery query;
    // The entry is sent just to decline a refresh, as refresh=0; otherwise the query stays empty
    // and the server's default applies.
    if (!refresh)
        query.add(QStringLiteral("refresh"), QStringLiteral("0"));
    const Json answer = co_await _backend.get(QStringLiteral("/reminders"), query);
    co_return backend::itemsOf<ReminderItem>(json::at(answer, "data"));
}

QCoro::Task<void> ReminderService::markSeen(WriteHandle write, qint64 id) const
{
    co_await _backend.post(write, ApiPath("/reminders").id(id).add(QStringLiteral("seen")));
    // Reached after the post has succeeded; a failure throws above and listeners are not told.
    notifyChanged();
}

QCoro::Task<void> ReminderService::snooze(WriteHandle write, qint64 id) const { return _action(write, id, QStringLiteral("snooze"), snoozeBody()); }

QCoro::Task<void> ReminderService::complete(WriteHandle write, qint64 id) const { return _action(write, id, QStringLiteral("complete"), Json::object()); }

QCoro::Task<void> ReminderService::_action(WriteHandle write, qint64 id, QString action, Json body) const
{
    // The action is the last path segment: id 7 with "snooze" posts to /reminders/7/snooze. Unlike
    // markSeen(), this raises no change signal.
    co_await _backend.post(write, ApiPath("/reminders").id(id).add(action), std::move(body));
}

QCoro::Task<Json> ReminderService::statistics(QString from, QString to, QString granularity) const
{
    ApiQuery query;
    query.add(QStringLiteral("from"), from).add(QStringLiteral("to"), to).add(QStringLiteral("granularity"), granularity);
    return _backend.get(QStringLiteral("/reminders/statistics"), query);
}

QCoro::Task<ReminderPreferences> ReminderService::preferences() const
{
    const Json answer = co_await _backend.get(QStringLiteral("/reminder-preferences"));
    // Refers into answer, which has to stay alive until parsing is done.
    const Json& data = json::at(answer, "data");
    if (!data.is_object())
        throw FormatException(QStringLiteral("Réponse des préférences de rappel invalide."));
    // Parsed in full before the shared settings are touched, so an unreadable list throws and
    // leaves the previous settings in force.
    ReminderPreferences result = ReminderPreferences::fromJson(data);
    inAppSettings().setValue(result.inApp);
    co_return result;
}

QCoro::Task<void> ReminderService::updatePreferences(WriteHandle write, Json body) const
{
    const Json answer = co_await _backend.put(write, QStringLiteral("/reminder-preferences"), std::move(body));
    const Json& data = json::at(answer, "data");
    // The change is already saved at this point, so an answer without an object is accepted here,
    // unlike in preferences(), and the shared settings stay as they were.
    if (data.is_object())
        inAppSettings().setValue(ReminderPreferences::fromJson(data).inApp);
}

QCoro::Task<QList<ReminderRuleModel>> ReminderService::rules() const
{
    const Json answer = co_await _backend.get(QStringLiteral("/reminder-rules"));
    co_return backend::itemsOf<ReminderRuleModel>(json::at(answer, "data"));
}

QCoro::Task<ReminderRuleModel> ReminderService::saveRule(WriteHandle write, Json body, std::optional<qint64> id) const
{
    Json answer;
    // The presence of an id decides, not its value: a rule with id 0, such as one from toRule(),
    // has to be passed without an id to be created.
    if (id)
        answer = co_await _backend.put(write, ApiPath("/reminder-rules").id(*id), std::move(body));
    else
        answer = co_await _backend.post(write, QStringLiteral("/reminder-rules"), std::move(body));
    const Json& data = json::at(answer, "data");
    // The caller expects the stored rule back, so an answer without one is an error even though
    // the request itself went through.
    if (!data.is_object())
        throw FormatException(QStringLiteral("Réponse de la règle de rappel invalide."));
    co_return ReminderRuleModel::fromJson(data);
}

QCoro::Task<void> ReminderService::deleteRule(WriteHandle write, qint64 id) const { return _delete(write, ApiPath("/reminder-rules").id(id)); }

QCoro::Task<Json> ReminderService::sources() const { return _backend.get(QStringLiteral("/reminder-sources")); }

QCoro::Task<ReminderTemplateLibrary> ReminderService::templates() const
{
    const Json answer = co_await _backend.get(QStringLiteral("/reminder-templates"));
    // The whole answer is passed on, not just "data", because the categories and imported keys are
    // under "meta".
    co_return ReminderTemplateLibrary::fromJson(answer);
}

QCoro::Task<void> ReminderService::deleteTemplate(WriteHandle write, qint64 id) const { return _delete(write, ApiPath("/reminder-templates").id(id)); }

QCoro::Task<void> ReminderService::shareTemplate(WriteHandle write, qint64 ruleId, QString category) const
{
    Json body = Json::object();
    body["rule_id"] = ruleId;
    // The JSON type holds std::string, and toStdString() encodes the category as UTF-8, so accents
    // are kept.
    body["category"] = category.toStdString();
    co_await _backend.post(write, QStringLiteral("/reminder-templates"), std::move(body));
}

QCoro::Task<void> ReminderService::unregisterPushDevice(WriteHandle write, QString deviceIdentifier) const
{
    return _delete(write, ApiPath("/push-devices").id(deviceIdentifier));
}

QCoro::Task<void> ReminderService::_delete(WriteHandle write, ApiPath path) const
{
    // A copy in the coroutine frame, so decoding after the await does not depend on this service
    // still existing.
    const BackendFrame backend = _backend;
    const HttpResponse response = co_await backend.answer(write, backend.request("DELETE", path));
    // Status 204 is success without a body and needs no decoding. Other statuses go through
    // decode() under the area's answer rules, and the decoded value is dropped.
    if (response.status != 204)
        backend.decode(response);
}
