#pragma once

#include "core/auth/auth_session.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class DesktopKeycloakAuthService;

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

private:
    DesktopKeycloakAuthService& _desktop();
    std::unique_ptr<DesktopKeycloakAuthService> _service;
};
