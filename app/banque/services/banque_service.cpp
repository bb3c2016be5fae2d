#include "banque/services/banque_service.h"

#include "core/http/plain_error_message.h"
#include "core/utils/exceptions.h"

namespace {

// message + " " + the first field error. The message is the answer's
// "message" unless it is absent or null, else plainErrorMessage (which
// shows no page and no JSON).
std::optional<QString> banqueRefusal(const backend::Answer& answer)
{
    const Json& object = answer.object();
    QString detail;
    const Json& errors = json::at(object, "errors");
    if (errors.is_object() && !errors.empty()) {
        const Json& first = errors.begin().value();
        if (first.is_array() && !first.empty() && !first.front().is_null())
            detail = QStringLiteral(" ") + json::textOf(first.front());
    }
    const QString message = json::optText(object, "message").value_or(plainErrorMessage(answer.status, answer.body));
    return message + detail;
}

// An empty body is {}; a success that is not JSON fails with the frame's
// French text, as "Exception: ..." like every failure of this service.
const BackendArea& banqueArea()
{
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Empty,
                    .shapeFailure = &backend::throwAs<Exception>,
                    .messages = {banqueRefusal},
                    .failure = &backend::throwAs<Exception>},
    };
    return area;
}

const HttpHeaders& banquePostHeaders()
{
    static const HttpHeaders headers{{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}};
    return headers;
}

} // namespace

BanqueService::BanqueService(AuthenticatedHttpClient client) : _backend(std::move(client), banqueArea()) {}

Json BanqueService::_decode(const HttpResponse& response) { return backend::decode(response, banqueArea().answers); }

QList<Json> BanqueService::_rows(const Json& value)
{
    QList<Json> rows;
    if (value.is_array())
        for (const Json& element : value)
            if (element.is_object())
                rows.append(element);
    return rows;
}

HttpRequest BanqueService::_get(const char* path) const
{
    HttpRequest request;
    request.method = "GET";
    request.url = _backend.url(ApiPath(path));
    return request;
}

HttpRequest BanqueService::_post(qint64 movementId, const char* action, std::optional<Json> body) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = _backend.url(ApiPath("/banque/mouvements").id(movementId).add(QString::fromLatin1(action)));
    request.headers = banquePostHeaders();
    if (body)
        request.body = json::dump(*body);
    return request;
}

QCoro::Task<Json> BanqueService::_object(AuthenticatedHttpClient client, HttpRequest request)
{
    const HttpResponse response = co_await client.send(std::move(request));
    co_return _decode(response);
}

QCoro::Task<QList<Json>> BanqueService::_dataRows(AuthenticatedHttpClient client, HttpRequest request)
{
    const HttpResponse response = co_await client.send(std::move(request));
    co_return _rows(json::at(_decode(response), "data"));
}

QCoro::Task<void> BanqueService::_action(AuthenticatedHttpClient client, HttpRequest request)
{
    const HttpResponse response = co_await client.send(std::move(request));
    _decode(response);
}

QCoro::Task<Json> BanqueService::toProcess() const { return _object(_backend.client(), _get("/banque/a-traiter")); }

QCoro::Task<QList<Json>> BanqueService::statements() const { return _dataRows(_backend.client(), _get("/banque/extraits")); }

QCoro::Task<QList<Json>> BanqueService::transactions() const { return _dataRows(_backend.client(), _get("/banque/mouvements")); }

QCoro::Task<void> BanqueService::match(qint64 movementId, qint64 amountMinor, QString invoiceId) const
{
    Json body = Json::object();
    body["invoice_id"] = json::str(invoiceId);
    body["amount_minor"] = amountMinor;
    body["reason"] = "manual";
    return _action(_backend.client(), _post(movementId, "lettrer", std::move(body)));
}

QCoro::Task<void> BanqueService::matchDebit(qint64 movementId, Json batchLineId) const
{
    Json body = Json::object();
    body["batch_line_id"] = std::move(batchLineId);
    return _action(_backend.client(), _post(movementId, "rattacher", std::move(body)));
}

QCoro::Task<void> BanqueService::ignore(qint64 movementId) const
{
    return _action(_backend.client(), _post(movementId, "ignorer", std::nullopt));
}
