/*
 * Signs a user in, renews the session and signs out with an OpenID Connect server, using the
 * system browser and a listener on the loopback address. A sign-in reads the server's discovery
 * document, sends the browser to the authorization page, takes the code from the redirect,
 * exchanges it for tokens, validates the ID token and builds the AuthSession. Renewal skips the
 * browser, while sign-out uses the same browser round trip with another address. One round trip
 * runs at a time per service, guarded by _busy, and discovery documents are shared across the
 * process.
 */
#include "core/auth/desktop_keycloak_auth_service.h"

#include "core/auth/id_token_validator.h"
#include "core/auth/keycloak_auth_service.h"
#include "core/auth/loopback_listener.h"
#include "core/config/app_config.h"
#include "core/http/plain_http_client.h"
#include "core/platform/platform_channels.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

namespace {

// An error answer of the identity server (token endpoint). A refusal is an
// answer about the request itself; a server failure (5xx, busy, an answer
// that is not one) says nothing about it.
class OpenIdProtocolError : public MessageException {
public:
    OpenIdProtocolError(QString code, bool refusal) : MessageException(code), _code(code), _refusal(refusal) {}
    const QString& code() const { return _code; }
    bool isRefusal() const { return _refusal; }

private:
    QString _code;
    bool _refusal;
};

// Decides whether refresh() ends in RefreshRefused or in a request to try again. A 400 with
// "invalid_grant" is a refusal; a 503, a 429, or a 400 with "temporarily_unavailable" is not.
bool tokenAnswerIsRefusal(int status, const QString& code)
{
    if (status < 400 || status >= 500 || status == 408 || status == 429)
        return false;
    return code != u"server_error" && code != u"temporarily_unavailable";
}

// The "error" the identity server put in the redirect.
class AuthorizationError : public MessageException {
public:
    explicit AuthorizationError(QString code) : MessageException(code), _code(code) {}
    const QString& code() const { return _code; }

private:
    QString _code;
};

// The user stopped waiting for the browser.
class BrowserExchangeCancelled : public AuthException {
public:
    BrowserExchangeCancelled() : AuthException(QStringLiteral("Connexion TiskrelID annulée.")) {}
};

// Wakes the exchange's wait on the launch when the launch ends.
QCoro::Task<void> relayLaunchEnd(SharedTask<bool> launch, QPointer<LoopbackListener> listener)
{
    // A launch that fails must wake the waiting exchange just as one that succeeds, so the
    // exception stops here and the signal is still sent.
    try {
        co_await launch;
    } catch (...) {
        // The exchange reads the outcome itself.
    }
    // The listener lives in the frame of _browserRoundTrip(), which may have ended on a timeout or
    // a cancellation before the launch does; the QPointer is then null.
    if (listener)
        emit listener->launchEnded();
}

// The loopback port cannot be bound, or the listener failed.
class ListenerError : public MessageException {
    using MessageException::MessageException;
};

AuthException authError(const char* message) { return AuthException(QString::fromUtf8(message)); }

bool isHttps(const QUrl& url) { return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty(); }

QUrl endpoint(const Json& document, const char* key) { return QUrl(json::text(document, key)); }

struct Answer {
    int status = 0;
    QByteArray body;
};

// One request to the identity server through the frame's plain client: no
// bearer token, the system's trust store and the configured servers' extra
// authorities, no cookie, the answer capped. A form is posted once (never
// put on the wire again by the network layer: a code or a refresh token
// used twice is refused, and the second refusal would end the session),
// with the handle of the kit piece that started it; anything else is a read.
QCoro::Task<Answer> fetch(PlainHttpClient http, QUrl url, std::optional<QByteArray> form, std::chrono::milliseconds limit,
                          std::optional<WriteHandle> write)
{
    HttpRequest request;
    request.url = std::move(url);
    request.headers.set("Accept", "application/json");
    request.headLimit = limit;
    if (form) {
        request.method = "POST";
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        request.body = std::move(*form);
        request.sendOnce = true;
    }
    // Filled inside the try block and read after it, so that only the request itself is covered by
    // the handlers.
    std::optional<HttpResponse> response;
    try {
        // The task in a statement of its own: g++ 12 destroys the temporaries
        // of a co_await expression inside a try block twice.
        QCoro::Task<HttpResponse> sending = write ? http.send(*write, std::move(request)) : http.load(std::move(request));
        response = co_await std::move(sending);
    } catch (const TimeoutException&) {
        // The type stays the same and only the text changes, so callers can still tell a timeout
        // from an unreachable server. Other exceptions pass through untouched.
        throw TimeoutException(QStringLiteral("TiskrelID ne répond pas. Réessaie plus tard."));
    } catch (const NetworkException&) {
        throw NetworkException(QStringLiteral("TiskrelID injoignable. Vérifie ta connexion puis réessaie."));
    }
    co_return Answer{response->status, std::move(response->body)};
}

QByteArray formBody(const url::Query& fields) { return url::encodeQuery(fields).toUtf8(); }

// The token endpoint's answer; its error answers are protocol errors.
QCoro::Task<Json> tokenRequest(PlainHttpClient http, WriteHandle write, QUrl tokenEndpoint, url::Query fields)
{
    const Answer answer = co_await fetch(std::move(http), std::move(tokenEndpoint), formBody(fields),
                                         DesktopKeycloakAuthService::kTokenLimit.value(), write);
    const std::optional<Json> body = json::tryParse(answer.body);
    // Anything outside 200 to 299 is an error, even when its body is valid JSON. Without an
    // "error" field the code reads "server_error".
    if (answer.status < 200 || answer.status >= 300) {
        const QString code = body ? json::text(*body, "error") : QString();
        throw OpenIdProtocolError(code.isEmpty() ? QStringLiteral("server_error") : code,
                                  tokenAnswerIsRefusal(answer.status, code));
    }
    // A success status without a JSON object is no refusal, so a renewal that meets it does not
    // end in RefreshRefused.
    if (!body || !body->is_object())
        throw OpenIdProtocolError(QStringLiteral("invalid_response"), false);
    co_return *body;
}

QUrl withQuery(QUrl url, const url::Query& parameters)
{
    // The query is already percent-encoded; strict mode takes it as it is instead of trying to
    // repair it.
    url.setQuery(url::encodeQuery(parameters), QUrl::StrictMode);
    return url;
}

// Discoveries of the process, one per issuer; concurrent ones share a request.
QMap<QString, SharedTask<Json>>& discoveries()
{
    static QMap<QString, SharedTask<Json>> cache;
    return cache;
}

QCoro::Task<Json> fetchDiscovery(PlainHttpClient http, QString issuer)
{
    QUrl address(issuer);
    // The trailing slash goes first, so an issuer path "/a/" gives
    // "/a/.well-known/openid-configuration" without a double slash.
    address.setPath(url::withoutTrailingSlash(address.path()) + QStringLiteral("/.well-known/openid-configuration"));
    const Answer answer =
        co_await fetch(std::move(http), address, std::nullopt, DesktopKeycloakAuthService::kDiscoveryLimit.value(), std::nullopt);
    const std::optional<Json> document = json::tryParse(answer.body);
    if (answer.status != 200 || !document || !document->is_object())
        throw authError("Configuration TiskrelID invalide.");
    // The document must name exactly the issuer that was asked, compared as text, so a trailing
    // slash on one side alone is enough to refuse it. The three endpoints must use HTTPS because
    // the sign-in, the tokens and the signing keys pass through them.
    if (json::text(*document, "issuer") != issuer || !isHttps(endpoint(*document, "authorization_endpoint"))
        || !isHttps(endpoint(*document, "token_endpoint")) || !isHttps(endpoint(*document, "jwks_uri")))
        throw authError("Configuration TiskrelID invalide.");
    co_return *document;
}

QString codeOf(std::exception_ptr failure)
{
    // Rethrowing is how the type behind an exception_ptr is read. Failures that carry no protocol
    // code give an empty text, which signIn() never takes for "invalid_scope".
    try {
        std::rethrow_exception(failure);
    } catch (const AuthorizationError& error) {
        return error.code();
    } catch (const OpenIdProtocolError& error) {
        return error.code();
    } catch (...) {
    }
    return {};
}

// Turns protocol errors into messages for the user. A failure of another type matches no handler
// and leaves with its own type and text, as a network failure or a cancellation does.
[[noreturn]] void rethrowSignInFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthorizationError& error) {
        if (error.code() == u"access_denied")
            throw authError("Connexion TiskrelID annulée.");
        throw authError("Connexion TiskrelID refusée.");
    } catch (const OpenIdProtocolError&) {
        throw authError("Connexion TiskrelID impossible.");
    }
}

