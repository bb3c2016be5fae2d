/*
 * Builds requests for one backend area and reads their answers by that area's rules. Path and
 * query are put together by chained calls, joined to the base address in backendAddress and given
 * the area's headers. Loads have their method checked or fixed to GET, and writes receive their
 * handle, before the request enters one of two coroutines: one decodes the body to JSON, the other
 * tests the status and returns the raw response. Both copy the client but only point to the area,
 * so the area must outlive its requests.
 */
#include "core/http/backend_frame.h"

#include "core/utils/background_write.h"

// Takes all it needs as parameters and reads no member, so the frame that started the call may be
// gone when the answer arrives.
QCoro::Task<Json> BackendFrame::sendOnBackendFrame(AuthenticatedHttpClient client, const BackendArea* area, HttpRequest request)
{
    const HttpResponse response = co_await client._dispatch(std::move(request));
    co_return backend::decode(response, area->answers);
}

QCoro::Task<HttpResponse> BackendFrame::answerOnBackendFrame(AuthenticatedHttpClient client, const BackendArea* area,
                                                             HttpRequest request)
{
    HttpResponse response = co_await client._dispatch(std::move(request));
    backend::failIfError(response, area->answers);
    co_return response;
}

namespace {

// base: the base address without its trailing "/".
QUrl backendAddress(const QString& base, QueryForm form, const ApiPath& path, const ApiQuery& query)
{
    // The base has no trailing "/" and each part of an ApiPath brings its own in front, so they
    // join with exactly one.
    QString text = base + path.text();
    if (!query.isEmpty()) {
        QString encoded = url::encodeQuery(query.items());
        if (query.writesEmptyKeysAlone()) {
            // Keys and values are percent-encoded: a part ending in "=" has an empty value.
            QStringList parts = encoded.split(QLatin1Char('&'));
            // Turns a=1&b= into a=1&b. Splitting after the encoding is what keeps a "&" inside a
            // value from being taken for a separator.
            for (QString& part : parts)
                if (part.endsWith(QLatin1Char('=')))
                    part.chop(1);
            encoded = parts.join(QLatin1Char('&'));
        }
        // Has to follow the encoding, which would otherwise encode the "+" itself: "a b" becomes
        // a%20b, then a+b.
        if (form == QueryForm::Form)
            encoded.replace(QStringLiteral("%20"), QStringLiteral("+"));
        text += QLatin1Char('?') + encoded;
    }
    // The text is already encoded; fromEncoded keeps its percent signs from being encoded a second
    // time.
    return QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode);
}

} // namespace

// For values that come from data: they pass through url::segment, whereas add appends its text as
// it stands.
ApiPath& ApiPath::id(const QString& identifier)
{
    _text += QLatin1Char('/') + url::segment(identifier);
    return *this;
}

ApiPath& ApiPath::id(qint64 identifier) { return id(QString::number(identifier)); }

ApiPath& ApiPath::add(const QString& fixed)
{
    _text += QLatin1Char('/') + fixed;
    return *this;
}

// Appends without looking for the key, so a repeated key is kept and items go out in the order of
// the calls.
ApiQuery& ApiQuery::add(const QString& key, const QString& value)
{
    _items.append({key, value});
    return *this;
}

ApiQuery& ApiQuery::add(const QString& key, qint64 value) { return add(key, QString::number(value)); }

// A text of blanks only adds nothing, not even the key.
ApiQuery& ApiQuery::addTrimmed(const QString& key, const QString& text) { return addNonEmpty(key, text.trimmed()); }

ApiQuery& ApiQuery::addNonEmpty(const QString& key, const QString& text)
{
    return text.isEmpty() ? *this : add(key, text);
}

// When off, the key is left out; no "0" is sent.
ApiQuery& ApiQuery::addFlag(const QString& key, bool on) { return on ? add(key, QStringLiteral("1")) : *this; }

ApiQuery& ApiQuery::writeEmptyKeysAlone(bool on)
{
    _emptyKeysAlone = on;
    return *this;
}

// Keeps the addresses of area and its base, not copies: a temporary area would leave both pointers
// dangling.
BackendFrame::BackendFrame(AuthenticatedHttpClient client, const BackendArea& area)
    : _client(std::move(client)), _area(&area), _base(area.base)
{
}

// Only the base address changes; headers, query form and answer rules remain those of the area.
// The key is held by address and must outlive the new frame.
BackendFrame BackendFrame::on(const AppConfig::Key& base) const
{
    BackendFrame other = *this;
    other._base = &base;
    return other;
}

