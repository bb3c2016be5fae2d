/*
 * Stands a scripted identity server and an in-memory store behind the one AppSession, so that a
 * test decides how each refresh ends. TestSession and both fakes share one Script: the test queues
 * answers into it, the auth service takes them out, and the store keeps its session and company
 * there. The fakes must go in before the sign-in, because resetForTesting marks the session as not
 * ready again.
 */
#include "support/test_session.h"

#include "core/auth/keycloak_auth_service.h"
#include "core/auth/secure_auth_store.h"
#include "core/session/app_session.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"

#include <deque>

struct TestSession::Script {
    struct Outcome {
        std::optional<QString> token;
        QString failure;
        std::chrono::milliseconds delay{};
    };
    std::deque<Outcome> outcomes;
    int refreshes = 0;
    AuthSession signedIn;
    std::optional<AuthSession> stored;
    std::optional<QString> company;
};

namespace {

class ScriptedAuthService : public KeycloakAuthService {
public:
    explicit ScriptedAuthService(std::shared_ptr<TestSession::Script> script) : _script(std::move(script)) {}

    QCoro::Task<AuthSession> signIn() override
    {
        std::shared_ptr<TestSession::Script> script = _script;
        co_return AuthSession(script->signedIn);
    }

    QCoro::Task<AuthSession> refresh(AuthSession session) override
    {
        // The coroutine's own pointer keeps the script alive through the delay below, without
        // reaching it through this.
        std::shared_ptr<TestSession::Script> script = _script;
        // Counted before the outcome is known, so refused refreshes count too. After two scripted
        // answers, a third refresh without one gives "refreshed-token-3".
        const int number = ++script->refreshes;
        TestSession::Script::Outcome outcome;
        if (script->outcomes.empty()) {
            outcome.token = QStringLiteral("refreshed-token-%1").arg(number);
        } else {
            // Taken off the queue before any delay, so refreshes that overlap get their answers in
            // the order they were asked.
            outcome = script->outcomes.front();
            script->outcomes.pop_front();
        }
        if (outcome.delay.count() > 0)
            co_await delay(outcome.delay);
        // No token means a refusal; it is thrown after the delay, so a refusal can come late as
        // well.
        if (!outcome.token)
            throw RefreshRefused(outcome.failure);
        AuthSession renewed = session;
        renewed.accessToken = *outcome.token;
        // The copy would otherwise keep the old expiry, and a session renewed after expire() would
        // still count as expired.
        renewed.expiresAt.reset();
        co_return renewed;
    }

    QCoro::Task<void> signOut(std::optional<AuthSession>) override { co_return; }

private:
    std::shared_ptr<TestSession::Script> _script;
};

class MemoryAuthStore : public SecureAuthStore {
public:
    explicit MemoryAuthStore(std::shared_ptr<TestSession::Script> script) : _script(std::move(script)) {}

    QCoro::Task<StoredAuth> read() override { co_return StoredAuth{_script->stored, _script->stored.has_value()}; }
    QCoro::Task<void> write(AuthSession session) override
    {
        _script->stored = session;
        co_return;
    }
    QCoro::Task<void> clear() override
    {
        _script->stored.reset();
        co_return;
    }
    // Forgets the company alone; the stored session goes only through clear().
    QCoro::Task<void> deleteValue() override
    {
        _script->company.reset();
        co_return;
    }
    QCoro::Task<std::optional<QString>> readCompany() override { co_return std::optional<QString>(_script->company); }
    QCoro::Task<void> writeCompany(QString slug) override
    {
        _script->company = slug;
        co_return;
    }

private:
    std::shared_ptr<TestSession::Script> _script;
};

} // namespace

AuthenticatedUser TestSession::testUser()
{
    AuthenticatedUser user;
    user.keycloakId = QStringLiteral("test-user-id");
    user.login = QStringLiteral("test.user");
    user.email = QStringLiteral("test.user@example.test");
    user.nom = QStringLiteral("Test");
    user.prenom = QStringLiteral("Utilisateur");
    return user;
}

TestSession::TestSession(QString accessToken, std::optional<QString> company) : _script(std::make_shared<Script>())
{
    _initial.accessToken = accessToken;
    _initial.refreshToken = QStringLiteral("test-refresh-token");
    _initial.idToken = std::nullopt;
    _initial.user = testUser();
    _script->signedIn = _initial;
    _script->stored = _initial;
    _script->company = company;
    AppSession::instance().resetForTesting(std::make_unique<ScriptedAuthService>(_script), std::make_unique<MemoryAuthStore>(_script));
    AppSession::instance().setSignedInForTesting(_initial, company);
}

// Given no services, resetForTesting puts ordinary ones in place and sets the fakes aside; their
// shared pointers keep the script alive for a refresh still running.
TestSession::~TestSession() { AppSession::instance().resetForTesting(); }

void TestSession::nextRefreshGives(QString accessToken, std::chrono::milliseconds delay)
{
    _script->outcomes.push_back({accessToken, {}, delay});
}

void TestSession::nextRefreshFails(QString message, std::chrono::milliseconds delay)
{
    _script->outcomes.push_back({std::nullopt, message, delay});
}

int TestSession::refreshCount() const { return _script->refreshes; }

void TestSession::expire()
{
    AppSession& session = AppSession::instance();
    if (!session.session())
        return;
    // Starts from the current session, not the initial one, so a token already renewed stays; only
    // the expiry moves, to one hour ago. Without a session nothing happens.
    AuthSession expired = *session.session();
    expired.expiresAt = Clock::nowUtc().addSecs(-3600);
    session.setSignedInForTesting(expired, session.activeCompanySlug());
}
