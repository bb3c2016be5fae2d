// The sign-in end to end against a real OpenID Connect provider on
// 127.0.0.1 over HTTPS, with a certificate authority only this process trusts.
#include "core/auth/desktop_keycloak_auth_service.h"
#include "core/auth/secure_auth_store.h"
#include "core/config/app_config.h"
#include "core/session/app_session.h"
#include "core/utils/exceptions.h"
#include "login_page.h"
#include "oidc_provider.h"
#include "scripted_browser.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/widget_kit.h"
#include "tiskrel_app.h"

#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {


// Below the kernel's ephemeral range, so the tests running alongside cannot
// be handed the port between this probe and the sign-in binding it.
int freePort()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        // bounded(12000) gives 0 to 11999, so the draws run from 20000 to 31999. A draw of 1500,
        // for instance, probes port 21500; if something holds it, the loop draws again.
        const int port = 20000 + int(QRandomGenerator::global()->bounded(12000));
        // The probe lives for one attempt, so its destructor has released the port by the time the
        // caller receives the number.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(port)))
            return port;
    }
    // Zero means that none of the 200 draws could be bound.
    return 0;
}

// Answers by binding the port itself. The probe closes on return, so a check leaves the port as it
// found it and can be repeated; the tests use it to show that the program's loopback listener is
// gone.
bool portIsFree(int port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, quint16(port));
}

// Runs a task to its end and turns its exception into the text the user would read, so a test can
// compare messages in one expression. The task is taken by value and moved on, since a QCoro task
// cannot be copied.
QString failureOf(QCoro::Task<void> task)
{
    try {
        kit::await(std::move(task));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    // A fixed text rather than an empty one, so a task that unexpectedly succeeds shows up plainly
    // in a failed comparison.
    return QStringLiteral("(no failure)");
}

// The authority and the provider are created once for the suite, while the storage, the browser
// with its cookies and the companies backend are new for each test. AppSession and AppConfig are
// process-wide, so SetUp loads them and TearDown clears them; a test that changes them needs no
// cleanup of its own.
class SignInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        authority = new TestCertificateAuthority();
        // Trust has to be in place before a test speaks HTTPS to the provider, whose certificate
        // comes from this authority.
        authority->trustInThisProcess();
        provider = new OidcProvider(*authority);
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: the provider was built from the authority, so it goes first.
        delete provider;
        delete authority;
    }

    void SetUp() override
    {
        configure(provider->envText());
        // Hands each address the program opens to the scripted browser. Tests that set this hook
        // to null play a browser that never comes back: the address is still recorded in
        // openedUrls, but nobody follows it.
        plugins.onOpen = [this](const QUrl& url) { browser.open(url); };
    }
    void TearDown() override
    {
        AppSession::instance().resetForTesting();
        AppConfig::unload();
    }

    // A fresh session state over the same storage, as after a restart.
    void configure(const QString& env)
    {
        // Once signed in, the company gate asks for the companies: none here.
        companies.on("GET", "/api/v1/me/companies", 200, R"({"data": []})");
        // The leading newline keeps the added setting on a line of its own even when env does not
        // end with one.
        AppConfig::loadText(env + QStringLiteral("\nVORTAN_API_BASE_URL=") + companies.url("/api/v1") + QLatin1Char('\n'));
        // Drops what the session holds in memory; plugins.storage is untouched, so a following
        // initialize() has to work from what was stored.
        AppSession::instance().resetForTesting();
    }

    // False means the sign-in failed, with the reason in AppSession's lastError(). The 30 s cap
    // the whole exchange, browser pages included.
    bool signIn() { return kit::await(AppSession::instance().signIn(), 30s); }

    // Reads the session as it was persisted, not as AppSession holds it, so tests can compare the
    // two. Call it only while a session is stored: without the key there is no JSON to parse.
    Json stored() const { return json::parse(plugins.storage.value(kSessionKey).toUtf8()); }

    static TestCertificateAuthority* authority;
    static OidcProvider* provider;
    FakeBackend companies;
    FakePlugins plugins;
    ScriptedBrowser browser;
};

