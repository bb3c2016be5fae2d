#pragma once

#include "core/auth/auth_session.h"
#include "core/utils/clock.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

// Sign-in at the identity server with the authorization-code flow and PKCE,
// through the system browser and a one-shot listener on 127.0.0.1.
class DesktopKeycloakAuthService {
public:
    DesktopKeycloakAuthService();
    ~DesktopKeycloakAuthService();

    QCoro::Task<AuthSession> signIn();
    QCoro::Task<AuthSession> refresh(AuthSession session);
    QCoro::Task<void> signOut(std::optional<AuthSession> session);

    // Time limits (tests shorten them).
    static inline Tunable kDiscoveryLimit{std::chrono::seconds(30)};
    static inline Tunable kTokenLimit{std::chrono::seconds(180)};
    static inline Tunable kValidationLimit{std::chrono::seconds(30)};
    static inline Tunable kBrowserLaunchLimit{std::chrono::seconds(180)};
    static inline Tunable kRedirectWaitLimit{std::chrono::seconds(180)};

private:
    QUrl _redirectUri;
    bool _busy = false;
};
