/*
 * Forwards sign-in, refresh and sign-out to one desktop service, built by the first of those calls
 * and kept as long as this object. The browser-exchange calls never build it: without a service,
 * no exchange is under way and there is none to cancel. The observer is also held here, so it can
 * be set before or after the service exists.
 */
#include "core/auth/keycloak_auth_service.h"

#include "core/auth/desktop_keycloak_auth_service.h"

bool isRefreshRefusal(std::exception_ptr failure)
{
    if (!failure)
        return false;
    // An exception_ptr shows its type only by being thrown again. Classes derived from
    // RefreshRefused count as well.
    try {
        std::rethrow_exception(failure);
    } catch (const RefreshRefused&) {
        return true;
    } catch (...) {
    }
    return false;
}

KeycloakAuthService::KeycloakAuthService() = default;
KeycloakAuthService::~KeycloakAuthService() = default;

DesktopKeycloakAuthService& KeycloakAuthService::_desktop()
{
    if (!_service) {
        _service = std::make_unique<DesktopKeycloakAuthService>();
        _service->setBrowserExchangeObserver(_observer);
    }
    return *_service;
}

bool KeycloakAuthService::isBrowserExchangeUnderWay() const { return _service && _service->isBrowserExchangeUnderWay(); }

void KeycloakAuthService::cancelBrowserExchange()
{
    if (_service)
        _service->cancelBrowserExchange();
}

void KeycloakAuthService::setBrowserExchangeObserver(std::function<void()> observer)
{
    _observer = std::move(observer);
    if (_service)
        _service->setBrowserExchangeObserver(_observer);
}

QCoro::Task<AuthSession> KeycloakAuthService::signIn() { return _desktop().signIn(); }

QCoro::Task<AuthSession> KeycloakAuthService::refresh(AuthSession session) { return _desktop().refresh(std::move(session)); }

QCoro::Task<void> KeycloakAuthService::signOut(std::optional<AuthSession> session) { return _desktop().signOut(std::move(session)); }
