#pragma once

#include "core/auth/auth_session.h"
#include "core/utils/exceptions.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class DesktopKeycloakAuthService;

// The identity server refused to renew the session (an error answer of its
// token endpoint, a renewed identity of another user, no refresh token):
// the session is over. Any other failure of a refresh (network, time-out,
// server error) leaves it to be tried again.
class RefreshRefused : public AuthException {
public:
    using AuthException::AuthException;
};

// True when failure is a RefreshRefused.
bool isRefreshRefusal(std::exception_ptr failure);

// The sign-in service the session calls: every call goes to one desktop
// service, made on first use. Virtual so that tests can script the
// identity server's answers.
class KeycloakAuthService {
public:
    KeycloakAuthService();
    virtual ~KeycloakAuthService();

    virtual QCoro::Task<AuthSession> signIn();
    virtual QCoro::Task<AuthSession> refresh(AuthSession session);
    virtual QCoro::Task<void> signOut(std::optional<AuthSession> session);

    // The browser step of a sign-in or sign-out: whether one is waiting, and
    // a way to stop it (a sign-in then fails as cancelled, a sign-out ends).
    virtual bool isBrowserExchangeUnderWay() const;
    virtual void cancelBrowserExchange();
    // Told when a browser exchange starts or ends.
    void setBrowserExchangeObserver(std::function<void()> observer);

private:
    DesktopKeycloakAuthService& _desktop();
    std::unique_ptr<DesktopKeycloakAuthService> _service;
    std::function<void()> _observer;
};
