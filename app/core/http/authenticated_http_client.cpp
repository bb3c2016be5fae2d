/*
 * Sends requests through a chain of coroutines. The public methods build a request and hand it to
 * sendRequest, which gets the token and deals with a 401; below it, sendWithTransientRetry repeats
 * a load once, and attempt or sendOnce makes the exchange and follows redirects. The layers that
 * touch the network take the shared Impl by value, so the network manager outlives the handle that
 * began the call. The abort count read at the start travels down with each copy of the request,
 * which ties retries and the resend to that same start.
 */
#include "core/http/authenticated_http_client.h"

#include "core/http/http_exchange.h"
#include "core/http/network_exit.h"
#include "core/session/app_session.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"

#include <QNetworkAccessManager>

// State shared by all copies of a handle. Pointers to manager and aborts are handed out as aliases
// of the Impl's shared_ptr, so an exchange that holds one member keeps the whole Impl alive.
struct AuthenticatedHttpClient::Impl {
    Impl() { network_exit::track(&manager); }
    QNetworkAccessManager manager;
    bool closed = false;
    quint64 aborts = 0;
};

namespace {

const QByteArray kAuthorization = "Authorization";
const QByteArray kCompanyHeader = "X-Vortan-Company-Slug";

QString tokenSilentMessage() { return QStringLiteral("La session TiskrelID ne répond pas. Reconnecte-toi."); }

// Whether sending the request twice is harmless: a repeated write could be applied twice, so only
// GET and HEAD qualify, in either letter case.
bool canRetry(const QByteArray& method)
{
    const QByteArray upper = method.toUpper();
    return upper == "GET" || upper == "HEAD";
}

// A 500 is not listed: it goes back to the caller after one attempt, even for a load.
bool isTransientStatus(int status) { return status == 408 || status == 429 || status == 502 || status == 503 || status == 504; }

// The attempt's copy of the request, with the session's credentials; it
// does not go out once the client is aborted after abortsAtStart.
http_exchange::Prepared copyRequest(const std::shared_ptr<AuthenticatedHttpClient::Impl>& impl, const HttpRequest& request,
                                    const QString& token, quint64 abortsAtStart)
{
    // The values are positional, so their order must follow the fields of Prepared. The last
    // pointer shares ownership with impl while pointing at its abort count.
    http_exchange::Prepared copy{request.method.toUpper(), request.url, request.headers, request.body,
                                 request.headLimit.value_or(AuthenticatedHttpClient::kResponseHeadLimit.value()),
                                 AuthenticatedHttpClient::kBodyStallLimit.value(),
                                 // Only loads may be put on the wire again by the network layer.
                                 request.sendOnce || !canRetry(request.method),
                                 std::shared_ptr<const quint64>(impl, &impl->aborts), abortsAtStart,
                                 http_exchange::answerCap(request.answerSize)};
    // The session's token is written without looking for a header from the caller; the ones below
    // are defaults, added only where the caller gave none.
    copy.headers.set(kAuthorization, "Bearer " + token.toUtf8());
    if (!copy.headers.contains("Accept"))
        copy.headers.add("Accept", "application/json");
    // Read again for each copy: a retry made after the active company changed carries the new
    // slug.
    const QString company = AppSession::instance().activeCompanySlug().value_or(QString());
    if (!company.isEmpty() && !copy.headers.contains(kCompanyHeader))
        copy.headers.add(kCompanyHeader, company.toUtf8());
    // A multipart body is left out because its content type must name its own boundary, which only
    // the form's builder knows.
    if (!copy.body.isEmpty() && !request.multipart && !copy.headers.contains("Content-Type"))
        copy.headers.add("Content-Type", "application/json; charset=utf-8");
    return copy;
}

// _send: one attempt, following at most five redirects.
QCoro::Task<HttpResponse> sendOnce(std::shared_ptr<AuthenticatedHttpClient::Impl> impl, http_exchange::Prepared prepared)
{
    return http_exchange::sendFollowingRedirects(std::shared_ptr<QNetworkAccessManager>(impl, &impl->manager),
                                                 std::move(prepared), AuthenticatedHttpClient::kMaxRedirects);
}

// One attempt. Made ahead, the first one is exchanged on a thread of its own;
// a redirect it meets is then followed from the start here.
QCoro::Task<HttpResponse> attempt(std::shared_ptr<AuthenticatedHttpClient::Impl> impl, http_exchange::Prepared prepared,
                                  bool onItsOwnThread)
{
    if (onItsOwnThread) {
        // prepared is passed without a move, because a redirect needs it again below.
        HttpResponse response = co_await http_exchange::exchangeOnItsOwnThread(prepared);
        if (!http_exchange::isRedirect(response))
            co_return response;
    }
    co_return co_await sendOnce(std::move(impl), std::move(prepared));
}

QCoro::Task<HttpResponse> sendWithTransientRetry(std::shared_ptr<AuthenticatedHttpClient::Impl> impl, HttpRequest request,
                                                 QString token, quint64 abortsAtStart, bool firstOnItsOwnThread = false)
{
    const bool retryable = canRetry(request.method);
    try {
        HttpResponse response = co_await attempt(impl, copyRequest(impl, request, token, abortsAtStart), firstOnItsOwnThread);
        if (!retryable || !isTransientStatus(response.status))
            co_return response;
    } catch (const TimeoutException&) {
        if (!retryable)
            throw;
    } catch (const NetworkException&) {
        if (!retryable)
            throw;
    }
    // Reached only by a load whose first attempt timed out, lost its connection or met a transient
    // status. The wait stands after the handlers because C++ forbids co_await inside a catch
    // block.
    co_await delay(AuthenticatedHttpClient::kRetryDelay.value());
    // The second outcome is final: another 503 is returned as a response, another time-out is
    // thrown. The request is copied afresh, since the first copy was moved away.
    co_return co_await sendOnce(impl, copyRequest(impl, request, token, abortsAtStart));
}

QCoro::Task<QString> accessToken(bool forceRefresh, std::optional<QString> rejectedToken)
{
    // The limit is on our wait only: the refresh goes on and is applied.
    const SharedTask<QString> token(AppSession::instance().validAccessToken(forceRefresh, rejectedToken));
    co_return co_await token.waitFor(AuthenticatedHttpClient::kTokenWait.value(), tokenSilentMessage());
}

QCoro::Task<HttpResponse> sendRequest(std::shared_ptr<AuthenticatedHttpClient::Impl> impl, HttpRequest request,
                                      bool firstOnItsOwnThread = false)
{
    // Held in the coroutine's frame, so the request stays counted through the token wait, the
    // retry and the resend.
    const http_exchange::InFlight counted;
    // Tested once, at the start: a request already past this point is not stopped by close().
    if (impl->closed)
        throw NetworkException(QStringLiteral("Client HTTP fermé."));
    // Must be read before the first co_await, so that an abort during the token wait still counts
    // against this request.
    const quint64 abortsAtStart = impl->aborts;
    const QString token = co_await accessToken(false, std::nullopt);
    HttpResponse response = co_await sendWithTransientRetry(impl, request, token, abortsAtStart, firstOnItsOwnThread);
    if (response.status != 401)
        co_return response;
    // Names the refused token along with the forced refresh. A load can take four attempts in all:
    // 503, then 401, then with the new token 503, then 200. A write takes two at most, and a
    // second 401 is returned to the caller.
    const QString renewed = co_await accessToken(true, token);
    co_return co_await sendWithTransientRetry(impl, request, renewed, abortsAtStart);
}

HttpRequest makeRequest(const char* method, QUrl url, QByteArray body, HttpHeaders headers)
{
    HttpRequest request;
    request.method = method;
    request.url = std::move(url);
    request.body = std::move(body);
    request.headers = std::move(headers);
    return request;
}

} // namespace

