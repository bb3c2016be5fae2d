// The test hooks of the core library. They live here, in the test kit,
// so that the program never carries a way to fix the clock or to sign in
// without the identity server. Each library's hooks have a file of their own,
// kept out of the batches, so a test links only those it calls.
#include "core/session/app_session.h"
#include "core/utils/clock.h"

void Clock::setForTesting(std::optional<QDateTime> now) { _fixed() = now ? std::optional(now->toUTC()) : std::nullopt; }

void Clock::advanceForTesting(std::chrono::milliseconds by)
{
    if (_fixed())
        _fixed() = _fixed()->addMSecs(by.count());
}

void AppSession::resetForTesting(std::unique_ptr<KeycloakAuthService> auth, std::unique_ptr<SecureAuthStore> store)
{
    ++_generation;
    _forget();
    _isReady = false;
    _isBusy = false;
    _lastError.reset();
    _signOutFailure.reset();
    _signingOut = false;
    _refreshUnderWay.reset();
    // Operations still running may use the old services: they are kept.
    _retired.push_back(std::move(_auth));
    _retiredStores.push_back(std::move(_store));
    _auth = auth ? std::move(auth) : std::make_unique<KeycloakAuthService>();
    _auth->setBrowserExchangeObserver([this] { _notify(); });
    _store = store ? std::move(store) : std::make_unique<SecureAuthStore>();
    _notify();
}

void AppSession::setSignedInForTesting(AuthSession session, std::optional<QString> companySlug)
{
    _activeCompanySlug = companySlug;
    _isReady = true;
    _isBusy = false;
    _apply(session);
}

KeycloakAuthService& AppSession::authServiceForTesting() { return *_auth; }
