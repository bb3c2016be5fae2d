/*
 * Sends the signed-in employee's requests to the HR backend and turns each answer into JSON, raw
 * bytes or an exception. The public calls choose a path and hand over to one of three coroutines:
 * _read() for JSON, _download() for bytes and _post() for writes. Whichever is used, the answer's
 * status is judged in _accepted(); on the way through _read(), _decode() calls it before parsing
 * the body.
 */
#include "rh/services/my_space_service.h"

namespace {

const BackendArea& mySpaceArea()
{
    // The frame only places the requests here: the answers follow this
    // client's own rule (MySpaceService::_decode).
    static const BackendArea area{.base = &AppConfig::kRhApiBaseUrl};
    return area;
}

QCoro::Task<QList<Json>> mySpaceList(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return json::objectsAt(answer, "data");
}

} // namespace

MySpaceService::MySpaceService(AuthenticatedHttpClient client) : _backend(std::move(client), mySpaceArea()) {}

QByteArray MySpaceService::_accepted(const HttpResponse& response)
{
    if (response.status >= 200 && response.status <= 299)
        return response.body;
    // The body only supplies the wording here, so one that cannot be parsed is no error of its
    // own: a 403 with {"message": "Refus"} throws "Refus", while a 500 with an HTML page or a null
    // message throws "Erreur HTTP 500".
    const std::optional<Json> body = json::tryParse(response.body);
    if (body && body->is_object() && body->contains("message") && !body->at("message").is_null())
        throw MySpaceException(json::textOf(body->at("message")), response.status);
    throw MySpaceException(QStringLiteral("Erreur HTTP %1").arg(response.status), response.status);
}

Json MySpaceService::_decode(const HttpResponse& response)
{
    // The status is judged before the parse, so a refusal stays a MySpaceException whatever its
    // body holds. An empty body or an array under status 200 ends in the FormatException below.
    const std::optional<Json> value = json::tryParse(_accepted(response));
    // The parser's own words are English: the user reads the kit's sentence.
    if (!value || !value->is_object())
        throw FormatException(backend::unexpectedAnswer());
    return *value;
}

QCoro::Task<Json> MySpaceService::_read(ApiPath path) const
{
    HttpRequest request{.method = "GET", .url = _backend.url(path), .headers = HttpHeaders{{"Accept", "application/json"}}};
    // The copy lives in the coroutine's frame and no member is used after the wait, so the request
    // does not need this service object to outlive it.
    const AuthenticatedHttpClient client = _backend.client();
    const HttpResponse response = co_await client.load(std::move(request));
    co_return _decode(response);
}

QCoro::Task<QByteArray> MySpaceService::_download(ApiPath path) const
{
    HttpRequest request{.method = "GET", .url = _backend.url(path)};
    const AuthenticatedHttpClient client = _backend.client();
    const HttpResponse response = co_await client.load(std::move(request));
    // No JSON check here: under a passing status the bytes are returned as received, even when
    // there are none.
    co_return _accepted(response);
}

// The handle is taken by value because the public calls receive it by reference, and that
// reference may end while the coroutine is still waiting.
QCoro::Task<void> MySpaceService::_post(WriteHandle write, ApiPath path, std::optional<Json> body) const
{
    HttpRequest request{.method = "POST", .url = _backend.url(path)};
    request.headers.add("Accept", "application/json");
    request.headers.add("Content-Type", body ? QByteArray("application/json; charset=utf-8") : QByteArray("application/json"));
    if (body)
        request.body = json::dump(*body);
    request.sendOnce = true;
    const AuthenticatedHttpClient client = _backend.client();
    // Only the status of the answer counts: the body of a passing one is dropped unparsed, so a
    // 204 without content is a success.
    const HttpResponse response = co_await client.send(write, std::move(request));
    (void)_accepted(response);
}

QCoro::Task<Json> MySpaceService::profile() const { return _read("/me/profile"); }

QCoro::Task<Json> MySpaceService::leave() const { return _read("/me/leave"); }

QCoro::Task<QList<Json>> MySpaceService::documents() const { return mySpaceList(_read("/me/documents")); }

QCoro::Task<QList<Json>> MySpaceService::contracts() const { return mySpaceList(_read("/me/contracts")); }

QCoro::Task<Json> MySpaceService::qualifications() const { return _read("/me/qualifications"); }

QCoro::Task<QByteArray> MySpaceService::downloadDocument(QString id) const
{
    return _download(ApiPath("/me/documents").id(id).add(QStringLiteral("download")));
}

QCoro::Task<QByteArray> MySpaceService::downloadContract(QString id) const
{
    return _download(ApiPath("/me/contracts").id(id).add(QStringLiteral("document")));
}

QCoro::Task<void> MySpaceService::acknowledgeDocument(const WriteHandle& write, QString id) const
{
    return _post(write, ApiPath("/me/documents").id(id).add(QStringLiteral("acknowledge")), std::nullopt);
}

QCoro::Task<void> MySpaceService::requestLeave(const WriteHandle& write, Json request) const { return _post(write, "/me/leave", std::move(request)); }

QCoro::Task<void> MySpaceService::cancelLeave(const WriteHandle& write, QString id) const
{
    return _post(write, ApiPath("/me/leave").id(id).add(QStringLiteral("cancel")), std::nullopt);
}