TestCertificateAuthority* SignInTest::authority = nullptr;
OidcProvider* SignInTest::provider = nullptr;

} // namespace

TEST_F(SignInTest, FullSignInStoresTheSessionAndOpensTheCompanyGate)
{
    kit::await(AppSession::instance().initialize());
    TiskreLApp app;
    app.resize(1200, 800);
    app.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, QStringLiteral("login-page")) != nullptr; }));
    QList<_SessionGate::Screen> screens;
    auto* gate = kit::byKey<_SessionGate>(&app, QStringLiteral("session-gate"));
    // The progress screen is passed through on the way to the company gate and is gone when the
    // wait below ends, so each change is recorded as it happens and the list is searched
    // afterwards.
    QObject::connect(&AppSession::instance(), &AppSession::changed, gate, [&] { screens.append(gate->screen()); });

    kit::click(kit::byKey(&app, QStringLiteral("login-sign-in")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, QStringLiteral("company-gate"), true) != nullptr; }, 30s))
        << browser.failure().value_or(QString()).toStdString() << AppSession::instance().lastError().value_or(QString()).toStdString();
    EXPECT_FALSE(browser.failure().has_value());
    EXPECT_TRUE(screens.contains(_SessionGate::Screen::progress));
    EXPECT_FALSE(kit::byKey(&app, QStringLiteral("login-page"), true));

    // The user and the token set, stored.
    ASSERT_TRUE(AppSession::instance().user().has_value());
    EXPECT_EQ(AppSession::instance().user()->displayName(), QStringLiteral("Marie Dupont"));
    // These checks read the stored JSON, whose key names a later start depends on to restore the
    // session.
    const Json session = stored();
    const Json& user = session.at("user");
    EXPECT_EQ(user.at("keycloak_id"), "0b6f1c2e-3a4d-4e5f-8a9b-0c1d2e3f4a5b");
    EXPECT_EQ(user.at("login"), "marie.dupont");
    EXPECT_EQ(user.at("email"), "marie.dupont@example.test");
    EXPECT_EQ(user.at("nom"), "Dupont");
    EXPECT_EQ(user.at("prenom"), "Marie");
    EXPECT_EQ(user.at("id_utilisateur"), 12);
    EXPECT_TRUE(session.at("refresh_token").is_string());
    EXPECT_TRUE(session.at("id_token").is_string());
    // The trailing Z marks the stored expiry as UTC, so it does not shift with the machine's time
    // zone.
    EXPECT_TRUE(json::qstr(session.at("expires_at").get<std::string>()).endsWith(QLatin1Char('Z')));
    EXPECT_FALSE(AppSession::instance().session()->isExpired());

    // The authorization request, parameters in order.
    ASSERT_EQ(plugins.openedUrls.size(), 1);
    // QUrlQuery keeps the items in the order of the address, so comparing the key list also
    // catches a moved, doubled or extra parameter.
    const QUrlQuery query(plugins.openedUrls.first());
    QStringList keys;
    for (const auto& [key, value] : query.queryItems())
        keys.append(key);
    EXPECT_EQ(keys, QStringList({"prompt", "nonce", "response_type", "scope", "client_id", "redirect_uri", "state",
                                 "code_challenge_method", "code_challenge"}));
    EXPECT_EQ(query.queryItemValue("prompt"), QStringLiteral("login"));
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), QStringLiteral("openid profile email offline_access"));
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-zA-Z]{20}$")).match(query.queryItemValue("state")).hasMatch());
    // 43 characters of the URL-safe Base64 alphabet are what 32 bytes make without padding: 256
    // bits at 6 bits a character is 42.67, rounded up.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(query.queryItemValue("nonce")).hasMatch());
    // The redirect address is itself a query value, so it is fully decoded before being read as an
    // address.
    const QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(redirect.path(), QStringLiteral("/oauthredirect"));

    // The browser's return was answered, and the listener is gone.
    ASSERT_EQ(browser.loopbackAnswers().size(), 1);
    const auto& answer = browser.loopbackAnswers().first();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(QString::fromUtf8(answer.body), QStringLiteral("Retour reçu. Vous pouvez revenir dans TIskreL Suite."));
    EXPECT_EQ(answer.contentType, QByteArray("text/plain; charset=utf-8"));
    EXPECT_EQ(answer.cacheControl, QByteArray("no-store"));
    // The port is taken from the request just checked, so this tests the very listener the browser
    // was sent back to.
    EXPECT_TRUE(portIsFree(redirect.port()));
}