// Looked up each time an address is built, not stored in the frame.
QString BackendFrame::baseOf(const AppConfig::Key& key)
{
    return url::withoutTrailingSlash(AppConfig::_value(QString::fromLatin1(key.name), QString::fromLatin1(key.fallback)));
}

QUrl BackendFrame::url(const ApiPath& path, const ApiQuery& query) const
{
    return backendAddress(baseOf(*_base), _area->query, path, query);
}

// Uses the area's own base, so a base chosen through on() has no effect here.
QUrl BackendFrame::urlOf(const BackendArea& area, const ApiPath& path, const ApiQuery& query)
{
    return backendAddress(baseOf(*area.base), area.query, path, query);
}

QUrl BackendFrame::urlAt(const QString& base, QueryForm form, const ApiPath& path, const ApiQuery& query)
{
    return backendAddress(url::withoutTrailingSlash(base), form, path, query);
}

HttpHeaders BackendFrame::headers(bool withJsonBody) const
{
    HttpHeaders headers = _area->headers;
    // Set after the area's headers, so that for a request with a body these have the last word.
    if (withJsonBody)
        for (const auto& [name, value] : _area->bodyHeaders.entries())
            headers.set(name, value);
    return headers;
}

HttpRequest BackendFrame::request(QByteArray method, const ApiPath& path, const ApiQuery& query, std::optional<Json> body) const
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = url(path, query);
    // Presence decides, not content: a body holding JSON null is still sent, as "null", with the
    // body headers.
    request.headers = headers(body.has_value());
    if (body)
        request.body = json::dump(*body);
    return request;
}

HttpRequest BackendFrame::multipart(const ApiPath& path, const MultipartBody& form) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = url(path);
    request.headers = headers(false);
    // contentType and encode must be asked of the same form, because the boundary named in the
    // header has to match the one in the body.
    request.headers.set("Content-Type", form.contentType());
    request.body = form.encode();
    request.multipart = true;
    return request;
}

QCoro::Task<Json> BackendFrame::load(HttpRequest request) const
{
    // _dispatch does not check the method, so without this line a write could go out with no
    // handle.
    kit_writes::refuseUnlessLoad(request.method);
    return sendOnBackendFrame(_client, _area, std::move(request));
}

QCoro::Task<HttpResponse> BackendFrame::loadAnswer(HttpRequest request) const
{
    kit_writes::refuseUnlessLoad(request.method);
    return answerOnBackendFrame(_client, _area, std::move(request));
}

QCoro::Task<Json> BackendFrame::send(const WriteHandle& write, QByteArray method, ApiPath path, ApiQuery query,
                                     std::optional<Json> body) const
{
    // The request is complete before the coroutine starts; path and query are only read to build
    // its address.
    return sendOnBackendFrame(_client, _area, std::move(request(std::move(method), path, query, std::move(body)).by(write)));
}

QCoro::Task<Json> BackendFrame::send(const WriteHandle& write, HttpRequest request) const
{
    return sendOnBackendFrame(_client, _area, std::move(request.by(write)));
}

QCoro::Task<HttpResponse> BackendFrame::answer(const WriteHandle& write, HttpRequest request) const
{
    return answerOnBackendFrame(_client, _area, std::move(request.by(write)));
}

QCoro::Task<Json> BackendFrame::post(const WriteHandle& write, ApiPath path, std::optional<Json> body) const
{
    return send(write, "POST", std::move(path), {}, std::move(body));
}

QCoro::Task<Json> BackendFrame::put(const WriteHandle& write, ApiPath path, Json body) const
{
    return send(write, "PUT", std::move(path), {}, std::move(body));
}

QCoro::Task<Json> BackendFrame::patch(const WriteHandle& write, ApiPath path, Json body) const
{
    return send(write, "PATCH", std::move(path), {}, std::move(body));
}

QCoro::Task<Json> BackendFrame::del(const WriteHandle& write, ApiPath path, std::optional<Json> body) const
{
    return send(write, "DELETE", std::move(path), {}, std::move(body));
}

QCoro::Task<Json> BackendFrame::get(ApiPath path, ApiQuery query) const
{
    // Needs no refuseUnlessLoad, the method being fixed here.
    return sendOnBackendFrame(_client, _area, request("GET", path, query, std::nullopt));
}

