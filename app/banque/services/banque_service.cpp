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
// French text, like every failure of this service.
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

// The movement actions carry JSON "Accept" and "Content-Type", with a body or without.
HttpRequest banqueAction(const BackendFrame& frame, qint64 movementId, const char* action, std::optional<Json> body)
{
    HttpRequest request =
        frame.request("POST", ApiPath("/banque/mouvements").id(movementId).add(QString::fromLatin1(action)), {}, std::move(body));
    request.headers = HttpHeaders{{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}};
    return request;
}

QCoro::Task<QList<Json>> banqueDataRows(QCoro::Task<Json> answer)
{
    const Json object = co_await std::move(answer);
    co_return BanqueService::_rows(json::at(object, "data"));
}

// An action's answer only decides success: a success that is not JSON
// recorded nothing the page can trust, so it fails.
QCoro::Task<void> banqueActionDone(QCoro::Task<Json> answer) { co_await std::move(answer); }

} // namespace

BanqueService::BanqueService(AuthenticatedHttpClient client) : _backend(std::move(client), banqueArea()) {}

Json BanqueService::_decode(const HttpResponse& response) { return backend::decode(response, banqueArea().answers); }

QList<Json> BanqueService::_rows(const Json& value) { return json::objects(value); }

QCoro::Task<Json> BanqueService::toProcess() const { return _backend.get("/banque/a-traiter"); }

QCoro::Task<QList<Json>> BanqueService::statements() const { return banqueDataRows(_backend.get("/banque/extraits")); }

QCoro::Task<QList<Json>> BanqueService::transactions() const { return banqueDataRows(_backend.get("/banque/mouvements")); }

QCoro::Task<void> BanqueService::match(const WriteHandle& write, qint64 movementId, qint64 amountMinor, QString invoiceId) const
{
    Json body = Json::object();
    body["invoice_id"] = json::str(invoiceId);
    body["amount_minor"] = amountMinor;
    body["reason"] = "manual";
    return banqueActionDone(_backend.send(write, banqueAction(_backend, movementId, "lettrer", std::move(body))));
}

QCoro::Task<void> BanqueService::matchDebit(const WriteHandle& write, qint64 movementId, Json batchLineId) const
{
    Json body = Json::object();
    body["batch_line_id"] = std::move(batchLineId);
    return banqueActionDone(_backend.send(write, banqueAction(_backend, movementId, "rattacher", std::move(body))));
}

QCoro::Task<void> BanqueService::ignore(const WriteHandle& write, qint64 movementId) const
{
    return banqueActionDone(_backend.send(write, banqueAction(_backend, movementId, "ignorer", std::nullopt)));
}