TEST_F(SignInTest, ARestartRestoresTheSessionWithoutSignIn)
{
    ASSERT_TRUE(signIn()) << AppSession::instance().lastError().value_or(QString()).toStdString();
    kit::await(AppSession::instance().selectCompany(QStringLiteral("acme")));
    const QString token = AppSession::instance().session()->accessToken;

    // From here the session can come only from storage, since configure() has emptied the one in
    // memory.
    configure(provider->envText());
    kit::await(AppSession::instance().initialize());

    ASSERT_TRUE(AppSession::instance().user().has_value());
    EXPECT_EQ(AppSession::instance().user()->displayName(), QStringLiteral("Marie Dupont"));
    // The same token shows that the stored session was taken up as it was, with neither a renewal
    // nor a new sign-in.
    EXPECT_EQ(AppSession::instance().session()->accessToken, token);
    EXPECT_EQ(AppSession::instance().activeCompanySlug(), std::optional<QString>(QStringLiteral("acme")));
    // The one address is that of the first sign-in; the restart opened none.
    EXPECT_EQ(browser.opened(), 1);
    TiskreLApp app;
    app.show();
    EXPECT_TRUE(kit::byKey(&app, QStringLiteral("company-gate"), true));
}

TEST_F(SignInTest, AnExpiredStoredSessionIsRefreshedAtStart)
{
    ASSERT_TRUE(signIn());
    Json session = stored();
    const std::string oldAccess = session.at("access_token");
    // Only the expiry is changed. The refresh token stays the one the provider issued, so the
    // renewal at start can succeed.
    session["expires_at"] = "2001-01-01T00:00:00.000Z";
    // Written back before configure(), so the next initialize() meets the expired copy instead of
    // the valid session in memory.
    plugins.storage.insert(kSessionKey, QString::fromUtf8(json::dump(session)));

    configure(provider->envText());
    kit::await(AppSession::instance().initialize());
    TiskreLApp app;
    app.show();

    EXPECT_TRUE(kit::byKey(&app, QStringLiteral("company-gate"), true));
    const Json renewed = stored();
    EXPECT_NE(renewed.at("access_token"), oldAccess);
    // Memory and storage must hold the same renewed token, or the next restart would begin from
    // the replaced one.
    EXPECT_EQ(json::qstr(renewed.at("access_token").get<std::string>()), AppSession::instance().session()->accessToken);
    EXPECT_FALSE(AppSession::instance().session()->isExpired());
    EXPECT_EQ(renewed.at("user").at("keycloak_id"), "0b6f1c2e-3a4d-4e5f-8a9b-0c1d2e3f4a5b");
    EXPECT_EQ(browser.opened(), 1);
}