url::Query authorizationParameters(const Json& document, const QStringList& scopes, const QString& nonce, const QString& clientId,
                                   const QUrl& redirectInUse, const QString& state, const QString& challenge)
{
    QStringList supported;
    for (const Json& entry : json::listAt(document, "scopes_supported"))
        if (entry.is_string())
            supported.append(json::qstr(entry.get<std::string>()));
    // Only scopes the server announces are requested, in the order of the caller: with "openid"
    // and "email" announced, the parameter reads "openid email". With no match the scope parameter
    // is left out rather than sent empty.
    QStringList offered;
    for (const QString& scope : scopes)
        if (supported.contains(scope))
            offered.append(scope);
    url::Query query;
    // Asks the server to have the user sign in again even when the browser still holds a session
    // there.
    query.append({QStringLiteral("prompt"), QStringLiteral("login")});
    query.append({QStringLiteral("nonce"), nonce});
    query.append({QStringLiteral("response_type"), QStringLiteral("code")});
    if (!offered.isEmpty())
        query.append({QStringLiteral("scope"), offered.join(QLatin1Char(' '))});
    query.append({QStringLiteral("client_id"), clientId});
    query.append({QStringLiteral("redirect_uri"), redirectInUse.toString(QUrl::FullyEncoded)});
    query.append({QStringLiteral("state"), state});
    // Only the SHA-256 hash of the verifier travels through the browser. The verifier itself goes
    // straight to the token endpoint, so a code picked up on the way cannot be exchanged without
    // it.
    query.append({QStringLiteral("code_challenge_method"), QStringLiteral("S256")});
    query.append({QStringLiteral("code_challenge"), challenge});
    return query;
}

