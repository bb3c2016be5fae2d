/*
 * Takes the user's session through restore, sign-in, token renewal and sign-out, keeping the copy
 * in memory in step with the stored one. A new or renewed token set is written to the store before
 * _apply() makes it current, and listeners are told through _notify(). Requests get their token
 * from validAccessToken(), which lets callers share one running refresh; _refreshSession() then
 * checks that the session it started from is still the current one before it stores or applies the
 * result. Failures are often held in exception pointers or flags, because co_await cannot stand
 * inside a catch handler.
 */
#include "core/session/app_session.h"

#include "core/utils/exceptions.h"

namespace {

QString absentMessage() { return QStringLiteral("Session TiskrelID absente. Reconnecte-toi."); }
QString expiredMessage() { return QStringLiteral("Session TiskrelID expirée. Reconnecte-toi."); }

} // namespace

AppSession::AppSession() : _auth(std::make_unique<KeycloakAuthService>()), _store(std::make_unique<SecureAuthStore>())
{
    _auth->setBrowserExchangeObserver([this] { _notify(); });
}

AppSession& AppSession::instance()
{
    // Never deleted, so no destructor runs at exit and the this captured by the browser observer
    // stays valid.
    static AppSession* session = new AppSession();
    return *session;
}

// Writes nothing to the store: callers have stored the session already or have just read it from
// there. The active company is left as it is.
void AppSession::_apply(const AuthSession& session)
{
    _session = session;
    _user = ConnectedUser{session.user.login, session.user.nom, session.user.prenom};
    _notify();
}

// Leaves the notification to the callers, so that initialize() and signOut() can settle their
// flags first and listeners see one consistent state.
void AppSession::_forget()
{
    _session.reset();
    _user.reset();
    _activeCompanySlug.reset();
}