TEST_F(SignInTest, ARefusedRefreshAtStartShowsTheSignInPageAndForgetsEverything)
{
    ASSERT_TRUE(signIn());
    Json session = stored();
    // Both fields matter: with a valid expiry the start would restore the session without a
    // refresh, as the restart test shows, and the bad refresh token would never be sent.
    session["refresh_token"] = "not-a-refresh-token";
    session["expires_at"] = "2001-01-01T00:00:00.000Z";
    plugins.storage.insert(kSessionKey, QString::fromUtf8(json::dump(session)));
    // Placed directly in storage so the test can show that the company goes together with the
    // session.
    plugins.storage.insert(kCompanyKey, QStringLiteral("acme"));

    configure(provider->envText());
    kit::await(AppSession::instance().initialize());
    TiskreLApp app;
    app.show();

    EXPECT_TRUE(kit::byKey(&app, QStringLiteral("login-page"), true));
    EXPECT_FALSE(AppSession::instance().user().has_value());
    EXPECT_FALSE(plugins.storage.contains(kSessionKey));
    EXPECT_FALSE(plugins.storage.contains(kCompanyKey));
    EXPECT_FALSE(AppSession::instance().activeCompanySlug().has_value());
}

TEST_F(SignInTest, WrongPathOrStateOnTheListenerGets400AndTheSignInGoesOn)
{
    browser.probeListenerFirst = true;
    ASSERT_TRUE(signIn());
    // Three calls reach the listener in order: the wrong path, the wrong state, then the real
    // return. The first two must not use up the listener, or the third would find nobody to answer
    // it.
    ASSERT_EQ(browser.loopbackAnswers().size(), 3);
    for (int i : {0, 1}) {
        EXPECT_EQ(browser.loopbackAnswers()[i].status, 400);
        EXPECT_EQ(QString::fromUtf8(browser.loopbackAnswers()[i].body), QStringLiteral("Retour de connexion invalide."));
        EXPECT_EQ(browser.loopbackAnswers()[i].cacheControl, QByteArray("no-store"));
    }
    EXPECT_EQ(browser.loopbackAnswers()[2].status, 200);
}

TEST_F(SignInTest, ACancelledSignInShowsItsMessageOnTheSignInPage)
{
    browser.cancel = true;
    kit::await(AppSession::instance().initialize());
    TiskreLApp app;
    app.show();
    kit::click(kit::byKey(&app, QStringLiteral("login-sign-in")));
    // The browser and the session finish separately, so both are waited for before the page is
    // read.
    ASSERT_TRUE(kit::waitUntil([&] { return browser.isFinished() && !AppSession::instance().isBusy(); }, 30s));
    kit::settle();
    auto* error = kit::byKey<QLabel>(&app, QStringLiteral("login-error-text"), true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), QStringLiteral("Connexion TiskrelID annulée."));
    EXPECT_FALSE(plugins.storage.contains(kSessionKey));

    // The next attempt clears the box as soon as it starts.
    browser.cancel = false;
    kit::click(kit::byKey(&app, QStringLiteral("login-sign-in")));
    // Checked straight after the click, before the new attempt has had its outcome: the old
    // message must go at the start, not when the sign-in succeeds.
    EXPECT_FALSE(AppSession::instance().lastError().has_value());
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, QStringLiteral("company-gate"), true) != nullptr; }, 30s));
}

