/*
 * Sends requests to the terminal API and turns each outcome into JSON, raw bytes or an ApiFailure.
 * load, call and loadBody build the whole request first, then pass copies of the clients to a
 * coroutine that picks the seller's or the device's road and translates transport exceptions. The
 * status is read after that, by _answer for JSON and by _body for bytes. The instance id and the
 * seller's token are state shared between calls, read while a request is built. The caisse_answer
 * readers wrap such a task and take out its "data".
 */
#include "caisse/services/network/caisse_api.h"

#include "caisse/services/json_fields.h"
#include "core/config/app_config.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"

namespace {

// The answers are read by the till's own rules below (a 304, field errors
// on the ApiFailure); the area gives the headers.
const BackendArea& caisseArea()
{
    static const BackendArea area{
        .base = &AppConfig::kCaisseApiUrl,
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
        .bodyHeaders = {{"Content-Type", "application/json; charset=utf-8"}},
    };
    return area;
}

QString caisseSilentText() { return QStringLiteral("Le serveur ne répond pas. Réessaie dans quelques instants."); }
QString caisseOfflineText() { return QStringLiteral("Connexion indisponible. Vérifie le réseau du magasin."); }
// Also a marker: mayHaveTakenPlace compares a failure's message with this text, so an unreadable
// answer must be thrown with exactly these words.
QString caisseUnreadableText() { return QStringLiteral("Réponse du serveur illisible."); }
QString caisseRefusedText() { return QStringLiteral("Requête refusée."); }

// The answer's "message" when the body is an object holding a text there
// (trimmed); a blank one says nothing, so the refusal speaks.
QString caisseFailureMessage(const Json& decoded)
{
    if (decoded.is_object()) {
        const auto found = decoded.find("message");
        if (found != decoded.end() && found->is_string())
            if (const QString message = json::qstr(found->get<std::string>()).trimmed(); !message.isEmpty())
                return message;
    }
    return caisseRefusedText();
}

QMap<QString, QStringList> caisseFieldErrors(const Json& decoded)
{
    // {"email": ["a", "b"], "name": "c", "age": null} under "errors" gives email two texts, name
    // one, and age an empty list: a null field keeps its key.
    QMap<QString, QStringList> errors;
    const auto found = decoded.find("errors");
    if (found == decoded.end() || !found->is_object())
        return errors;
    for (const auto& [field, texts] : found->items()) {
        QStringList list;
        if (texts.is_array()) {
            for (const Json& text : texts)
                list.append(json::textOf(text));
        } else if (!texts.is_null()) {
            list.append(json::textOf(texts));
        }
        errors.insert(json::qstr(field), list);
    }
    return errors;
}

} // namespace

Json CaisseApi::_answer(const HttpResponse& response)
{
    // Comes before the parsing because a 304 carries no body, which would otherwise read as
    // unreadable.
    if (response.status == 304)
        return Json{{"not_modified", true}};
    // The body is decoded before the status is looked at: a 502 page of a
    // proxy reads as unreadable, without status.
    std::optional<Json> decoded = json::tryParse(response.body);
    if (!decoded)
        throw ApiFailure(caisseUnreadableText());
    if (response.status < 400) {
        // A bare list or number is refused even on a 200: the envelope readers look members up by
        // key and need an object.
        if (!decoded->is_object())
            throw ApiFailure(caisseUnreadableText());
        // Moved, not copied: a catalog snapshot is tens of megabytes of nodes.
        return std::move(*decoded);
    }
    // Field errors travel with a 422 alone. The status is kept on both throws, since
    // mayHaveTakenPlace decides by it.
    if (response.status == 422 && decoded->is_object())
        throw ApiFailure(caisseFailureMessage(*decoded), 422, caisseFieldErrors(*decoded));
    throw ApiFailure(caisseFailureMessage(*decoded), response.status);
}