int AuthenticatedHttpClient::requestsInFlight() { return http_exchange::requestsInFlight(); }

QString AuthenticatedHttpClient::timeoutMessage() { return http_exchange::serverSilentMessage(); }

QString AuthenticatedHttpClient::connectionMessage() { return http_exchange::connectionMessage(); }

AuthenticatedHttpClient::AuthenticatedHttpClient() : _impl(std::make_shared<Impl>()) {}
AuthenticatedHttpClient::~AuthenticatedHttpClient() = default;

// Not a coroutine itself: noteRequest has run before the caller receives the task.
QCoro::Task<HttpResponse> AuthenticatedHttpClient::_dispatch(HttpRequest request) const
{
    // Told as it starts, in the caller's turn: the write's kit scope is held then.
    kit_writes::noteRequest(request.method, request.url, request.write.has_value());
    return sendRequest(_impl, std::move(request));
}


// A plain function, so a refused method throws from the call itself and not when the task is
// awaited.
QCoro::Task<HttpResponse> AuthenticatedHttpClient::load(HttpRequest request) const
{
    kit_writes::refuseUnlessLoad(request.method);
    return _dispatch(std::move(request));
}

QCoro::Task<HttpResponse> AuthenticatedHttpClient::get(QUrl url, HttpHeaders headers) const
{
    return _dispatch(makeRequest("GET", std::move(url), {}, std::move(headers)));
}

