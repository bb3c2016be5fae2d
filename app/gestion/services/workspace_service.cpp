/*
 * Sends JSON requests, file downloads and multipart uploads to the management backend through one
 * BackendFrame, set up with a table of headers, answer rules and error messages. JSON calls split
 * the path from its query and then go to the frame; the purchase operations only build a path and
 * delegate to request(), get() or upload(). Downloads take a separate route, since their answer is
 * bytes and not JSON. The public methods are not coroutines themselves: they prepare their
 * arguments at once and return the task to await.
 */
#include "gestion/services/workspace_service.h"

#include "core/http/plain_error_message.h"
#include "core/utils/exceptions.h"
#include "core/utils/multipart.h"

namespace {

// Every text of "errors" (a list gives its elements, null gives nothing),
// one per line.
std::optional<QString> workspaceFieldErrors(const backend::Answer& answer)
{
    const Json& errors = json::at(answer.object(), "errors");
    if (!errors.is_object())
        return std::nullopt;
    QStringList lines;
    for (const auto& [field, value] : errors.items()) {
        if (value.is_array()) {
            // A list adds one line per element, so a field with two errors gives two lines; null
            // elements are left out so that they add no blank line.
            for (const Json& element : value)
                if (!element.is_null())
                    lines << json::textOf(element);
        } else if (!value.is_null()) {
            lines << json::textOf(value);
        }
    }
    const QString joined = lines.join(QLatin1Char('\n'));
    // Without any text this gives none instead of an empty message, which leaves the next message
    // source its turn.
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

// An error without a body speaks in its status's own sentence.
std::optional<QString> workspaceNoBody(const backend::Answer& answer)
{
    if (!answer.body.isEmpty())
        return std::nullopt;
    return plainErrorMessage(answer.status, answer.body);
}

// JSON headers on every method, "; charset=utf-8" with a body. An empty
// body is {}, JSON that is not an object too; a body that is not JSON counts
// as {"message": plainErrorMessage}.
const BackendArea& workspaceArea()
{
    // Built on the first call and then shared by the service's frame and by decode(), so both read
    // answers by the same rules. The order of the message sources matters: field errors come
    // before the general "message", and the status text, which needs nothing from the body, comes
    // last.
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::PlainMessage,
                    .messages = {workspaceFieldErrors, backend::messageMember(), workspaceNoBody,
                                 backend::statusText(QStringLiteral("Erreur Gestion (%1)."))}},
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
        .bodyHeaders = {{"Content-Type", "application/json; charset=utf-8"}},
    };
    return area;
}

// The frame and the request are taken by value because a coroutine keeps its parameters: the
// download can go on after the WorkspaceService that started it is gone.
QCoro::Task<HttpResponse> fetchWorkspaceFile(BackendFrame frame, HttpRequest request, bool pdf)
{
    HttpResponse response = co_await frame.loadAnswer(std::move(request));
    // A successful status does not prove the content: an HTML page answered in place of the
    // document would otherwise reach the caller as a PDF. The marker must be the very first bytes.
    if (pdf && !response.body.startsWith("%PDF"))
        throw Exception(QStringLiteral("Le serveur n’a pas renvoyé un PDF valide."));
    co_return response;
}

} // namespace

WorkspaceService::WorkspaceService(AuthenticatedHttpClient client) : _backend(std::move(client), workspaceArea()) {}

QString WorkspaceService::_base() { return BackendFrame::baseOf(AppConfig::kDevisApiBaseUrl); }

Json WorkspaceService::decode(const HttpResponse& response) { return backend::decode(response, workspaceArea().answers); }

namespace {

// The path without its query, and the query given in its place.
std::pair<ApiPath, ApiQuery> workspaceTarget(ApiPath path, const std::optional<url::Query>& query)
{
    ApiQuery parameters;
    // With a query given, "/quotes?page=1" and page=2 become the path "/quotes" and the parameter
    // page=2. A query that is given but empty still removes the path's own; with none given, the
    // path passes through untouched.
    if (query) {
        // The query given replaces the one the path may hold.
        const qsizetype question = path.text().indexOf(QLatin1Char('?'));
        if (question >= 0)
            path = ApiPath(path.text().left(question));
        for (const auto& [key, value] : *query)
            parameters.add(key, value);
    }
    return {std::move(path), std::move(parameters)};
}

} // namespace

