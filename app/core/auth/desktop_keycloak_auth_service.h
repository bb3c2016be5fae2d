#pragma once

#include "core/auth/auth_session.h"
#include "core/http/plain_http_client.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class LoopbackListener;

// Sign-in at the identity server with the authorization-code flow and PKCE,
// through the system browser and a one-shot listener on 127.0.0.1; token
// renewal; sign-out through the end-session endpoint.
class DesktopKeycloakAuthService {
public:
    DesktopKeycloakAuthService();
    ~DesktopKeycloakAuthService();

    QCoro::Task<AuthSession> signIn();
    QCoro::Task<AuthSession> refresh(AuthSession session);
    QCoro::Task<void> signOut(std::optional<AuthSession> session);

    // The browser step of a sign-in or sign-out: whether one is waiting, and
    // a way to stop it at once (its listener closes; a sign-in then fails
    // with "Connexion TiskrelID annulée.", a sign-out ends quietly). The
    // observer is told when an exchange starts and when it ends.
    bool isBrowserExchangeUnderWay() const { return _busy; }
    void cancelBrowserExchange();
    void setBrowserExchangeObserver(std::function<void()> observer) { _observer = std::move(observer); }

    // Time limits (tests shorten them).
    static inline Tunable kDiscoveryLimit{std::chrono::seconds(30)};
    static inline Tunable kTokenLimit{std::chrono::seconds(180)};
    static inline Tunable kValidationLimit{std::chrono::seconds(30)};
    static inline Tunable kBrowserLaunchLimit{std::chrono::seconds(180)};
    static inline Tunable kRedirectWaitLimit{std::chrono::seconds(180)};

    // 32 secure random bytes in base64url without padding (43 characters).
    static QString _random();
    // count characters from 0-9, a-z, A-Z drawn with a secure generator.
    static QString _randomChars(int count);
    // SHA-256 of the verifier in base64url without padding.
    static QString _codeChallenge(const QString& verifier);

private:
    using UrlBuilder = std::function<QUrl(const QUrl& redirectInUse)>;
    struct RoundTrip {
        QMap<QString, QString> parameters;
        QUrl redirectInUse;
    };

    QCoro::Task<Json> _discoverClient();
    QCoro::Task<AuthSession> _signIn(QStringList scopes);
    QCoro::Task<RoundTrip> _browserRoundTrip(UrlBuilder buildUrl);
    // Ends early when the exchange is cancelled.
    QCoro::Task<bool> _launchBrowser(QUrl url, QPointer<LoopbackListener> listener);
    void _setBusy(bool busy);
    QCoro::Task<Json> _validate(Json discovery, QString idToken);
    AuthSession _session(const Json& answer, const std::optional<AuthSession>& previous) const;

    // Every request to the identity server; its manager ends with the
    // program's network (network_exit), while the application still stands.
    PlainHttpClient _http;
    QString _clientId;
    QUrl _redirectUri;
    bool _busy = false;
    QPointer<LoopbackListener> _listener;
    std::function<void()> _observer;
};