TEST_F(SignInTest, TheProgressPageOfABrowserExchangeCancelsItBackToTheSignInPage)
{
    // The browser never comes back (a closed tab, a refused redirect); the
    // time limits stay as they are.
    const int port = freePort();
    configure(provider->envText(QStringLiteral("http://127.0.0.1:%1/oauthredirect").arg(port)));
    plugins.onOpen = nullptr;
    kit::await(AppSession::instance().initialize());
    TiskreLApp app;
    app.resize(1200, 800);
    app.show();
    kit::click(kit::byKey(&app, QStringLiteral("login-sign-in")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, QStringLiteral("progress-cancel"), true) != nullptr; }, 30s));
    auto* cancel = kit::byKey<QPushButton>(&app, QStringLiteral("progress-cancel"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Annuler"));
    // Cancelling only once the address has been opened makes sure that the click interrupts the
    // wait for the browser and not an earlier step.
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.openedUrls.size() == 1; }));
    kit::click(cancel);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, QStringLiteral("login-page"), true) != nullptr; }));
    auto* error = kit::byKey<QLabel>(&app, QStringLiteral("login-error-text"), true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), QStringLiteral("Connexion TiskrelID annulée."));
    EXPECT_TRUE(portIsFree(port));
    EXPECT_FALSE(AppSession::instance().isWaitingForBrowser());

    // A sign-out waiting on the browser ends signed out, without a failure.
    plugins.onOpen = [this](const QUrl& url) { browser.open(url); };
    // This sign-in binds the same port again, so it also depends on the cancelled one having let
    // go of it.
    ASSERT_TRUE(signIn());
    plugins.onOpen = nullptr;
    // Started but not awaited: the task runs up to its wait for the browser while the test goes on
    // to click the cancel button. It is awaited further down, through failureOf().
    auto signOut = AppSession::instance().signOut();
    ASSERT_TRUE(kit::waitUntil([&] { return AppSession::instance().isWaitingForBrowser(); }, 30s));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, QStringLiteral("progress-cancel"), true) != nullptr; }));
    kit::click(kit::byKey(&app, QStringLiteral("progress-cancel")));
    EXPECT_EQ(failureOf(std::move(signOut)), QStringLiteral("(no failure)"));
    EXPECT_FALSE(AppSession::instance().user().has_value());
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, QStringLiteral("login-page"), true) != nullptr; }));
    EXPECT_TRUE(portIsFree(port));
}

TEST_F(SignInTest, AnIdTokenWithAnotherNonceIsRefused)
{
    // The provider copies the nonce it receives into the ID token, while the program compares it
    // with the one it generated. The state is left alone, so the loopback return is accepted and
    // the refusal comes from the nonce check.
    browser.rewriteFirst = [](const QUrl& url) {
        QUrlQuery query(url);
        query.removeAllQueryItems(QStringLiteral("nonce"));
        query.addQueryItem(QStringLiteral("nonce"), QStringLiteral("a-nonce-of-someone-else"));
        QUrl changed = url;
        changed.setQuery(query);
        return changed;
    };
    EXPECT_FALSE(signIn());
    EXPECT_EQ(AppSession::instance().lastError(), std::optional<QString>(QStringLiteral("Réponse TiskrelID invalide (nonce).")));
    EXPECT_FALSE(plugins.storage.contains(kSessionKey));
}

TEST_F(SignInTest, SignOutEndsTheProviderSessionAndForgetsItLocally)
{
    ASSERT_TRUE(signIn());
    kit::await(AppSession::instance().selectCompany(QStringLiteral("acme")));
    kit::await(AppSession::instance().signOut(), 30s);
    EXPECT_FALSE(browser.failure().has_value()) << browser.failure().value_or(QString()).toStdString();
    // The first address is the sign-in, the second the provider's sign-out page.
    ASSERT_EQ(plugins.openedUrls.size(), 2);
    const QUrlQuery query(plugins.openedUrls.last());
    EXPECT_EQ(plugins.openedUrls.last().path(), QStringLiteral("/realms/tiskrel/session/end"));
    EXPECT_TRUE(query.hasQueryItem(QStringLiteral("id_token_hint")));
    EXPECT_EQ(browser.loopbackAnswers().last().status, 200);
    EXPECT_FALSE(AppSession::instance().user().has_value());
    EXPECT_FALSE(plugins.storage.contains(kSessionKey));
    EXPECT_FALSE(plugins.storage.contains(kCompanyKey));
}

