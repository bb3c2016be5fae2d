/*
 * Reads and writes the agenda's settings, one request for each call. load turns the answer into a
 * record, while most writes go through _send and give the decoded answer back for the caller to
 * read. save drops its answer, and issueCalDav checks that a password really came before it
 * returns one. The error texts are those of agendaErrorText, shared with the appointment service.
 */
#include "agenda/services/agenda_settings_service.h"

#include "agenda/services/agenda_service.h"
#include "core/utils/exceptions.h"

namespace {

const BackendArea& agendaSettingsArea()
{
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        // As the planning's answers, but a success holding null is empty.
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::PlainMessage,
                    .nullIsEmpty = true,
                    .notAnObject = backend::unexpectedAnswer(),
                    .messages = {agendaErrorText}},
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}},
    };
    return area;
}

// Keeps the order and any duplicates. The value starts as an array because a default Json is null:
// an empty list must go out as [].
Json agendaTextArray(const QStringList& texts)
{
    Json array = Json::array();
    for (const QString& text : texts)
        array.push_back(json::str(text));
    return array;
}

// Without an id this is the collection itself, "types" giving /agenda/types; with one it is that
// single entry of it.
ApiPath agendaSettingsPath(const char* collection, const std::optional<QString>& id)
{
    ApiPath path(QStringLiteral("/agenda/") + QString::fromUtf8(collection));
    if (id)
        path.id(*id);
    return path;
}

} // namespace

AgendaSettingsService::AgendaSettingsService(AuthenticatedHttpClient client) : _backend(std::move(client), agendaSettingsArea()) {}

Json AgendaSettingsService::_decode(const HttpResponse& response) { return backend::decode(response, agendaSettingsArea().answers); }

// The common way out for the writes that return their answer. The query is left empty, and a body
// of none sends none.
QCoro::Task<Json> AgendaSettingsService::_send(const WriteHandle& write, QByteArray method, ApiPath path, std::optional<Json> body) const
{
    return _backend.send(write, std::move(method), std::move(path), {}, std::move(body));
}

QCoro::Task<AgendaSettingsData> AgendaSettingsService::load() const
{
    const Json answer = co_await _backend.get(ApiPath("/agenda/parametres"));
    const Json& data = json::at(answer, "data");
    // Three cases: an absent or null "data" is read as settings from an empty object, an object is
    // read as it is, and any other kind, such as a list, throws.
    if (data.is_null())
        co_return AgendaSettingsData::fromJson(Json::object());
    if (!data.is_object())
        throw FormatException(backend::unexpectedAnswer());
    co_return AgendaSettingsData::fromJson(data);
}

// The handle comes by value, unlike in the methods that only pass it on: this is a coroutine, and
// its frame must hold the handle while the request is awaited.
QCoro::Task<void> AgendaSettingsService::save(WriteHandle write, QStringList columns, QString visibility, QStringList visibleWorkers) const
{
    Json body = Json::object();
    body["visibility"] = json::str(visibility);
    body["visible_workers"] = agendaTextArray(visibleWorkers);
    body["columns"] = agendaTextArray(columns);
    (void)co_await _backend.put(write, ApiPath("/agenda/parametres"), std::move(body));
}

QCoro::Task<Json> AgendaSettingsService::saveType(const WriteHandle& write, Json body, std::optional<QString> id) const
{
    // The id decides both the verb and the path, so the two cannot disagree: none gives a POST to
    // the collection, "4" a PUT on that entry.
    return _send(write, id ? "PUT" : "POST", agendaSettingsPath("types", id), std::move(body));
}

QCoro::Task<Json> AgendaSettingsService::deleteType(const WriteHandle& write, QString id) const { return _send(write, "DELETE", agendaSettingsPath("types", id)); }

QCoro::Task<Json> AgendaSettingsService::saveResource(const WriteHandle& write, Json body, std::optional<QString> id) const
{
    return _send(write, id ? "PUT" : "POST", agendaSettingsPath("ressources", id), std::move(body));
}

QCoro::Task<Json> AgendaSettingsService::deleteResource(const WriteHandle& write, QString id) const
{
    return _send(write, "DELETE", agendaSettingsPath("ressources", id));
}

QCoro::Task<AgendaCalDavPassword> AgendaSettingsService::issueCalDav(WriteHandle write) const
{
    const Json answer = co_await _send(write, "POST", ApiPath("/agenda/caldav/jeton"));
    const Json& data = json::at(answer, "data");
    // A "data" that is no object becomes an empty record, which then fails on the password check
    // below instead of on the reading.
    const Json record = data.is_object() ? data : Json::object();
    // Absent or null gives an empty text, and a value that is no string its text, so a password
    // sent as a number is still usable.
    const auto textOf = [](const Json& object, const char* key) {
        const Json& value = json::at(object, key);
        return value.is_null() ? QString() : value.is_string() ? json::qstr(value.get<std::string>()) : json::textOf(value);
    };
    // Only the password is required: an empty url or user goes through as it came.
    AgendaCalDavPassword issued{textOf(record, "password"), textOf(record, "url"), textOf(record, "user")};
    // The password is shown once and never again: an answer without it
    // leaves the user nothing to type, so it is a failure, not an empty success.
    if (issued.password.trimmed().isEmpty())
        throw FormatException(QStringLiteral("Le serveur n’a pas donné de mot de passe CalDAV : régénérez-le."));
    co_return issued;
}

// The same path as issueCalDav, with DELETE in place of POST.
QCoro::Task<Json> AgendaSettingsService::revokeCalDav(const WriteHandle& write) const { return _send(write, "DELETE", ApiPath("/agenda/caldav/jeton")); }

QCoro::Task<Json> AgendaSettingsService::saveHours(const WriteHandle& write, Json days, std::optional<QString> keycloakId) const
{
    Json body = Json::object();
    if (keycloakId)
        body["keycloak_id"] = json::str(*keycloakId);
    // The days go out as the caller built them; their shape is not checked here.
    body["days"] = std::move(days);
    return _send(write, "PUT", ApiPath("/agenda/horaires"), std::move(body));
}

QCoro::Task<Json> AgendaSettingsService::saveMessages(const WriteHandle& write, Json body) const
{
    return _send(write, "PUT", ApiPath("/agenda/messages"), std::move(body));
}