// One sign-in's PKCE flow: made by the URL builder, used by the code exchange.
struct PkceFlow {
    QString state;
    QString verifier;
};

QStringList signInScopes(bool offline)
{
    QStringList scopes{QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email")};
    // This scope asks for a refresh token that stays usable while the user is away. signIn() tries
    // again without it when the server answers "invalid_scope".
    if (offline)
        scopes.append(QStringLiteral("offline_access"));
    return scopes;
}

bool redirectIsLoopback(const QUrl& redirect)
{
    return redirect.isValid() && redirect.scheme() == u"http" && redirect.host() == u"127.0.0.1" && redirect.port() != -1
        && redirect.userInfo().isEmpty() && !redirect.hasQuery() && !redirect.hasFragment();
}

} // namespace

// A redirect address that strict parsing rejects does not fail here; it becomes an invalid QUrl,
// which _browserRoundTrip() refuses at the first exchange.
DesktopKeycloakAuthService::DesktopKeycloakAuthService()
    : _clientId(AppConfig::keycloakClientId()),
      _redirectUri(QUrl(AppConfig::keycloakDesktopRedirectUri(), QUrl::StrictMode))
{
}

DesktopKeycloakAuthService::~DesktopKeycloakAuthService() = default;

// The 32 random bytes become 43 base64url characters, which need no escaping in a query. Serves as
// the nonce of a sign-in and the state of a sign-out.
QString DesktopKeycloakAuthService::_random()
{
    QByteArray bytes(32, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString DesktopKeycloakAuthService::_randomChars(int count)
{
    static const QString alphabet = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString text;
    text.reserve(count);
    // bounded() excludes its limit, so the index runs from 0 to 61 over the 62 characters.
    for (int i = 0; i < count; ++i)
        text.append(alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size())))));
    return text;
}