TEST_F(SignInTest, SignOutWithTheProviderUnreachableSignsOutLocallyAndReportsIt)
{
    ASSERT_TRUE(signIn());
    kit::await(AppSession::instance().selectCompany(QStringLiteral("acme")));
    // Loads the configuration directly, because configure() would also reset the signed-in session
    // this test needs. The new address points to a port where nothing listens.
    AppConfig::loadText(QStringLiteral("KEYCLOAK_BASE_URL=https://127.0.0.1:%1\n").arg(freePort()));

    // The failure is reported, yet the checks below expect the local session to be gone: leaving
    // the program does not depend on reaching the provider.
    EXPECT_EQ(failureOf(AppSession::instance().signOut()), QStringLiteral("TiskrelID injoignable. Vérifie ta connexion puis réessaie."));
    EXPECT_FALSE(AppSession::instance().user().has_value());
    EXPECT_FALSE(AppSession::instance().isBusy());
    EXPECT_FALSE(plugins.storage.contains(kSessionKey));
    EXPECT_FALSE(plugins.storage.contains(kCompanyKey));
}

TEST_F(SignInTest, ATakenPortIsReported)
{
    QTcpServer other;
    // Port 0 lets the system choose. The socket stays open through the whole test, so the
    // program's own bind on that port has to fail.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    configure(provider->envText(QStringLiteral("http://127.0.0.1:%1/oauthredirect").arg(other.serverPort())));
    EXPECT_FALSE(signIn());
    EXPECT_EQ(AppSession::instance().lastError(),
              std::optional<QString>(QStringLiteral("Retour local TiskrelID indisponible. Vérifiez que le port est libre.")));
    // The listener is bound before the browser is opened, so a taken port never sends the user to
    // a page with no way back.
    EXPECT_TRUE(plugins.openedUrls.isEmpty());
}

TEST_F(SignInTest, RedirectAddressesOtherThanLoopbackAreRefusedBeforeAnythingOpens)
{
    const int port = freePort();
    for (const QString& redirect : {QStringLiteral("http://localhost:%1/oauthredirect"), QStringLiteral("http://127.0.0.1:%1/oauthredirect?x=1"),
                                    QStringLiteral("https://127.0.0.1:%1/oauthredirect"), QStringLiteral("http://127.0.0.1/oauthredirect"),
                                    QStringLiteral("http://user@127.0.0.1:%1/oauthredirect"), QStringLiteral("http://127.0.0.1:%1/oauthredirect#f")}) {
        const QString address = redirect.contains(QStringLiteral("%1")) ? redirect.arg(port) : redirect;
        configure(provider->envText(address));
        EXPECT_FALSE(signIn()) << address.toStdString();
        EXPECT_EQ(AppSession::instance().lastError(),
                  std::optional<QString>(QStringLiteral("Le retour desktop doit utiliser http://127.0.0.1:port/chemin.")))
            << address.toStdString();
        // openedUrls gathers over the whole loop, so an empty list here also covers the addresses
        // tried before.
        EXPECT_TRUE(plugins.openedUrls.isEmpty()) << address.toStdString();
        EXPECT_TRUE(portIsFree(port));
    }
}

TEST_F(SignInTest, ABrowserClosedWithoutSigningInTimesOutAndFreesThePort)
{
    const int port = freePort();
    configure(provider->envText(QStringLiteral("http://127.0.0.1:%1/oauthredirect").arg(port)));
    plugins.onOpen = nullptr;
    // Far below the 30 s of signIn(), so it is the program's own limit that ends the wait and
    // gives the message.
    ScopedTunable shortWait(DesktopKeycloakAuthService::kRedirectWaitLimit, 200ms);
    EXPECT_FALSE(signIn());
    EXPECT_EQ(AppSession::instance().lastError(), std::optional<QString>(QStringLiteral("Délai TiskrelID dépassé. Relancez la connexion.")));
    EXPECT_EQ(plugins.openedUrls.size(), 1);
    EXPECT_TRUE(portIsFree(port));
}

