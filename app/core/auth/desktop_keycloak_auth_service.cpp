#include "core/auth/desktop_keycloak_auth_service.h"

#include "core/config/app_config.h"
#include "core/utils/exceptions.h"

DesktopKeycloakAuthService::DesktopKeycloakAuthService()
    : _redirectUri(QUrl(AppConfig::keycloakDesktopRedirectUri()))
{
}

DesktopKeycloakAuthService::~DesktopKeycloakAuthService() = default;

QCoro::Task<AuthSession> DesktopKeycloakAuthService::signIn()
{
    throw AuthException(QStringLiteral("Connexion TiskrelID impossible."));
    co_return AuthSession{};
}

QCoro::Task<AuthSession> DesktopKeycloakAuthService::refresh(AuthSession session)
{
    if (!session.canRefresh())
        throw AuthException(QStringLiteral("Refresh token TiskrelID manquant."));
    throw AuthException(QStringLiteral("Rafraîchissement TiskrelID impossible."));
    co_return AuthSession{};
}

QCoro::Task<void> DesktopKeycloakAuthService::signOut(std::optional<AuthSession> session)
{
    co_return;
}
