#include "core/http/authenticated_http_client.h"

#include "core/auth/configured_trust.h"
#include "core/session/app_session.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

struct AuthenticatedHttpClient::Impl {
    QNetworkAccessManager manager;
    bool closed = false;
};

namespace {

const QByteArray kAuthorization = "Authorization";
const QByteArray kCompanyHeader = "X-Vortan-Company-Slug";

QString serverSilentMessage() { return QStringLiteral("Le serveur ne répond pas. Vérifie ta connexion puis réessaie."); }
QString tokenSilentMessage() { return QStringLiteral("La session TiskrelID ne répond pas. Reconnecte-toi."); }
QString connectionMessage() { return QStringLiteral("Connexion au serveur impossible. Vérifie ta connexion puis réessaie."); }

bool canRetry(const QByteArray& method)
{
    const QByteArray upper = method.toUpper();
    return upper == "GET" || upper == "HEAD";
}

bool isTransientStatus(int status) { return status == 408 || status == 429 || status == 502 || status == 503 || status == 504; }

bool isRedirectStatus(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

// One request ready to go: what every attempt sends.
struct Prepared {
    QByteArray method;
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
};

Prepared copyRequest(const HttpRequest& request, const QString& token)
{
    Prepared copy{request.method.toUpper(), request.url, request.headers, request.body};
    copy.headers.set(kAuthorization, "Bearer " + token.toUtf8());
    if (!copy.headers.contains("Accept"))
        copy.headers.add("Accept", "application/json");
    const QString company = AppSession::instance().activeCompanySlug().value_or(QString());
    if (!company.isEmpty() && !copy.headers.contains(kCompanyHeader))
        copy.headers.add(kCompanyHeader, company.toUtf8());
    if (!copy.body.isEmpty() && !request.multipart && !copy.headers.contains("Content-Type"))
        copy.headers.add("Content-Type", "application/json; charset=utf-8");
    return copy;
}

// Watches one reply: the head must arrive within the head limit, counted
// from the last progress of the upload (a large body takes its own time to
// send), then data may not stall for longer than the body limit. On either,
// aborts the reply.
class ReplyWatch : public QObject {
public:
    explicit ReplyWatch(QNetworkReply* reply) : _reply(reply)
    {
        _timer.setSingleShot(true);
        connect(&_timer, &QTimer::timeout, this, [this] {
            _timedOut = true;
            _reply->abort();
        });
        connect(reply, &QNetworkReply::uploadProgress, this, [this] {
            if (!_headArrived)
                _timer.start(AuthenticatedHttpClient::kResponseHeadLimit.value());
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            _headArrived = true;
            _timer.start(AuthenticatedHttpClient::kBodyStallLimit.value());
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] { _timer.start(AuthenticatedHttpClient::kBodyStallLimit.value()); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this] {
            if (_timer.isActive())
                _timer.start(AuthenticatedHttpClient::kBodyStallLimit.value());
        });
        _timer.start(AuthenticatedHttpClient::kResponseHeadLimit.value());
    }
    bool timedOut() const { return _timedOut; }

private:
    QNetworkReply* _reply;
    QTimer _timer;
    bool _headArrived = false;
    bool _timedOut = false;
};

QNetworkReply* start(QNetworkAccessManager& manager, const Prepared& prepared)
{
    QNetworkRequest request(prepared.url);
    // Redirects are followed by hand so that credentials never leave their origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    configured_trust::applyTo(request);
    QMap<QByteArray, QByteArray> merged;
    QList<QByteArray> order;
    for (const auto& [name, value] : prepared.headers.entries()) {
        const QByteArray key = name.toLower();
        if (!merged.contains(key)) {
            order.append(name);
            merged.insert(key, value);
        } else {
            merged[key] += ", " + value;
        }
    }
    for (const QByteArray& name : order)
        request.setRawHeader(name, merged.value(name.toLower()));
    if (prepared.method == "GET" && prepared.body.isEmpty())
        return manager.get(request);
    if (prepared.method == "HEAD")
        return manager.head(request);
    return manager.sendCustomRequest(request, prepared.method, prepared.body);
}

HttpResponse responseOf(QNetworkReply* reply, const QByteArray& body)
{
    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.add(name, value);
    response.body = body;
    response.url = reply->url();
    return response;
}

// One exchange, no redirect followed.
QCoro::Task<HttpResponse> exchange(std::shared_ptr<AuthenticatedHttpClient::Impl> impl, Prepared prepared)
{
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(start(impl->manager, prepared),
                                                                  [](QNetworkReply* r) { r->deleteLater(); });
    ReplyWatch watch(reply.get());
    QByteArray body;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &watch, [&body, raw = reply.get()] { body += raw->readAll(); });
    co_await qCoro(reply.get()).waitForFinished();
    if (reply->isOpen())
        body += reply->readAll();
    if (watch.timedOut())
        throw TimeoutException(serverSilentMessage());
    // No status: the connection failed (refused, reset, lost, aborted, TLS).
    // A connection cut after the head leaves a truncated body: a failure too.
    const int code = int(reply->error());
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || (code > 0 && code < 200))
        throw NetworkException(connectionMessage());
    co_return responseOf(reply.get(), body);
}

