/*
 * Follows the application session through start, sign-in, token refresh, company choice and
 * sign-out, with a scripted identity server and a fake key storage. AppSession is a single shared
 * instance, so each test resets it before and after. State lives in two places, in memory and in
 * storage, and most cases check that both agree afterwards. The central distinction is between a
 * refresh that is refused, which ends the session, and a server that cannot be reached, which
 * leaves it in place for another try.
 */
#include "core/auth/secure_auth_store.h"
#include "core/session/app_session.h"
#include "core/utils/clock.h"
#include "scripted_auth.h"
#include "support/fake_plugins.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The constants are converted once to QString, the type the fake storage uses for its keys.
const QString kSessionKey = QString::fromLatin1(SecureAuthStore::kSessionKey);
const QString kCompanyKey = QString::fromLatin1(SecureAuthStore::kCompanyKey);

// Awaits the task and returns the text of its exception. The fixed text for success lets a test
// compare either outcome as a string.
QString failureOf(QCoro::Task<void> task)
{
    try {
        kit::await(std::move(task));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("(no failure)");
}

// Does the same for a token request and discards the token, so it suits the cases where no token
// must be handed out.
QString tokenFailure(bool force, std::optional<QString> rejected)
{
    try {
        kit::await(AppSession::instance().validAccessToken(force, rejected));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("(no failure)");
}

class AppSessionTest : public ::testing::Test {
protected:
    // The script is shared with the fake server, not copied, so a test can change the next answer
    // after the session has been created.
    void SetUp() override { session().resetForTesting(std::make_unique<ScriptedAuth>(script)); }
    void TearDown() override { session().resetForTesting(); }

    static AppSession& session() { return AppSession::instance(); }
    // Writes straight to storage and leaves the session in memory untouched, as if an earlier run
    // had saved it. initialize() is what reads it back.
    void store(const AuthSession& stored) { plugins.storage.insert(kSessionKey, QString::fromUtf8(json::dump(stored.toJson()))); }
    // One hour either side of now is far enough that the time a test takes cannot turn a valid
    // token into an expired one.
    QDateTime later() const { return Clock::nowUtc().addSecs(3600); }
    QDateTime earlier() const { return Clock::nowUtc().addSecs(-3600); }

    FakePlugins plugins;
    std::shared_ptr<AuthScript> script = std::make_shared<AuthScript>();
};

} // namespace

TEST_F(AppSessionTest, InitializeWithNothingStoredIsReadyAndSignedOut)
{
    QList<std::pair<bool, bool>> states; // ready, busy at each notification
    // The connection is tied to this local object. It is declared after the list, so it is
    // destroyed first, and the reset in TearDown cannot call a lambda whose list is gone.
    QObject listening;
    QObject::connect(&session(), &AppSession::changed, &listening, [&] { states.append({session().isReady(), session().isBusy()}); });
    kit::await(session().initialize());
    EXPECT_EQ(states.first(), std::make_pair(false, true));
    EXPECT_EQ(states.last(), std::make_pair(true, false));
    EXPECT_FALSE(session().user().has_value());
    // Nothing to remove: the sign-in page waits for no keyring call.
    EXPECT_EQ(plugins.storageDeletes, QStringList());
    // Once only.
    kit::await(session().initialize());
    // Still two notifications, start and end of the first call: the second initialize() did no
    // work that listeners could see.
    EXPECT_EQ(states.size(), 2);
}

TEST_F(AppSessionTest, AnUnreadableStoredSessionIsRemovedAtStart)
{
    plugins.storage.insert(kSessionKey, QStringLiteral("pas du json"));
    plugins.storage.insert(kCompanyKey, QStringLiteral("acme"));
    kit::await(session().initialize());
    EXPECT_FALSE(session().user().has_value());
    // One deletion and no more: the unreadable session goes, while the company, which is stored
    // under its own key, stays.
    EXPECT_EQ(plugins.storageDeletes, QStringList{kSessionKey});
    EXPECT_EQ(plugins.storage.value(kCompanyKey), QStringLiteral("acme"));
}

TEST_F(AppSessionTest, InitializeRestoresTheSessionAndTheCompany)
{
    store(sessionWith(QStringLiteral("a"), later()));
    plugins.storage.insert(kCompanyKey, QStringLiteral("acme"));
    kit::await(session().initialize());
    EXPECT_EQ(session().user()->displayName(), QStringLiteral("Marie Dupont"));
    EXPECT_EQ(session().activeCompanySlug(), std::optional<QString>(QStringLiteral("acme")));
    // The token is valid for another hour, so start-up makes no call to the identity server.
    EXPECT_EQ(script->refreshes, 0);
}

TEST_F(AppSessionTest, InitializeRefreshesAnExpiredSession)
{
    store(sessionWith(QStringLiteral("old"), earlier()));
    script->refreshResult = sessionWith(QStringLiteral("new"), later());
    kit::await(session().initialize());
    // The refreshed session must replace the old one in memory and in storage. If only memory
    // changed, the next start would read the expired token again.
    EXPECT_EQ(session().session()->accessToken, QStringLiteral("new"));
    EXPECT_EQ(json::parse(plugins.storage.value(kSessionKey).toUtf8()).at("access_token"), "new");
}

TEST_F(AppSessionTest, AnExpiredSessionWithoutRefreshTokenRemovesOnlyTheSession)
{
    // Without a refresh token there is nothing to ask the server, hence zero refreshes. The
    // session is dropped locally and the company is kept, both in storage and in memory.
    store(sessionWith(QStringLiteral("old"), earlier(), std::nullopt));
    plugins.storage.insert(kCompanyKey, QStringLiteral("acme"));
    kit::await(session().initialize());
    EXPECT_FALSE(session().user().has_value());
    EXPECT_FALSE(plugins.storage.contains(kSessionKey));
    EXPECT_EQ(plugins.storage.value(kCompanyKey), QStringLiteral("acme"));
    EXPECT_EQ(session().activeCompanySlug(), std::optional<QString>(QStringLiteral("acme")));
    EXPECT_EQ(script->refreshes, 0);
}

TEST_F(AppSessionTest, ARefusedRefreshAtStartRemovesSessionAndCompany)
{
    store(sessionWith(QStringLiteral("old"), earlier()));
    plugins.storage.insert(kCompanyKey, QStringLiteral("acme"));
    // The script holds no refreshResult, so the server refuses the refresh. Unlike a session that
    // merely expired without a refresh token, a refusal also forgets the company.
    kit::await(session().initialize());
    EXPECT_TRUE(session().isReady());
    EXPECT_FALSE(session().user().has_value());
    EXPECT_FALSE(session().activeCompanySlug().has_value());
    EXPECT_TRUE(plugins.storage.isEmpty());
}

TEST_F(AppSessionTest, AnUnreachableIdentityServerAtStartKeepsTheSessionAndTheCompany)
{
    store(sessionWith(QStringLiteral("old"), earlier()));
    plugins.storage.insert(kCompanyKey, QStringLiteral("acme"));
    // An unreachable server says nothing about the validity of the session, so the user stays
    // signed in with the expired token instead of being sent to the sign-in page.
    script->refreshUnreachable = true;
    kit::await(session().initialize());
    ASSERT_TRUE(session().user().has_value());
    EXPECT_EQ(session().session()->accessToken, QStringLiteral("old"));
    EXPECT_EQ(session().activeCompanySlug(), std::optional<QString>(QStringLiteral("acme")));
    EXPECT_TRUE(plugins.storage.contains(kSessionKey));
    EXPECT_EQ(plugins.storage.value(kCompanyKey), QStringLiteral("acme"));

    // The first token asked for tries the refresh again.
    script->refreshResult = sessionWith(QStringLiteral("new"), later());
    EXPECT_EQ(kit::await(session().validAccessToken()), QStringLiteral("new"));
    // One attempt during initialize() and one for the token request: the failed attempt at start
    // does not block later ones.
    EXPECT_EQ(script->refreshes, 2);
}

TEST_F(AppSessionTest, AStorageThatFailsEndsInitializeReady)
{
    plugins.failStorage = true;
    // The error still reaches the caller, but the session must end ready and not busy, or an
    // interface waiting for either state would wait forever.
    EXPECT_NE(failureOf(session().initialize()), QStringLiteral("(no failure)"));
    EXPECT_TRUE(session().isReady());
    EXPECT_FALSE(session().isBusy());
}

TEST_F(AppSessionTest, AFailedSignInKeepsItsMessageUntilTheNextAttempt)
{
    kit::await(session().initialize());
    // Inserted after initialize(), so the company is in storage alone and the session in memory
    // does not know it. This shows whether signing in touches it.
    plugins.storage.insert(kCompanyKey, QStringLiteral("acme"));
    script->signInFailure = QStringLiteral("Connexion TiskrelID annulée.");
    // A failed sign-in returns false and leaves its text in lastError(); it does not throw, unlike
    // signOut() below.
    EXPECT_FALSE(kit::await(session().signIn()));
    EXPECT_EQ(session().lastError(), std::optional<QString>(QStringLiteral("Connexion TiskrelID annulée.")));
    EXPECT_FALSE(session().isBusy());
    EXPECT_FALSE(plugins.storage.contains(kSessionKey));

    script->signInResult = sessionWith(QStringLiteral("a"), later());
    // A QCoro task runs at once up to its first suspension. The busy flag and the cleared error
    // can therefore be checked before the task is awaited.
    auto attempt = session().signIn();
    EXPECT_TRUE(session().isBusy());
    EXPECT_FALSE(session().lastError().has_value());
    EXPECT_TRUE(kit::await(std::move(attempt)));
    EXPECT_EQ(session().user()->login, QStringLiteral("marie"));
    EXPECT_TRUE(plugins.storage.contains(kSessionKey));
    // The remembered company is left for the company gate.
    EXPECT_EQ(plugins.storage.value(kCompanyKey), QStringLiteral("acme"));
}

TEST_F(AppSessionTest, SignOutForgetsLocallyEvenWhenTheServerFails)
{
    script->signInResult = sessionWith(QStringLiteral("a"), later());
    kit::await(session().initialize());
    ASSERT_TRUE(kit::await(session().signIn()));
    kit::await(session().selectCompany(QStringLiteral("acme")));
    script->signOutFailure = QStringLiteral("Déconnexion TiskrelID indisponible.");
    // The server's failure is reported by an exception, yet the checks that follow find user,
    // company and storage cleared. The local part must not depend on the server's answer.
    EXPECT_EQ(failureOf(session().signOut()), QStringLiteral("Déconnexion TiskrelID indisponible."));
    EXPECT_FALSE(session().user().has_value());
    EXPECT_FALSE(session().activeCompanySlug().has_value());
    EXPECT_FALSE(session().isBusy());
    EXPECT_TRUE(plugins.storage.isEmpty());
}

TEST_F(AppSessionTest, ValidAccessTokenRules)
{
    // No session at all and an expired one that cannot be renewed give different texts; the second
    // case is at the end of this test.
    EXPECT_EQ(tokenFailure(false, std::nullopt), QStringLiteral("Session TiskrelID absente. Reconnecte-toi."));

    // No expiry: never refreshed unless a server rejects the token.
    session().setSignedInForTesting(sessionWith(QStringLiteral("a"), std::nullopt), std::nullopt);
    EXPECT_EQ(kit::await(session().validAccessToken()), QStringLiteral("a"));
    EXPECT_EQ(script->refreshes, 0);

    // A rejected token that was already replaced: the current one, no refresh.
    EXPECT_EQ(kit::await(session().validAccessToken(true, QStringLiteral("older"))), QStringLiteral("a"));
    EXPECT_EQ(script->refreshes, 0);

    // The rejected token "a" is now the current one, so this time the forced call has to refresh
    // and returns "b". Comparing the two tokens prevents a late rejection from renewing a session
    // that was just renewed.
    script->refreshResult = sessionWith(QStringLiteral("b"), later());
    EXPECT_EQ(kit::await(session().validAccessToken(true, QStringLiteral("a"))), QStringLiteral("b"));
    EXPECT_EQ(script->refreshes, 1);

    // Expired and without a refresh token: the request fails with the text for an expired session.
    session().setSignedInForTesting(sessionWith(QStringLiteral("c"), earlier(), std::nullopt), std::nullopt);
    EXPECT_EQ(tokenFailure(false, std::nullopt), QStringLiteral("Session TiskrelID expirée. Reconnecte-toi."));
}

TEST_F(AppSessionTest, ConcurrentCallersShareOneRefresh)
{
    session().setSignedInForTesting(sessionWith(QStringLiteral("old"), earlier()), std::nullopt);
    script->refreshResult = sessionWith(QStringLiteral("new"), later());
    // The delay keeps the first refresh open while the second caller arrives. Without it, the two
    // calls might simply run one after the other.
    script->refreshDelay = 50ms;
    auto first = session().validAccessToken();
    // This caller forces a refresh and names "old", still the current token, so alone it would
    // start its own. It has to join the one under way, which the count of 1 confirms.
    auto second = session().validAccessToken(true, QStringLiteral("old"));
    EXPECT_EQ(kit::await(std::move(first)), QStringLiteral("new"));
    EXPECT_EQ(kit::await(std::move(second)), QStringLiteral("new"));
    EXPECT_EQ(script->refreshes, 1);
}

TEST_F(AppSessionTest, ARefusedRefreshSignsOut)
{
    store(sessionWith(QStringLiteral("old"), earlier()));
    // Memory and storage are filled separately, so the checks can tell whether the refusal cleared
    // both.
    session().setSignedInForTesting(sessionWith(QStringLiteral("old"), earlier()), QStringLiteral("acme"));
    EXPECT_EQ(tokenFailure(false, std::nullopt), QStringLiteral("Rafraîchissement TiskrelID impossible."));
    EXPECT_FALSE(session().user().has_value());
    EXPECT_FALSE(session().activeCompanySlug().has_value());
    EXPECT_FALSE(plugins.storage.contains(kSessionKey));
}

TEST_F(AppSessionTest, AnUnreachableIdentityServerKeepsTheSessionAndTriesAgainNextTime)
{
    store(sessionWith(QStringLiteral("old"), earlier()));
    plugins.storage.insert(kCompanyKey, QStringLiteral("acme"));
    session().setSignedInForTesting(sessionWith(QStringLiteral("old"), earlier()), QStringLiteral("acme"));
    int notifications = 0;
    QObject listening;
    QObject::connect(&session(), &AppSession::changed, &listening, [&] { ++notifications; });
    script->refreshUnreachable = true;
    EXPECT_EQ(tokenFailure(false, std::nullopt), QStringLiteral("TiskrelID injoignable. Vérifie ta connexion puis réessaie."));
    // A forced request fails in the same way and makes its own attempt, which brings the count to
    // 2: a failed refresh is not remembered.
    EXPECT_EQ(tokenFailure(true, QStringLiteral("old")), QStringLiteral("TiskrelID injoignable. Vérifie ta connexion puis réessaie."));
    EXPECT_EQ(script->refreshes, 2);
    // Nothing changed for the user, so listeners are not told; a notification here would announce
    // a change that did not happen.
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(session().user()->login, QStringLiteral("marie"));
    EXPECT_EQ(session().activeCompanySlug(), std::optional<QString>(QStringLiteral("acme")));
    EXPECT_TRUE(plugins.storage.contains(kSessionKey));
    EXPECT_EQ(plugins.storage.value(kCompanyKey), QStringLiteral("acme"));

    // The unreachable flag stays on; giving the script a result is enough for the next refresh to
    // succeed.
    script->refreshResult = sessionWith(QStringLiteral("new"), later());
    EXPECT_EQ(kit::await(session().validAccessToken()), QStringLiteral("new"));
    EXPECT_EQ(json::parse(plugins.storage.value(kSessionKey).toUtf8()).at("access_token"), "new");
}

TEST_F(AppSessionTest, ASignOutDuringARefreshIsNotUndone)
{
    session().setSignedInForTesting(sessionWith(QStringLiteral("old"), earlier()), std::nullopt);
    script->refreshResult = sessionWith(QStringLiteral("new"), later());
    script->refreshDelay = 50ms;
    // The refresh starts here and waits 50 ms, during which the sign-out runs to its end. The task
    // is kept to see later what its caller gets.
    auto token = session().validAccessToken();
    kit::await(session().signOut());
    // A new caller is refused while the old refresh may still be running: the session is already
    // gone, so it must not join that refresh.
    EXPECT_EQ(tokenFailure(false, std::nullopt), QStringLiteral("Session TiskrelID absente. Reconnecte-toi."));
    try {
        kit::await(std::move(token));
        // Reaching this line means that the refresh handed out a token after sign-out. Only
        // StateError is caught below, so another type of exception fails the test too.
        ADD_FAILURE() << "a token after sign-out";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Session TiskrelID absente. Reconnecte-toi."));
    }
    EXPECT_FALSE(session().user().has_value());
    EXPECT_FALSE(plugins.storage.contains(kSessionKey));

    // The refresh ends while the identity server still handles the sign-out:
    // its tokens are neither stored nor handed out.
    session().setSignedInForTesting(sessionWith(QStringLiteral("old"), earlier()), std::nullopt);
    script->refreshDelay = 10ms;
    // The order is now reversed: the refresh ends after 10 ms, while the sign-out waits 150 ms for
    // the server. The session must already count as signed out when the sign-out starts, not when
    // it ends.
    script->signOutDelay = 150ms;
    token = session().validAccessToken();
    // Started after the token request, so that a refresh is under way, and awaited after it, so
    // that the token is checked while the sign-out is still open.
    auto signingOut = session().signOut();
    EXPECT_THROW(kit::await(std::move(token)), StateError);
    kit::await(std::move(signingOut));
    EXPECT_FALSE(session().user().has_value());
    // Had the late refresh been saved, the next start would have signed the user in again.
    EXPECT_FALSE(plugins.storage.contains(kSessionKey));
}

TEST_F(AppSessionTest, SelectCompanyTrimsAndBlanksRemove)
{
    int notifications = 0;
    QObject listening;
    QObject::connect(&session(), &AppSession::changed, &listening, [&] { ++notifications; });
    // The slug is trimmed before it is kept, so memory and storage both hold "acme".
    kit::await(session().selectCompany(QStringLiteral("  acme ")));
    EXPECT_EQ(session().activeCompanySlug(), std::optional<QString>(QStringLiteral("acme")));
    EXPECT_EQ(plugins.storage.value(kCompanyKey), QStringLiteral("acme"));
    // A blank slug means no company: the stored key is removed, not overwritten with an empty
    // text.
    kit::await(session().selectCompany(QStringLiteral("   ")));
    EXPECT_FALSE(session().activeCompanySlug().has_value());
    EXPECT_FALSE(plugins.storage.contains(kCompanyKey));
    // One notification for each of the two calls, so memory and storage do not announce their
    // changes separately.
    EXPECT_EQ(notifications, 2);
}

TEST_F(AppSessionTest, ClearForgetsSessionAndCompanyButNotTheError)
{
    script->signInFailure = QStringLiteral("Connexion TiskrelID refusée.");
    // The result is ignored on purpose: this call serves to leave an error message behind.
    kit::await(session().signIn());
    session().setSignedInForTesting(sessionWith(QStringLiteral("a"), later()), QStringLiteral("acme"));
    // Storage is filled by hand as well, so the empty storage checked below proves that clear()
    // removed both keys.
    store(sessionWith(QStringLiteral("a"), later()));
    plugins.storage.insert(kCompanyKey, QStringLiteral("acme"));
    kit::await(session().clear());
    EXPECT_FALSE(session().user().has_value());
    EXPECT_FALSE(session().activeCompanySlug().has_value());
    EXPECT_TRUE(plugins.storage.isEmpty());
    // The message survives, so a sign-in page shown after clear() can still say what went wrong.
    EXPECT_EQ(session().lastError(), std::optional<QString>(QStringLiteral("Connexion TiskrelID refusée.")));
}