QCoro::Task<void> AppSession::_removeStored()
{
    // Both removals are tried; the first failure passes.
    std::exception_ptr failure;
    try {
        co_await _store->clear();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await _store->deleteValue();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> AppSession::initialize()
{
    if (_isReady)
        co_return;
    _isBusy = true;
    _notify();

    bool failed = false;
    try {
        const StoredAuth held = co_await _store->read();
        std::optional<AuthSession> stored = held.session;
        _activeCompanySlug = co_await _store->readCompany();
        // Only a refusal ends the session: offline, or with the identity
        // server down, the expired session stays and its first request
        // tries the refresh again.
        bool renewLater = false;
        if (stored && stored->isExpired() && stored->canRefresh()) {
            std::optional<AuthSession> renewed;
            std::exception_ptr refreshFailure;
            try {
                renewed = co_await _auth->refresh(*stored);
            } catch (...) {
                refreshFailure = std::current_exception();
            }
            // A refusal goes to the outer catch, as does a failed write of the renewed tokens
            // below; both end with the stored data removed.
            if (isRefreshRefusal(refreshFailure))
                std::rethrow_exception(refreshFailure);
            if (renewed) {
                co_await _store->write(*renewed);
                stored = renewed;
            } else {
                renewLater = true;
            }
        }
        // An expired session that cannot be refreshed is removed here: no renewal was tried, so
        // renewLater is still false.
        if (stored && (!stored->isExpired() || renewLater))
            _apply(*stored);
        else if (held.present)
            // Only what is there is removed: with nothing stored, the
            // sign-in page waits for no keyring call.
            co_await _store->clear();
    } catch (...) {
        failed = true;
    }

    if (failed) {
        _forget();
        std::exception_ptr removal;
        try {
            co_await _removeStored();
        } catch (...) {
            removal = std::current_exception();
        }
        // Even when the removal fails, the state becomes ready and signed out before the failure
        // passes; otherwise the busy flag would stay set.
        if (removal) {
            _isReady = true;
            _isBusy = false;
            _notify();
            std::rethrow_exception(removal);
        }
    }
    _isReady = true;
    _isBusy = false;
    _notify();
}

// A failure does not leave as an exception: it becomes _lastError and the result false. If the
// tokens cannot be stored, _apply() is skipped and the sign-in counts as failed.
QCoro::Task<bool> AppSession::signIn()
{
    _isBusy = true;
    _lastError.reset();
    _signOutFailure.reset();
    _notify();

    std::optional<QString> failure;
    try {
        AuthSession session = co_await _auth->signIn();
        co_await _store->write(session);
        _apply(session);
    } catch (const std::exception& error) {
        failure = errorText(error);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    _lastError = failure;
    _isBusy = false;
    _notify();
    co_return !failure;
}

QCoro::Task<void> AppSession::signOut()
{
    // Copied, because _session can change while the service call is awaited.
    const std::optional<AuthSession> current = _session;
    _isBusy = true;
    // A refresh that ends while this runs must neither store nor apply its tokens.
    _signingOut = true;
    _notify();

    std::exception_ptr failure;
    try {
        co_await _auth->signOut(current);
    } catch (...) {
        failure = std::current_exception();
    }
    std::exception_ptr storage;
    try {
        co_await _removeStored();
    } catch (...) {
        storage = std::current_exception();
    }
    _forget();
    _signingOut = false;
    _lastError.reset();
    // The identity server's failure goes before the storage one, both in the kept text and in the
    // rethrow below.
    if (failure || storage)
        _signOutFailure = errorText(failure ? failure : storage);
    _isBusy = false;
    _notify();
    if (failure)
        std::rethrow_exception(failure);
    if (storage)
        std::rethrow_exception(storage);
}

QCoro::Task<QString> AppSession::validAccessToken(bool forceRefresh, std::optional<QString> rejectedToken)
{
    if (!_session)
        throw StateError(absentMessage());
    // Another request may have renewed the token already. If two requests sent with T1 are both
    // refused and the first one obtains T2, the second arrives with T1 as rejectedToken and gets
    // T2 without a second refresh.
    if (forceRefresh && rejectedToken && _session->accessToken != *rejectedToken)
        co_return QString(_session->accessToken);
    if (!forceRefresh && !_session->isExpired())
        co_return QString(_session->accessToken);
    if (!_session->refreshToken.value_or(QString()).isEmpty()) {
        // A caller that arrives during a refresh, forced or not, waits for that one and shares its
        // result or its failure.
        if (_refreshUnderWay) {
            const SharedTask<AuthSession> running = *_refreshUnderWay;
            const AuthSession renewed = co_await running;
            co_return renewed.accessToken;
        }
        const SharedTask<AuthSession> refresh(_refreshSession(*_session));
        // A refresh that ended without suspending leaves nothing to wait for, so it is not
        // recorded.
        if (!refresh.isDone())
            _refreshUnderWay = refresh;
        std::optional<AuthSession> renewed;
        std::exception_ptr failure;
        try {
            renewed = co_await refresh;
        } catch (...) {
            failure = std::current_exception();
        }
        // Emptied before the failure is rethrown, so that the next call starts a new refresh
        // instead of awaiting a finished one. The comparison spares a different refresh recorded
        // in the meantime.
        if (_refreshUnderWay && *_refreshUnderWay == refresh)
            _refreshUnderWay.reset();
        if (failure)
            std::rethrow_exception(failure);
        co_return renewed->accessToken;
    }
    throw StateError(expiredMessage());
}

QCoro::Task<AuthSession> AppSession::_refreshSession(AuthSession session)
{
    // Taken before the wait and compared after it: a different value means the state was reset, so
    // the result goes back to the caller without touching session or store.
    const quint64 generation = _generation;
    std::optional<AuthSession> renewed;
    std::exception_ptr failure;
    try {
        renewed = co_await _auth->refresh(session);
    } catch (...) {
        failure = std::current_exception();
    }
    if (generation != _generation) {
        if (failure)
            std::rethrow_exception(failure);
        co_return *renewed;
    }
    // A sign-out (or another sign-in) while the refresh ran wins over it.
    const bool current = !_signingOut && _session && _session->accessToken == session.accessToken
        && _session->refreshToken == session.refreshToken;
    // With another session in place, its tokens are returned and the outcome of this refresh, even
    // a failure, is dropped.
    if (!current) {
        if (!_session || _signingOut)
            throw StateError(absentMessage());
        co_return AuthSession(*_session);
    }
    // A network or server failure keeps the session: the caller reports it
    // and the next request tries again.
    if (failure && !isRefreshRefusal(failure))
        std::rethrow_exception(failure);
    if (!failure) {
        try {
            co_await _store->write(*renewed);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Reached on a refusal or when the renewed tokens could not be stored. Both sign the user out,
    // and a failure of clear() is swallowed so that the caller gets the original cause.
    if (failure) {
        try {
            co_await clear();
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    _apply(*renewed);
    co_return *renewed;
}

QCoro::Task<void> AppSession::clear()
{
    // Memory first: a storage failure still signs the user out here.
    _forget();
    _notify();
    co_await _removeStored();
}

QCoro::Task<void> AppSession::selectCompany(QString slug)
{
    const QString trimmed = slug.trimmed();
    // The choice holds in memory even if storing it fails: listeners are notified first, then the
    // failure passes. " acme " is kept as "acme"; a blank slug means no company and removes the
    // stored one.
    _activeCompanySlug = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    std::exception_ptr failure;
    try {
        if (trimmed.isEmpty())
            co_await _store->deleteValue();
        else
            co_await _store->writeCompany(trimmed);
    } catch (...) {
        failure = std::current_exception();
    }
    _notify();
    if (failure)
        std::rethrow_exception(failure);
}