// Calls sendRequest directly, since _dispatch has no way to ask for the separate thread;
// noteRequest is therefore not called for this load.
QCoro::Task<HttpResponse> AuthenticatedHttpClient::getOnItsOwnThread(QUrl url, HttpHeaders headers) const
{
    return sendRequest(_impl, makeRequest("GET", std::move(url), {}, std::move(headers)), true);
}

QCoro::Task<HttpResponse> AuthenticatedHttpClient::head(QUrl url, HttpHeaders headers) const
{
    return _dispatch(makeRequest("HEAD", std::move(url), {}, std::move(headers)));
}

// The handle must be attached before _dispatch, which reports the request as a write by the
// presence of request.write.
QCoro::Task<HttpResponse> AuthenticatedHttpClient::send(const WriteHandle& write, HttpRequest request) const
{
    return _dispatch(std::move(request.by(write)));
}

QCoro::Task<HttpResponse> AuthenticatedHttpClient::post(const WriteHandle& write, QUrl url, QByteArray body, HttpHeaders headers) const
{
    return _dispatch(makeRequest("POST", std::move(url), std::move(body), std::move(headers)).by(write));
}

QCoro::Task<HttpResponse> AuthenticatedHttpClient::put(const WriteHandle& write, QUrl url, QByteArray body, HttpHeaders headers) const
{
    return _dispatch(makeRequest("PUT", std::move(url), std::move(body), std::move(headers)).by(write));
}

QCoro::Task<HttpResponse> AuthenticatedHttpClient::patch(const WriteHandle& write, QUrl url, QByteArray body, HttpHeaders headers) const
{
    return _dispatch(makeRequest("PATCH", std::move(url), std::move(body), std::move(headers)).by(write));
}

QCoro::Task<HttpResponse> AuthenticatedHttpClient::del(const WriteHandle& write, QUrl url, QByteArray body, HttpHeaders headers) const
{
    return _dispatch(makeRequest("DELETE", std::move(url), std::move(body), std::move(headers)).by(write));
}

void AuthenticatedHttpClient::abortLoads() { http_exchange::abortLoads(_impl->manager, _impl->aborts); }

// The flag lives in the shared Impl, so closing one handle closes every copy of it, and nothing
// here opens it again.
void AuthenticatedHttpClient::close()
{
    _impl->closed = true;
    _impl->manager.clearConnectionCache();
}
