/*
 * Lists interventions, loads the detail of one task, and merges, archives or splits interventions
 * over HTTP. The two reads go through readAnswer and then check the shape of "data" themselves.
 * The three writes only build a body and an address, and _post sends them and turns a refusal into
 * an InterventionActionException. Nothing is kept between calls except the client.
 */
#include "intervention/services/interventions_service.h"

#include "core/config/app_config.h"
#include "core/http/backend_frame.h"

namespace {

QUrl addressOf(const ApiPath& path, const ApiQuery& query = {})
{
    return BackendFrame::urlAt(AppConfig::interventionsApiBaseUrl(), QueryForm::Percent, path, query);
}

const HttpHeaders& readHeaders()
{
    static const HttpHeaders headers{{"Accept", "application/json"}};
    return headers;
}

// Reads take 200 alone; the body of any other answer is not looked at.
Json readAnswer(const HttpResponse& response)
{
    if (response.status != 200)
        throw Exception(QStringLiteral("Erreur HTTP ") + QString::number(response.status));
    // The parser's own exception text is replaced, so callers see one message for every malformed
    // body.
    try {
        return json::parse(response.body);
    } catch (const std::exception&) {
        throw Exception(QStringLiteral("Réponse JSON invalide"));
    }
}

} // namespace

InterventionsService::InterventionsService(AuthenticatedHttpClient client) : _client(std::move(client)) {}

QCoro::Task<QList<Json>> InterventionsService::load(QDate day, QString keycloakId, QString status) const
{
    ApiQuery query;
    // The date parts are padded to fixed widths, so 7 March 2025 is sent as 2025-03-07.
    query.add(QStringLiteral("scope"), QStringLiteral("company"))
        .add(QStringLiteral("include"), QStringLiteral("all"))
        .add(QStringLiteral("date"), QStringLiteral("%1-%2-%3")
                                         .arg(day.year(), 4, 10, QLatin1Char('0'))
                                         .arg(day.month(), 2, 10, QLatin1Char('0'))
                                         .arg(day.day(), 2, 10, QLatin1Char('0')))
        .addNonEmpty(QStringLiteral("status"), status)
        .addNonEmpty(QStringLiteral("keycloak_id"), keycloakId);
    // Copied into the coroutine frame, so the service may be destroyed while the request is
    // pending.
    const AuthenticatedHttpClient client = _client;
    const HttpResponse response = co_await client.get(addressOf(ApiPath("/interventions"), query), readHeaders());
    const Json answer = readAnswer(response);
    const Json& data = json::at(answer, "data");
    // A null "data" means no interventions and gives an empty list; any other type that is not a
    // list is an error. Items that are not objects are dropped silently.
    if (!data.is_null() && !data.is_array())
        throw Exception(QStringLiteral("Réponse JSON invalide : data liste attendue"));
    QList<Json> items;
    if (data.is_array())
        for (const Json& item : data)
            if (item.is_object())
                items << item;
    co_return items;
}

QCoro::Task<Json> InterventionsService::loadDetail(qint64 interventionId, qint64 taskIndex) const
{
    const QUrl url = addressOf(ApiPath("/daily-services/interventions").id(interventionId),
                               ApiQuery().add(QStringLiteral("task_index"), taskIndex));
    const AuthenticatedHttpClient client = _client;
    const HttpResponse response = co_await client.get(url, readHeaders());
    const Json answer = readAnswer(response);
    const Json& data = json::at(answer, "data");
    if (!data.is_object())
        throw Exception(QStringLiteral("Réponse JSON invalide : data objet attendu"));
    // data refers into answer, so the co_return copies it out before answer is destroyed.
    co_return data;
}

// The ids go out in the caller's order, with duplicates kept; an empty list is sent as an empty
// array.
QCoro::Task<void> InterventionsService::merge(const WriteHandle& write, QList<qint64> ids) const
{
    Json list = Json::array();
    for (const qint64 id : ids)
        list.push_back(id);
    Json body = Json::object();
    body["ids"] = std::move(list);
    return _post(write, addressOf(ApiPath("/interventions/merge-batch")), std::move(body));
}

QCoro::Task<void> InterventionsService::archive(const WriteHandle& write, qint64 interventionId, QString reason) const
{
    Json body = Json::object();
    if (const QString trimmed = reason.trimmed(); !trimmed.isEmpty())
        body["raison"] = json::str(trimmed);
    return _post(write, addressOf(ApiPath("/interventions").id(interventionId).add(QStringLiteral("archive"))), std::move(body));
}

// Each duration becomes its own object, in order: 60 and 45 are sent as
// {"parts":[{"duree_minutes":60},{"duree_minutes":45}]}. The sum is not checked here.
QCoro::Task<void> InterventionsService::split(const WriteHandle& write, qint64 interventionId, QList<qint64> minutes) const
{
    Json parts = Json::array();
    for (const qint64 part : minutes) {
        Json entry = Json::object();
        entry["duree_minutes"] = part;
        parts.push_back(std::move(entry));
    }
    Json body = Json::object();
    body["parts"] = std::move(parts);
    return _post(write, addressOf(ApiPath("/interventions").id(interventionId).add(QStringLiteral("split"))), std::move(body));
}

// write, url and body are taken by value, because the calling methods return the task at once and
// their locals are gone while it runs.
QCoro::Task<void> InterventionsService::_post(WriteHandle write, QUrl url, Json body) const
{
    const AuthenticatedHttpClient client = _client;
    const HttpHeaders headers{{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    const HttpResponse response = co_await client.post(write, url, json::dump(body), headers);
    if (response.isSuccess())
        co_return;
    // The status text is only the fallback: a 409 without a usable message reads "Erreur HTTP
    // 409".
    QString message = QStringLiteral("Erreur HTTP ") + QString::number(response.status);
    // The tests go from type to presence to null, so the lookup touches only a key that exists.
    if (const std::optional<Json> answer = json::tryParse(response.body))
        if (answer->is_object() && answer->contains("message") && !(*answer)["message"].is_null())
            message = json::textOf((*answer)["message"]);
    throw InterventionActionException(message);
}