QCoro::Task<Json> WorkspaceService::request(const WriteHandle& write, QByteArray method, ApiPath path, std::optional<Json> data,
                                            std::optional<url::Query> query) const
{
    // The path is moved from here, so only target may be used afterwards. The method is put in
    // upper case below, so "post" and "POST" send the same request.
    auto [target, parameters] = workspaceTarget(std::move(path), query);
    return _backend.send(write, method.toUpper(), std::move(target), std::move(parameters), std::move(data));
}

QCoro::Task<Json> WorkspaceService::get(ApiPath path, std::optional<url::Query> query) const
{
    auto [target, parameters] = workspaceTarget(std::move(path), query);
    return _backend.get(std::move(target), std::move(parameters));
}

QCoro::Task<HttpResponse> WorkspaceService::file(ApiPath path, bool pdf, ApiQuery query) const
{
    HttpRequest request = _backend.request("GET", path, query);
    // Assigning the whole set drops the JSON headers of the area, leaving "Accept" alone; adding
    // to the set would keep a "Content-Type" on a request without a body.
    request.headers = HttpHeaders{{"Accept", pdf ? QByteArray("application/pdf") : QByteArray("*/*")}};
    // A document's PDF or a scanned attachment may pass an ordinary answer's cap.
    request.answerSize = AnswerSize::large;
    return fetchWorkspaceFile(_backend, std::move(request), pdf);
}

QCoro::Task<Json> WorkspaceService::createPurchase(const WriteHandle& write, Json order) const
{
    return request(write, "POST", ApiPath("/purchases"), std::move(order));
}

QCoro::Task<Json> WorkspaceService::updatePurchase(const WriteHandle& write, QString orderId, Json order) const
{
    // id() encodes the identifier as it appends it, which request() does not do for a path it
    // receives. The same holds for the order, receipt and job ids below.
    return request(write, "PUT", ApiPath("/purchases").id(orderId), std::move(order));
}

QCoro::Task<Json> WorkspaceService::previewPurchaseImport(const WriteHandle& write, QString fileName, QByteArray bytes) const
{
    // The part name is left to upload()'s default, "file", which is the one this endpoint is sent;
    // changing that default changes this call too.
    return upload(write, ApiPath("/purchase-imports/preview"), std::move(fileName), std::move(bytes));
}

QCoro::Task<Json> WorkspaceService::purchaseImport(QString jobId) const { return get(ApiPath("/purchase-imports").id(jobId)); }

QCoro::Task<Json> WorkspaceService::confirmPurchaseImport(const WriteHandle& write, QString jobId) const
{
    // No data is passed, so the confirmation is a POST without a body: the job id in the path says
    // everything.
    return request(write, "POST", ApiPath("/purchase-imports").id(jobId).add(QStringLiteral("confirm")));
}

QCoro::Task<Json> WorkspaceService::receivePurchase(const WriteHandle& write, QString orderId, Json receipt) const
{
    return request(write, "POST", ApiPath("/purchases").id(orderId).add(QStringLiteral("receipts")), std::move(receipt));
}

QCoro::Task<Json> WorkspaceService::retryPurchaseReceipt(const WriteHandle& write, QString orderId, QString receiptId) const
{
    // The receipt is named by its path under its order, and nothing is sent again from here: the
    // POST has no body.
    return request(write, "POST",
                   ApiPath("/purchases").id(orderId).add(QStringLiteral("receipts")).id(receiptId).add(QStringLiteral("retry")));
}

QCoro::Task<Json> WorkspaceService::upload(const WriteHandle& write, ApiPath path, QString fileName, QByteArray bytes, QString field) const
{
    MultipartBody form;
    form.addFile(field, fileName, "application/octet-stream", bytes);
    // Goes straight to the frame because request() carries JSON, not a form. The multipart request
    // is built before send() is called, while form is still alive.
    return _backend.send(write, _backend.multipart(path, form));
}