// _send: one attempt, following at most five redirects; a redirect to
// another origin carries neither the bearer token nor the company.
QCoro::Task<HttpResponse> sendOnce(std::shared_ptr<AuthenticatedHttpClient::Impl> impl, Prepared prepared)
{
    for (int hop = 0;; ++hop) {
        HttpResponse response = co_await exchange(impl, prepared);
        const QByteArray location = response.headers.value("Location");
        if (!isRedirectStatus(response.status) || location.isEmpty())
            co_return response;
        const QUrl next = prepared.url.resolved(QUrl::fromEncoded(location));
        if (!next.isValid() || (next.scheme() != u"http" && next.scheme() != u"https"))
            co_return response;
        if (hop >= AuthenticatedHttpClient::kMaxRedirects)
            throw NetworkException(QStringLiteral("Trop de redirections depuis le serveur."));
        const int status = response.status;
        if (status == 303 || ((status == 301 || status == 302) && prepared.method != "GET" && prepared.method != "HEAD")) {
            if (prepared.method != "HEAD")
                prepared.method = "GET";
            prepared.body.clear();
            prepared.headers.remove("Content-Type");
        }
        if (!sameOrigin(prepared.url, next)) {
            prepared.headers.remove(kAuthorization);
            prepared.headers.remove(kCompanyHeader);
        }
        prepared.url = next;
    }
}

QCoro::Task<HttpResponse> sendWithTransientRetry(std::shared_ptr<AuthenticatedHttpClient::Impl> impl, HttpRequest request,
                                                 QString token)
{
    const bool retryable = canRetry(request.method);
    try {
        HttpResponse response = co_await sendOnce(impl, copyRequest(request, token));
        if (!retryable || !isTransientStatus(response.status))
            co_return response;
    } catch (const TimeoutException&) {
        if (!retryable)
            throw;
    } catch (const NetworkException&) {
        if (!retryable)
            throw;
    }
    co_await delay(AuthenticatedHttpClient::kRetryDelay.value());
    co_return co_await sendOnce(impl, copyRequest(request, token));
}

QCoro::Task<QString> accessToken(bool forceRefresh, std::optional<QString> rejectedToken)
{
    // The limit is on our wait only: the refresh goes on and is applied.
    const SharedTask<QString> token(AppSession::instance().validAccessToken(forceRefresh, rejectedToken));
    co_return co_await token.waitFor(AuthenticatedHttpClient::kTokenWait.value(), tokenSilentMessage());
}

int g_inFlight = 0;

// Counts a request from its start to its end, however it ends.
struct InFlight {
    InFlight() { ++g_inFlight; }
    ~InFlight() { --g_inFlight; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

QCoro::Task<HttpResponse> sendRequest(std::shared_ptr<AuthenticatedHttpClient::Impl> impl, HttpRequest request)
{
    const InFlight counted;
    if (impl->closed)
        throw NetworkException(QStringLiteral("Client HTTP fermé."));
    const QString token = co_await accessToken(false, std::nullopt);
    HttpResponse response = co_await sendWithTransientRetry(impl, request, token);
    if (response.status != 401)
        co_return response;
    const QString renewed = co_await accessToken(true, token);
    co_return co_await sendWithTransientRetry(impl, request, renewed);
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

int AuthenticatedHttpClient::requestsInFlight() { return g_inFlight; }

QString AuthenticatedHttpClient::timeoutMessage() { return serverSilentMessage(); }

QString AuthenticatedHttpClient::connectionMessage() { return ::connectionMessage(); }

AuthenticatedHttpClient::AuthenticatedHttpClient() : _impl(std::make_shared<Impl>()) {}
AuthenticatedHttpClient::~AuthenticatedHttpClient() = default;

QCoro::Task<HttpResponse> AuthenticatedHttpClient::send(HttpRequest request) const { return sendRequest(_impl, std::move(request)); }

QCoro::Task<HttpResponse> AuthenticatedHttpClient::get(QUrl url, HttpHeaders headers) const
{
    return send(makeRequest("GET", std::move(url), {}, std::move(headers)));
}

QCoro::Task<HttpResponse> AuthenticatedHttpClient::head(QUrl url, HttpHeaders headers) const
{
    return send(makeRequest("HEAD", std::move(url), {}, std::move(headers)));
}

QCoro::Task<HttpResponse> AuthenticatedHttpClient::post(QUrl url, QByteArray body, HttpHeaders headers) const
{
    return send(makeRequest("POST", std::move(url), std::move(body), std::move(headers)));
}

QCoro::Task<HttpResponse> AuthenticatedHttpClient::put(QUrl url, QByteArray body, HttpHeaders headers) const
{
    return send(makeRequest("PUT", std::move(url), std::move(body), std::move(headers)));
}

QCoro::Task<HttpResponse> AuthenticatedHttpClient::patch(QUrl url, QByteArray body, HttpHeaders headers) const
{
    return send(makeRequest("PATCH", std::move(url), std::move(body), std::move(headers)));
}

QCoro::Task<HttpResponse> AuthenticatedHttpClient::del(QUrl url, QByteArray body, HttpHeaders headers) const
{
    return send(makeRequest("DELETE", std::move(url), std::move(body), std::move(headers)));
}

void AuthenticatedHttpClient::close()
{
    _impl->closed = true;
    _impl->manager.clearConnectionCache();
}
