/*
 * Answers sign-in, refresh and sign-out from a script object that the test and the service share.
 * Each of the three calls counts itself, waits for a delay, and then reads its outcome, so a test
 * may still change the answer while the call is under way. A missing result turns into an
 * exception with the scripted text. The helper at the end builds a session for one fixed user.
 */
#pragma once

#include "core/auth/keycloak_auth_service.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"

#include <chrono>
#include <memory>

// The identity server's answers, scripted for session tests.
struct AuthScript {
    std::optional<AuthSession> signInResult;
    QString signInFailure = QStringLiteral("Connexion TiskrelID impossible.");
    std::optional<AuthSession> refreshResult;
    QString refreshFailure = QStringLiteral("Rafraîchissement TiskrelID impossible.");
    // The identity server cannot be reached instead of refusing.
    bool refreshUnreachable = false;
    std::chrono::milliseconds refreshDelay{0};
    // Empty means that the sign-out succeeds.
    QString signOutFailure;
    std::chrono::milliseconds signOutDelay{1};
    int signIns = 0;
    int refreshes = 0;
    int signOuts = 0;
};

class ScriptedAuth : public KeycloakAuthService {
public:
    explicit ScriptedAuth(std::shared_ptr<AuthScript> script) : _script(std::move(script)) {}

    QCoro::Task<AuthSession> signIn() override
    {
        // The coroutine keeps its own reference: after the wait it reads the script without
        // touching this object, which may be gone by then.
        std::shared_ptr<AuthScript> script = _script;
        ++script->signIns;
        co_await delay(std::chrono::milliseconds(1));
        if (!script->signInResult)
            throw AuthException(script->signInFailure);
        co_return AuthSession(*script->signInResult);
    }
    QCoro::Task<AuthSession> refresh(AuthSession) override
    {
        std::shared_ptr<AuthScript> script = _script;
        ++script->refreshes;
        co_await delay(script->refreshDelay);
        // A set refreshResult wins over refreshUnreachable. Without a result, the flag chooses
        // between a network failure and a refusal.
        if (!script->refreshResult && script->refreshUnreachable)
            throw NetworkException(QStringLiteral("TiskrelID injoignable. Vérifie ta connexion puis réessaie."));
        if (!script->refreshResult)
            throw RefreshRefused(script->refreshFailure);
        co_return AuthSession(*script->refreshResult);
    }
    QCoro::Task<void> signOut(std::optional<AuthSession>) override
    {
        std::shared_ptr<AuthScript> script = _script;
        ++script->signOuts;
        co_await delay(script->signOutDelay);
        if (!script->signOutFailure.isEmpty())
            throw AuthException(script->signOutFailure);
    }

private:
    std::shared_ptr<AuthScript> _script;
};

// Passing std::nullopt as refreshToken gives a session that has none, since the default is a
// present token.
inline AuthSession sessionWith(const QString& accessToken, std::optional<QDateTime> expiresAt,
                               std::optional<QString> refreshToken = QStringLiteral("refresh"))
{
    AuthSession session;
    session.accessToken = accessToken;
    session.refreshToken = refreshToken;
    session.idToken = QStringLiteral("id");
    session.expiresAt = expiresAt;
    session.user.keycloakId = QStringLiteral("k1");
    session.user.login = QStringLiteral("marie");
    session.user.nom = QStringLiteral("Dupont");
    session.user.prenom = QStringLiteral("Marie");
    return session;
}
