#pragma once

#include "core/auth/auth_session.h"
#include "core/auth/keycloak_auth_service.h"
#include "core/auth/secure_auth_store.h"
#include "core/utils/async.h"

#include <QObject>

#include <memory>
#include <optional>
#include <utility>

// The process-wide state of the signed-in user: token set, user shown on
// screens, active company, ready and busy flags, last sign-in error. Hands
// out valid access tokens with at most one refresh under way at a time.
class AppSession : public QObject {
    Q_OBJECT
public:
    static AppSession& instance();

    const std::optional<ConnectedUser>& user() const { return _user; }
    const std::optional<AuthSession>& session() const { return _session; }
    bool isReady() const { return _isReady; }
    bool isBusy() const { return _isBusy; }
    const std::optional<QString>& lastError() const { return _lastError; }
    const std::optional<QString>& activeCompanySlug() const { return _activeCompanySlug; }

    // Restores the stored session and company; once.
    QCoro::Task<void> initialize();
    QCoro::Task<bool> signIn();
    // Signs out locally in every case; then passes the identity server's failure.
    QCoro::Task<void> signOut();
    // The text of the last sign-out's failure, handed out once: the page that
    // asked for the sign-out is gone by then, the sign-in page shows it.
    std::optional<QString> takeSignOutFailure() { return std::exchange(_signOutFailure, std::nullopt); }
    // rejectedToken: the access token a server has just refused.
    QCoro::Task<QString> validAccessToken(bool forceRefresh = false, std::optional<QString> rejectedToken = std::nullopt);
    QCoro::Task<void> clear();
    QCoro::Task<void> selectCompany(QString slug);

    // A sign-in or sign-out waiting on the browser, and a way to stop it:
    // the sign-in then fails as cancelled, the sign-out ends signed out.
    bool isWaitingForBrowser() const { return _auth->isBrowserExchangeUnderWay(); }
    void cancelBrowserExchange() { _auth->cancelBrowserExchange(); }

    // Test hooks, defined in the test kit only, never in the program.
    // Back to the state of a fresh process (not ready, signed out, nothing
    // under way) with the given services (the real ones when null). A
    // refresh still running from before is dropped when it ends.
    void resetForTesting(std::unique_ptr<KeycloakAuthService> auth = nullptr,
                         std::unique_ptr<SecureAuthStore> store = nullptr);
    // Signed in and ready with session, without storage.
    void setSignedInForTesting(AuthSession session, std::optional<QString> companySlug);
    KeycloakAuthService& authServiceForTesting();

signals:
    void changed();

private:
    AppSession();

    void _apply(const AuthSession& session);
    QCoro::Task<AuthSession> _refreshSession(AuthSession session);
    QCoro::Task<void> _removeStored();
    void _forget();
    void _notify() { emit changed(); }

    std::optional<ConnectedUser> _user;
    std::optional<AuthSession> _session;
    bool _isReady = false;
    bool _isBusy = false;
    bool _signingOut = false;
    std::optional<QString> _lastError;
    std::optional<QString> _signOutFailure;
    std::optional<QString> _activeCompanySlug;
    std::optional<SharedTask<AuthSession>> _refreshUnderWay;
    quint64 _generation = 0; // bumped by resetForTesting

    std::unique_ptr<KeycloakAuthService> _auth;
    std::unique_ptr<SecureAuthStore> _store;
    std::vector<std::unique_ptr<KeycloakAuthService>> _retired;
    std::vector<std::unique_ptr<SecureAuthStore>> _retiredStores;
};
