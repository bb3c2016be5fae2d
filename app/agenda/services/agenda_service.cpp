/*
 * Sends the appointment requests and turns their answers into records. Every request goes through
 * one BackendFrame built on agendaArea(), whose rules settle what an empty, unreadable or refused
 * answer becomes. The reads await the answer and pick their parts out of its root object; the
 * writes hand back a task that waits for the answer and drops its content, so a caller learns only
 * whether the write failed.
 */
#include "agenda/services/agenda_service.h"

#include "core/http/plain_error_message.h"

// The error text: the answer's "message" trimmed, else plainErrorMessage;
// a blank "message" gives the status.
std::optional<QString> agendaErrorText(const backend::Answer& answer)
{
    const Json& message = json::at(answer.object(), "message");
    // A message that is present wins even when blank: "  " trims to nothing and ends in the HTTP
    // line below, not in plainErrorMessage, which serves only a null or absent message.
    const QString text = (message.is_null() ? plainErrorMessage(answer.status, answer.body)
                          : message.is_string() ? json::qstr(message.get<std::string>())
                                                : json::textOf(message))
                             .trimmed();
    if (text.isEmpty())
        return QStringLiteral("L’agenda n’a pas répondu (HTTP %1).").arg(answer.status);
    return text;
}

namespace {

const BackendArea& agendaArea()
{
    // Built once, at the first call, and alive until the program ends, so the reference handed out
    // stays valid. The frame and _decode both take their rules from it.
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        // An empty body is an empty object; a body that is not JSON stands
        // for {"message": plainErrorMessage}, a success all the same.
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::PlainMessage,
                    .notAnObject = backend::unexpectedAnswer(),
                    .messages = {agendaErrorText}},
        // Every request, GET and DELETE included, carries both.
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}},
    };
    return area;
}

// Takes the request by value, so this coroutine owns it until the answer is in. A failure passes
// through the co_await to whoever awaits the write.
QCoro::Task<void> agendaAnswerDropped(QCoro::Task<Json> request) { (void)co_await std::move(request); }

ApiPath agendaEventPath(const QString& id) { return ApiPath("/agenda").id(id); }

// The scope travels in the query because cancel and remove send no body.
ApiQuery agendaScope(const QString& scope)
{
    ApiQuery query;
    query.add(QStringLiteral("portee"), scope);
    return query;
}

} // namespace

AgendaService::AgendaService(AuthenticatedHttpClient client) : _backend(std::move(client), agendaArea()) {}

// Applies the same answer rules as the requests to a response already in hand, without a service
// object.
Json AgendaService::_decode(const HttpResponse& response) { return backend::decode(response, agendaArea().answers); }

QCoro::Task<AgendaBoard> AgendaService::board(QDate date, QString view) const
{
    ApiQuery query;
    query.add(QStringLiteral("vue"), view).add(QStringLiteral("date"), agenda::dayText(date));
    const Json answer = co_await _backend.get(ApiPath("/agenda"), query);
    // "meta" stands beside "data" in the answer, not inside it, so both are read from the root.
    co_return AgendaBoard::fromJson(json::objectAt(answer, "data"), json::objectAt(answer, "meta"));
}

QCoro::Task<AgendaEventDetail> AgendaService::detail(QString id) const
{
    const ApiPath path = agendaEventPath(id);
    const Json answer = co_await _backend.get(path);
    co_return AgendaEventDetail::fromJson(json::objectAt(answer, "data"));
}

QCoro::Task<void> AgendaService::save(const WriteHandle& write, std::optional<QString> id, Json body) const
{
    // Tested on presence, not on content: an empty string still counts as an id and goes to the
    // PUT.
    if (!id)
        return agendaAnswerDropped(_backend.post(write, ApiPath("/agenda"), std::move(body)));
    return agendaAnswerDropped(_backend.put(write, agendaEventPath(*id), std::move(body)));
}

QCoro::Task<void> AgendaService::move(const WriteHandle& write, QString id, QDate date, QString time, std::optional<QString> worker) const
{
    Json body = Json::object();
    body["date"] = json::str(agenda::dayText(date));
    body["time"] = json::str(time);
    if (worker)
        body["ouvrier"] = json::str(*worker);
    return agendaAnswerDropped(_backend.post(write, agendaEventPath(id).add(QStringLiteral("deplacement")), std::move(body)));
}

QCoro::Task<void> AgendaService::cancel(const WriteHandle& write, QString id, QString scope) const
{
    // The general send is used because this POST carries a query and no body.
    return agendaAnswerDropped(
        _backend.send(write, "POST", agendaEventPath(id).add(QStringLiteral("annulation")), agendaScope(scope), std::nullopt));
}

QCoro::Task<void> AgendaService::remove(const WriteHandle& write, QString id, QString scope) const
{
    return agendaAnswerDropped(_backend.send(write, "DELETE", agendaEventPath(id), agendaScope(scope), std::nullopt));
}

QCoro::Task<QList<Json>> AgendaService::searchClients(QString text) const
{
    ApiQuery query;
    // A blank text is not held back here: the request leaves all the same.
    query.add(QStringLiteral("q"), text.trimmed());
    const Json answer = co_await _backend.get(ApiPath("/clients/search"), query);
    QList<Json> clients;
    // A "data" that is absent or no list gives an empty result, not an error, and entries that are
    // no objects are passed over: an object, a 5 and an object give two clients.
    if (const Json& data = json::at(answer, "data"); data.is_array())
        for (const Json& item : data)
            if (item.is_object())
                clients.append(item);
    co_return clients;
}