bool CaisseApi::mayHaveTakenPlace(const ApiFailure& failure)
{
    // The type is tested first, as a CaisseOutcomeUnknown is thrown with a text and no status.
    // Then a 409 gives false and a 503 true. Without a status, the unreadable text gives true (a
    // proxy's HTML page on a 502 ends here), while the silent and offline texts give false.
    if (isOutcomeUnknown(failure))
        return true;
    if (const std::optional<int> status = failure.status())
        return *status >= 500;
    return failure.message() == caisseUnreadableText();
}

std::optional<QByteArray> CaisseApi::_body(HttpResponse response)
{
    // A success is passed on unparsed, so a malformed body is for the caller to notice.
    if (response.status == 304)
        return std::nullopt;
    if (response.status < 400)
        return std::move(response.body);
    // A refusal reads as call's does.
    (void)_answer(response);
    throw ApiFailure(caisseUnreadableText());
}

namespace {

// The answer of the request, its failures on the way as ApiFailures. A
// write goes with its kit piece's handle; without one the request is a load.
QCoro::Task<HttpResponse> sendCaisseRequest(PlainHttpClient http, AuthenticatedHttpClient device, HttpRequest request, bool asDevice,
                                            std::optional<WriteHandle> write)
{
    // Handlers are tried in order, so the two write kinds stand ahead of the general timeout and
    // network ones, which must not claim them: a lost answer to a write has to stay recognisable
    // as an unknown outcome. Exceptions of a kind not listed pass through unchanged.
    try {
        // The task in a statement of its own: g++ 12 destroys the temporaries
        // of a co_await expression inside a try block twice.
        QCoro::Task<HttpResponse> sending = write ? (asDevice ? device.send(*write, std::move(request)) : http.send(*write, std::move(request)))
                                                  : (asDevice ? device.load(std::move(request)) : http.load(std::move(request)));
        HttpResponse response = co_await std::move(sending);
        co_return response;
    } catch (const ApiFailure&) {
        throw;
    } catch (const WriteTimeoutException&) {
        throw CaisseOutcomeUnknown(CaisseApi::kOutcomeUnknownText);
    } catch (const WriteConnectionLost&) {
        throw CaisseOutcomeUnknown(CaisseApi::kOutcomeUnknownText);
    } catch (const TimeoutException&) {
        throw ApiFailure(caisseSilentText());
    } catch (const NetworkException&) {
        throw ApiFailure(caisseOfflineText());
    } catch (const FormatException&) {
        throw ApiFailure(caisseUnreadableText());
    }
}

// Everything is taken by value: a coroutine keeps its parameters in its own frame, so the call
// holds no reference to the CaisseApi that started it. With references it could resume on objects
// already gone.
QCoro::Task<Json> sendCaisseCall(PlainHttpClient http, AuthenticatedHttpClient device, HttpRequest request, bool asDevice,
                                 std::optional<WriteHandle> write)
{
    QCoro::Task<HttpResponse> sending =
        sendCaisseRequest(std::move(http), std::move(device), std::move(request), asDevice, std::move(write));
    const HttpResponse response = co_await std::move(sending);
    co_return CaisseApi::_answer(response);
}

QCoro::Task<std::optional<QByteArray>> sendCaisseBodyCall(PlainHttpClient http, AuthenticatedHttpClient device, HttpRequest request,
                                                          bool asDevice)
{
    QCoro::Task<HttpResponse> sending =
        sendCaisseRequest(std::move(http), std::move(device), std::move(request), asDevice, std::nullopt);
    HttpResponse response = co_await std::move(sending);
    co_return CaisseApi::_body(std::move(response));
}

} // namespace

CaisseApi::CaisseApi(PlainHttpClient http, AuthenticatedHttpClient device)
    : CaisseApi(std::move(http), std::move(device), AppConfig::caisseApiUrl())
{
}

CaisseApi::CaisseApi(PlainHttpClient http, AuthenticatedHttpClient device, const QString& configuredBase)
    : _http(std::move(http)), _device(std::move(device)), _baseUri(_base(configuredBase))
{
}

QUrl CaisseApi::_base(const QString& configured)
{
    return QUrl(configured.endsWith(u'/') ? configured : configured + u'/');
}