TEST_F(SignInTest, OneBrowserExchangeAtATime)
{
    plugins.onOpen = nullptr;
    // The second ask comes while the first waits for its browser: the wait leaves a loaded machine room for it.
    ScopedTunable shortWait(DesktopKeycloakAuthService::kRedirectWaitLimit, 2s);
    // Used directly, without AppSession in between, so both requests reach the same service object
    // and its own refusal is what is tested.
    DesktopKeycloakAuthService service;
    auto first = service.signIn();
    // An opened address proves that the first exchange has reached its wait, so the second request
    // really overlaps it.
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.openedUrls.size() == 1; }));
    // The wrapper turns a task with a result into the Task<void> that failureOf() takes. The
    // service is passed as a parameter, not captured, because a coroutine keeps its parameters in
    // its own frame but not the captures of its lambda.
    EXPECT_EQ(failureOf([](DesktopKeycloakAuthService* s) -> QCoro::Task<void> { co_await s->signIn(); }(&service)),
              QStringLiteral("Une connexion TiskrelID est déjà en cours."));
    // The first exchange still ends by its own time limit, which shows that the refused second one
    // did not disturb it.
    EXPECT_EQ(failureOf([](QCoro::Task<AuthSession> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(first))),
              QStringLiteral("Délai TiskrelID dépassé. Relancez la connexion."));
}

TEST_F(SignInTest, TheIdentityServerMustUseHttps)
{
    // The port is that of the running provider, so a server does listen there; the message must
    // name the scheme and not a failed connection.
    configure(QStringLiteral("KEYCLOAK_BASE_URL=http://127.0.0.1:%1\n").arg(provider->port()));
    EXPECT_FALSE(signIn());
    EXPECT_EQ(AppSession::instance().lastError(), std::optional<QString>(QStringLiteral("TiskrelID doit utiliser HTTPS.")));
}

TEST_F(SignInTest, AServerCertificateFromAnUntrustedAuthorityIsRefused)
{
    TestCertificateAuthority stranger; // not trusted by this process
    // A complete provider that differs from the shared one by the authority behind its
    // certificate, so the refusal comes from the TLS check.
    OidcProvider impostor(stranger);
    configure(impostor.envText());
    EXPECT_FALSE(signIn());
    // The user reads the same message as for a server that is away.
    EXPECT_EQ(AppSession::instance().lastError(),
              std::optional<QString>(QStringLiteral("TiskrelID injoignable. Vérifie ta connexion puis réessaie.")));
    EXPECT_TRUE(plugins.openedUrls.isEmpty());
}

TEST_F(SignInTest, ARefreshForAnotherSubjectIsRefused)
{
    ASSERT_TRUE(signIn());
    AuthSession session = *AppSession::instance().session();
    DesktopKeycloakAuthService service;
    // An unaltered refresh goes first, to show that the two refusals below come from the fields
    // changed there. The service returns the renewed session and leaves the one passed in as it
    // was.
    const AuthSession renewed = kit::await(service.refresh(session), 30s);
    EXPECT_NE(renewed.accessToken, session.accessToken);
    EXPECT_EQ(renewed.user, session.user);

    // Carries on with the refresh token just received, so the next request does not depend on the
    // provider accepting the earlier one again.
    session.refreshToken = renewed.refreshToken;
    // The provider still answers for the user who signed in, so its answer no longer matches the
    // identity held in the session.
    session.user.keycloakId = QStringLiteral("someone-else");
    EXPECT_EQ(failureOf([](DesktopKeycloakAuthService* s, AuthSession old) -> QCoro::Task<void> { co_await s->refresh(old); }(&service, session)),
              QStringLiteral("Identité TiskrelID différente au rafraîchissement."));
    // The subject is still the wrong one, yet the expected message is about the missing token:
    // that check comes before the identities are compared.
    session.refreshToken.reset();
    EXPECT_EQ(failureOf([](DesktopKeycloakAuthService* s, AuthSession old) -> QCoro::Task<void> { co_await s->refresh(old); }(&service, session)),
              QStringLiteral("Refresh token TiskrelID manquant."));
}