// A SHA-256 digest has 32 bytes, so the challenge has 43 characters. The server computes the same
// from the verifier it receives and compares the two; padding left in would make them differ.
QString DesktopKeycloakAuthService::_codeChallenge(const QString& verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<Json> DesktopKeycloakAuthService::_discoverClient()
{
    const QString issuer = AppConfig::keycloakIssuer();
    if (QUrl(issuer).scheme() != u"https")
        throw authError("TiskrelID doit utiliser HTTPS.");
    auto& cache = discoveries();
    // The task enters the cache before it is awaited, so a second caller arriving meanwhile finds
    // it and sends no request of its own.
    if (!cache.contains(issuer))
        cache.insert(issuer, SharedTask<Json>(fetchDiscovery(_http, issuer)));
    // A copy of the shared task, since the cache entry may be removed by another caller while this
    // one waits.
    const SharedTask<Json> discovery = cache.value(issuer);
    std::optional<Json> document;
    std::exception_ptr failure;
    try {
        document = co_await discovery;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Only a discovery that succeeded is kept.
        if (discoveries().value(issuer) == discovery)
            discoveries().remove(issuer);
        std::rethrow_exception(failure);
    }
    co_return std::move(*document);
}

QCoro::Task<AuthSession> DesktopKeycloakAuthService::signIn()
{
    // A catch handler cannot contain co_await, so the failure is carried out of it and the second
    // attempt is made afterwards.
    std::exception_ptr failure;
    try {
        co_return co_await _signIn(signInScopes(true));
    } catch (...) {
        failure = std::current_exception();
    }
    // The code may come from the redirect or from the token endpoint. The second attempt is a full
    // sign-in with its own browser page, nonce, state and verifier, and there is no third.
    if (codeOf(failure) == u"invalid_scope") {
        try {
            co_return co_await _signIn(signInScopes(false));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    rethrowSignInFailure(failure);
}

QCoro::Task<AuthSession> DesktopKeycloakAuthService::_signIn(QStringList scopes)
{
    const Json document = co_await _discoverClient();
    // Made before the browser opens and kept here, because the ID token must bring the same value
    // back.
    const QString nonce = _random();
    // Shared between this coroutine and the builder: _browserRoundTrip() runs the builder, which
    // fills in the values, and the verifier is read here once the browser has come back.
    auto flow = std::make_shared<PkceFlow>();
    const QString clientId = _clientId;
    // The address can only be built once the listener has its port, so the round trip receives a
    // function instead of a finished URL.
    UrlBuilder buildUrl = [document, scopes, nonce, clientId, flow](const QUrl& redirectInUse) {
        flow->state = _randomChars(20);
        flow->verifier = _randomChars(50);
        return withQuery(endpoint(document, "authorization_endpoint"),
                         authorizationParameters(document, scopes, nonce, clientId, redirectInUse, flow->state,
                                                 _codeChallenge(flow->verifier)));
    };
    const RoundTrip roundTrip = co_await _browserRoundTrip(buildUrl);

    const QMap<QString, QString>& parameters = roundTrip.parameters;
    // An error answer carries no code, so it is looked at first; otherwise a refusal by the user
    // would be reported as a missing code.
    if (parameters.contains(QStringLiteral("error")))
        throw AuthorizationError(parameters.value(QStringLiteral("error")));
    const QString code = parameters.value(QStringLiteral("code"));
    if (code.isEmpty())
        throw authError("Code de connexion TiskrelID absent.");
    // Servers may leave "iss" out, so only a value that is present and different is refused. It
    // catches an answer that comes from another identity server.
    if (parameters.contains(QStringLiteral("iss")) && parameters.value(QStringLiteral("iss")) != json::text(document, "issuer"))
        throw authError("Émetteur TiskrelID invalide.");

    url::Query fields;
    fields.append({QStringLiteral("grant_type"), QStringLiteral("authorization_code")});
    fields.append({QStringLiteral("code"), code});
    // Must be the same text as in the authorization request, port included, or the server refuses
    // the code.
    fields.append({QStringLiteral("redirect_uri"), roundTrip.redirectInUse.toString(QUrl::FullyEncoded)});
    fields.append({QStringLiteral("client_id"), _clientId});
    fields.append({QStringLiteral("code_verifier"), flow->verifier});
    // The sign-in page's button is no press of the kit: the code comes back
    // through the browser, and its exchange is a job of its own, held for
    // that request alone.
    Json answer;
    {
        const BackgroundWrite job("code de connexion TiskrelID échangé contre la session");
        answer = co_await tokenRequest(_http, job.handle(), endpoint(document, "token_endpoint"), fields);
    }

    // A missing ID token, or one that is not a string, becomes an empty text, which _validate()
    // refuses.
    const QString idToken = json::at(answer, "id_token").is_string() ? json::text(answer, "id_token") : QString();
    const Json claims = co_await _validate(document, idToken);
    // Ties the ID token to this very sign-in: a valid token issued for an earlier request carries
    // another nonce.
    if (json::text(claims, "nonce") != nonce)
        throw authError("Réponse TiskrelID invalide (nonce).");
    co_return _session(answer, std::nullopt);
}

// Fetches the server's signing keys and checks the ID token against them, the announced
// algorithms, the issuer and this client's id. Returns the claims or throws one fixed message,
// whatever went wrong.
QCoro::Task<Json> DesktopKeycloakAuthService::_validate(Json discovery, QString idToken)
{
    // Every problem on the way, fetching the keys included, is one verdict.
    std::optional<Json> claims;
    try {
        if (idToken.isEmpty())
            throw AuthException(IdTokenValidator::invalidMessage());
        // The keys are requested at each validation, unlike the discovery document, which is kept.
        const Answer keys = co_await fetch(_http, endpoint(discovery, "jwks_uri"), std::nullopt, kValidationLimit.value(), std::nullopt);
        const std::optional<Json> jwks = json::tryParse(keys.body);
        if (keys.status != 200 || !jwks)
            throw AuthException(IdTokenValidator::invalidMessage());
        claims = IdTokenValidator::validate(idToken, *jwks, IdTokenValidator::announcedAlgorithms(discovery),
                                            json::text(discovery, "issuer"), _clientId);
    } catch (const std::exception&) {
        // Even a timeout on the keys ends here, so refresh() reports it as an invalid token and
        // not as RefreshRefused.
        claims.reset();
    }
    if (!claims)
        throw AuthException(IdTokenValidator::invalidMessage());
    co_return std::move(*claims);
}

// Builds the session from a token answer, taking from previous what a renewal may leave out: the
// user, the refresh token and the ID token. A first sign-in has no previous session, so its answer
// must bring the user itself.
AuthSession DesktopKeycloakAuthService::_session(const Json& answer, const std::optional<AuthSession>& previous) const
{
    const Json& idValue = json::at(answer, "id_token");
    const std::optional<QString> idToken = idValue.is_string() ? std::optional<QString>(json::qstr(idValue.get<std::string>()))
                                                                 : std::nullopt;
    std::optional<AuthenticatedUser> user;
    // The claims are decoded here without any check; signIn() and refresh() both pass a non-empty
    // ID token through _validate() before they call this.
    if (idToken && !idToken->isEmpty())
        user = AuthenticatedUser::fromClaims(AuthSession::decodeJwtClaims(*idToken));
    else if (previous)
        user = previous->user;
    const QString accessToken = json::at(answer, "access_token").is_string() ? json::text(answer, "access_token") : QString();
    // A session without an access token or a user id is of no use to later calls: refresh()
    // compares that id with the one in the new ID token.
    if (accessToken.isEmpty() || !user || user->keycloakId.isEmpty())
        throw authError("Session TiskrelID incomplète.");

    AuthSession session;
    session.accessToken = accessToken;
    session.user = *user;
    // A server that rotates refresh tokens sends a new one, which replaces the old; one that does
    // not leaves the field out, and the old token stays in use.
    const Json& refreshValue = json::at(answer, "refresh_token");
    if (refreshValue.is_string())
        session.refreshToken = json::qstr(refreshValue.get<std::string>());
    else if (previous)
        session.refreshToken = previous->refreshToken;
    session.idToken = idToken ? idToken : (previous ? previous->idToken : std::nullopt);
    // With 300 seconds, isExpired() turns true after 240, because of its one-minute margin. The
    // same 300 seconds are assumed when the server gives no duration.
    if (const std::optional<qint64> seconds = json::optInt(answer, "expires_in"))
        session.expiresAt = Clock::nowUtc().addSecs(*seconds);
    else
        session.expiresAt = Clock::nowUtc().addSecs(300);
    return session;
}

// Exchanges the refresh token for a new session. RefreshRefused means that this session cannot be
// renewed; timeouts and network failures leave with their own types, so the caller can keep the
// session and try later.
QCoro::Task<AuthSession> DesktopKeycloakAuthService::refresh(AuthSession session)
{
    if (!session.canRefresh())
        throw RefreshRefused(QStringLiteral("Refresh token TiskrelID manquant."));
    bool refused = false;
    try {
        const Json document = co_await _discoverClient();
        url::Query fields;
        fields.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
        fields.append({QStringLiteral("refresh_token"), *session.refreshToken});
        fields.append({QStringLiteral("client_id"), _clientId});
        // No control starts it: a request's renewal after a 401, or the
        // session's at start; the job is held for that request alone.
        Json answer;
        {
            const BackgroundWrite job("session TiskrelID renouvelée (jeton de rafraîchissement)");
            QCoro::Task<Json> renewing = tokenRequest(_http, job.handle(), endpoint(document, "token_endpoint"), fields);
            answer = co_await std::move(renewing);
        }
        const Json& idValue = json::at(answer, "id_token");
        // A renewal may come without an ID token, in which case the known user is kept. One that
        // is sent must be valid and name the same user, or the session would change hands
        // unnoticed.
        if (idValue.is_string() && !idValue.get<std::string>().empty()) {
            const Json claims = co_await _validate(document, json::qstr(idValue.get<std::string>()));
            if (json::text(claims, "sub") != session.user.keycloakId)
                throw RefreshRefused(QStringLiteral("Identité TiskrelID différente au rafraîchissement."));
        }
        co_return _session(answer, session);
    } catch (const OpenIdProtocolError& error) {
        // Only the verdict is kept here; both outcomes are thrown after the block, each as its own
        // type.
        refused = error.isRefusal();
    }
    if (refused)
        throw RefreshRefused(QStringLiteral("Rafraîchissement TiskrelID impossible."));
    // The server failed without refusing: the session stays, and the user is
    // told to try again rather than that the renewal is over.
    throw authError("TiskrelID ne répond pas, réessaie.");
}

// Ends the session at the identity server through the browser. Without an ID token there is
// nothing to name that session with, so it returns at once and opens no page.
QCoro::Task<void> DesktopKeycloakAuthService::signOut(std::optional<AuthSession> session)
{
    if (!session || session->idToken.value_or(QString()).isEmpty())
        co_return;
    const Json document = co_await _discoverClient();
    // The discovery accepts a document without this endpoint, since signing in does not need it,
    // so its presence and its HTTPS are checked here.
    if (!json::has(document, "end_session_endpoint") || json::text(document, "end_session_endpoint").isEmpty())
        throw authError("Déconnexion TiskrelID indisponible.");
    const QUrl endSession = endpoint(document, "end_session_endpoint");
    if (!isHttps(endSession))
        throw authError("La déconnexion TiskrelID doit utiliser HTTPS.");
    const QString state = _random();
    const QString clientId = _clientId;
    const QString idToken = *session->idToken;
    UrlBuilder buildUrl = [endSession, clientId, idToken, state](const QUrl& redirectInUse) {
        url::Query query;
        query.append({QStringLiteral("client_id"), clientId});
        // Tells the server which session to end.
        query.append({QStringLiteral("id_token_hint"), idToken});
        query.append({QStringLiteral("post_logout_redirect_uri"), redirectInUse.toString(QUrl::FullyEncoded)});
        query.append({QStringLiteral("state"), state});
        return withQuery(endSession, query);
    };
    try {
        // The redirect's parameters are not used: coming back is enough. A timeout or a listener
        // failure still reaches the caller.
        co_await _browserRoundTrip(buildUrl);
    } catch (const BrowserExchangeCancelled&) {
        // The user stopped waiting: signed out here all the same.
    }
}

// Does nothing outside a round trip, when _listener is null. During one, the waiting coroutine
// finds the listener cancelled and ends with BrowserExchangeCancelled.
void DesktopKeycloakAuthService::cancelBrowserExchange()
{
    if (_listener)
        _listener->cancel();
}

void DesktopKeycloakAuthService::_setBusy(bool busy)
{
    // Set before the observer is called, so an observer that reads the state sees the new value.
    _busy = busy;
    if (_observer)
        _observer();
}

// Opens the browser and waits for the launch for a limited time. Returns what the launcher
// answered, and throws when the user cancels or the limit passes.
QCoro::Task<bool> DesktopKeycloakAuthService::_launchBrowser(QUrl url, QPointer<LoopbackListener> listener)
{
    const SharedTask<bool> launch(UrlLauncher::open(url));
    // A launch that has already ended sends no signal to wait for. Otherwise the wait is on the
    // listener's signal, with the relay running beside it, so a launch that never ends cannot hold
    // the exchange beyond the limit.
    if (!launch.isDone()) {
        (void)relayLaunchEnd(launch, listener);
        co_await qCoro(listener.data(), &LoopbackListener::launchEnded, kBrowserLaunchLimit.value());
    }
    // Tested before the timeout, so that a user who cancels during a slow launch is not told that
    // it took too long.
    if (!listener || listener->isCancelled())
        throw BrowserExchangeCancelled();
    if (!launch.isDone())
        throw TimeoutException(QStringLiteral("launch"));
    // The task is done at this point, so this gives its result at once or rethrows its failure.
    co_return co_await launch;
}

QCoro::Task<DesktopKeycloakAuthService::RoundTrip> DesktopKeycloakAuthService::_browserRoundTrip(UrlBuilder buildUrl)
{
    // Refused before anything is touched: a second exchange would replace _listener and leave the
    // first one impossible to cancel.
    if (_busy)
        throw authError("Une connexion TiskrelID est déjà en cours.");
    if (!redirectIsLoopback(_redirectUri))
        throw authError("Le retour desktop doit utiliser http://127.0.0.1:port/chemin.");
    // Lives in the coroutine's frame, so it outlasts the waits below; _listener points to it and
    // must be cleared before the frame ends.
    LoopbackListener listener;
    _listener = &listener;
    _setBusy(true);
    std::optional<RoundTrip> result;
    std::exception_ptr failure;
    try {
        // Listening comes first: the address given to the server needs the port, and the browser
        // may come back as soon as it is opened.
        if (!listener.listen(quint16(_redirectUri.port())))
            throw ListenerError(QStringLiteral("listen"));
        QUrl redirectInUse = _redirectUri;
        redirectInUse.setPort(listener.port());
        const QUrl url = buildUrl(redirectInUse);
        const QUrlQuery query(url);
        // Read back from the finished URL, so the same code serves sign-in and sign-out, whose
        // builders each make their own state.
        const std::optional<QString> state = query.hasQueryItem(QStringLiteral("state"))
            ? std::optional<QString>(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded))
            : std::nullopt;
        // Set before the browser opens, so the listener knows the path and state to expect when
        // the redirect arrives.
        listener.expect(_redirectUri.path(QUrl::FullyDecoded), state);

        const QPointer<LoopbackListener> waiting(&listener);
        const bool launched = co_await _launchBrowser(url, waiting);
        if (!launched)
            throw authError("Impossible d’ouvrir le navigateur pour TiskrelID.");
        // The redirect can arrive while the launch is still being awaited. Its signal has then
        // already passed, and waiting for it would last until the limit.
        if (!listener.isDone()) {
            const auto signalled = co_await qCoro(&listener, &LoopbackListener::finished, kRedirectWaitLimit.value());
            // An empty result means that the limit passed; isDone() is asked once more in case the
            // listener ended at the same moment.
            if (!signalled && !listener.isDone())
                throw TimeoutException(QStringLiteral("wait"));
        }
        // Cancellation and error are ruled out before the result is read, as only a redirect that
        // was received provides one.
        if (listener.isCancelled())
            throw BrowserExchangeCancelled();
        if (listener.error())
            throw ListenerError(*listener.error());
        result = RoundTrip{*listener.result(), redirectInUse};
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike. The port is released and _listener cleared before the
    // observer hears that the service is free, so it can start a new exchange at once.
    listener.close();
    _listener = nullptr;
    _setBusy(false);
    if (failure) {
        // Timeouts and listener failures carry only internal words such as "wait" or "listen", so
        // they get a message for the user here. Other failures leave unchanged, which lets
        // signOut() recognise a cancellation.
        try {
            std::rethrow_exception(failure);
        } catch (const TimeoutException&) {
            throw authError("Délai TiskrelID dépassé. Relancez la connexion.");
        } catch (const ListenerError&) {
            throw authError("Retour local TiskrelID indisponible. Vérifiez que le port est libre.");
        }
    }
    co_return std::move(*result);
}