QUrl CaisseApi::url(const ApiPath& path, const ApiQuery& query, QueryForm form) const
{
    return BackendFrame::urlAt(_baseUri.toString(QUrl::FullyEncoded), form, path, query);
}

HttpRequest CaisseApi::_request(const ApiPath& path, const CaisseCall& options) const
{
    // Everything is read now: a token set or cleared later affects only later calls.
    const BackendArea& area = caisseArea();
    HttpRequest request;
    // Upper case matters below: "get" must become "GET", or sendOnce would be set on a plain read.
    request.method = options.method.toUpper();
    request.url = url(path, options.query, options.queryForm);
    request.headers = options.headers;
    // The area's headers are set after the caller's own, and the body's Content-Type after the
    // general one, so the form with the charset comes last.
    for (const auto& [name, value] : area.headers.entries())
        request.headers.set(name, value);
    if (options.body)
        for (const auto& [name, value] : area.bodyHeaders.entries())
            request.headers.set(name, value);
    if (_instanceId)
        request.headers.set("X-Caisse-Instance-Id", _instanceId->toUtf8());
    // A device call gets no seller token even while a seller is unlocked; a seller call made with
    // no token set goes out without this header.
    if (!options.asDevice && _accessToken)
        request.headers.set("Authorization", "Bearer " + _accessToken->toUtf8());
    if (options.body)
        request.body = json::dump(*options.body);
    request.headLimit = options.timeout.value_or(kDefaultTimeout.value());
    request.answerSize = options.answerSize;
    request.sendOnce = request.method != "GET" && request.method != "HEAD";
    return request;
}

// Not a coroutine itself: a refused method throws at the call, not when the task is awaited.
QCoro::Task<Json> CaisseApi::load(ApiPath path, CaisseCall options) const
{
    // Refused before anything is sent: a write goes through call, with its handle.
    kit_writes::refuseUnlessLoad(options.method.toUpper());
    return sendCaisseCall(_http, _device, _request(path, options), options.asDevice, std::nullopt);
}

QCoro::Task<Json> CaisseApi::call(const WriteHandle& write, ApiPath path, CaisseCall options) const
{
    // The handle is used twice: by() ties it to the request, and the copy passed on makes
    // sendCaisseRequest choose send over load.
    HttpRequest request = _request(path, options);
    request.by(write);
    return sendCaisseCall(_http, _device, std::move(request), options.asDevice, write);
}

QCoro::Task<std::optional<QByteArray>> CaisseApi::loadBody(ApiPath path, CaisseCall options) const
{
    kit_writes::refuseUnlessLoad(options.method.toUpper());
    return sendCaisseBodyCall(_http, _device, _request(path, options), options.asDevice);
}

namespace caisse_answer {

Json listIn(const Json& data)
{
    if (data.is_null())
        return Json::array();
    if (!data.is_array())
        caisse_json::wrongKind("data");
    return data;
}

Json objectIn(const Json& data)
{
    if (data.is_null())
        return Json::object();
    if (!data.is_object())
        caisse_json::wrongKind("data");
    return data;
}

QCoro::Task<Json> data(QCoro::Task<Json> call)
{
    const Json answer = co_await std::move(call);
    // The pointer looks into answer, so the value is copied out before this frame ends. A 304 has
    // no "data" and gives null here, an empty list or object in the two readers below.
    const Json* found = answer.is_object() ? caisse_json::member(answer, "data") : nullptr;
    co_return found ? *found : Json();
}

QCoro::Task<Json> list(QCoro::Task<Json> call)
{
    const Json answer = co_await std::move(call);
    co_return caisse_json::optionalList(answer, "data");
}

QCoro::Task<Json> object(QCoro::Task<Json> call)
{
    const Json answer = co_await std::move(call);
    co_return caisse_json::optionalObject(answer, "data");
}

// Only the answer is dropped; a failure of the call still reaches whoever awaits this.
QCoro::Task<void> done(QCoro::Task<Json> call) { (void)co_await std::move(call); }

} // namespace caisse_answer
