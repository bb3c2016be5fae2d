// Token renewal against the real OpenID Connect provider when it goes away,
// comes back having forgotten its grants, or answers with a server failure:
// only a refusal signs the user out.
#include "core/auth/secure_auth_store.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/session/app_session.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "oidc_provider.h"
#include "scripted_browser.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/widget_kit.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kUnreachable = QStringLiteral("TiskrelID injoignable. Vérifie ta connexion puis réessaie.");
const QString kRefreshFailed = QStringLiteral("Rafraîchissement TiskrelID impossible.");
// A server failing without refusing is told apart from a refusal.
const QString kNotAnswering = QStringLiteral("TiskrelID ne répond pas, réessaie.");

int freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class SessionRefreshTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        authority = new TestCertificateAuthority();
        authority->trustInThisProcess();
    }
    static void TearDownTestSuite() { delete authority; }

    void SetUp() override
    {
        plugins.onOpen = [this](const QUrl& url) { browser.open(url); };
        backend.on("GET", "/api/v1/me/companies", 200, R"({"data": []})");
        backend.on("GET", "/api/v1/things", 200, R"({"data": []})");
    }
    void TearDown() override
    {
        AppSession::instance().resetForTesting();
        AppConfig::unload();
    }

    // The provider on a port of its own, so that it can come back on it.
    void startProvider()
    {
        provider = std::make_unique<OidcProvider>(*authority, QStringList{QStringLiteral("--port"), QString::number(port)});
    }

    void signInWithCompany()
    {
        AppConfig::loadText(provider->envText() + QStringLiteral("\nVORTAN_API_BASE_URL=") + backend.url("/api/v1") + QLatin1Char('\n'));
        AppSession::instance().resetForTesting();
        ASSERT_TRUE(kit::await(AppSession::instance().signIn(), 30s))
            << AppSession::instance().lastError().value_or(QString()).toStdString();
        kit::await(AppSession::instance().selectCompany(QStringLiteral("acme")));
        // The access token has run out, in memory and in storage.
        AuthSession expired = *AppSession::instance().session();
        expired.expiresAt = Clock::nowUtc().addSecs(-3600);
        AppSession::instance().setSignedInForTesting(expired, QStringLiteral("acme"));
        plugins.storage.insert(kSessionKey, QString::fromUtf8(json::dump(expired.toJson())));
    }

    // The failure of a backend request, or "200" when it went through.
    QString request()
    {
        try {
            const HttpResponse response = kit::await(AuthenticatedHttpClient().get(QUrl(backend.url("/api/v1/things"))), 30s);
            return QString::number(response.status);
        } catch (const std::exception& error) {
            return errorText(error);
        }
    }

    void expectStillSignedIn()
    {
        EXPECT_TRUE(AppSession::instance().user().has_value());
        EXPECT_EQ(AppSession::instance().activeCompanySlug(), std::optional<QString>(QStringLiteral("acme")));
        EXPECT_TRUE(plugins.storage.contains(kSessionKey));
        EXPECT_EQ(plugins.storage.value(kCompanyKey), QStringLiteral("acme"));
    }

    static TestCertificateAuthority* authority;
    int port = freeLoopbackPort();
    std::unique_ptr<OidcProvider> provider;
    FakeBackend backend;
    FakePlugins plugins;
    ScriptedBrowser browser;
};

TestCertificateAuthority* SessionRefreshTest::authority = nullptr;

} // namespace

TEST_F(SessionRefreshTest, AStoppedIdentityServerKeepsTheSessionUntilItRefusesTheRefresh)
{
    startProvider();
    signInWithCompany();
    const QString expiredToken = AppSession::instance().session()->accessToken;

    provider.reset();
    EXPECT_EQ(request(), kUnreachable);
    expectStillSignedIn();
    // Each request tries again.
    EXPECT_EQ(request(), kUnreachable);
    expectStillSignedIn();

    // A start while it is away keeps the expired session and the company.
    AppSession::instance().resetForTesting();
    kit::await(AppSession::instance().initialize(), 30s);
    expectStillSignedIn();
    EXPECT_EQ(AppSession::instance().session()->accessToken, expiredToken);

    // Back, having forgotten every grant: the refresh is refused.
    startProvider();
    EXPECT_EQ(request(), kRefreshFailed);
    EXPECT_FALSE(AppSession::instance().user().has_value());
    EXPECT_FALSE(AppSession::instance().activeCompanySlug().has_value());
    EXPECT_FALSE(plugins.storage.contains(kSessionKey));
    EXPECT_FALSE(plugins.storage.contains(kCompanyKey));
    EXPECT_EQ(backend.count("GET", "/api/v1/things"), 0);
}

TEST_F(SessionRefreshTest, AServerFailureOfTheRefreshKeepsTheSessionAndTheNextRequestRenewsIt)
{
    startProvider();
    signInWithCompany();
    const QString expiredToken = AppSession::instance().session()->accessToken;

    provider->failTokenRequests(503);
    EXPECT_EQ(request(), kNotAnswering);
    expectStillSignedIn();
    EXPECT_EQ(AppSession::instance().session()->accessToken, expiredToken);

    provider->failTokenRequests(0);
    EXPECT_EQ(request(), QStringLiteral("200"));
    const QString renewed = AppSession::instance().session()->accessToken;
    EXPECT_NE(renewed, expiredToken);
    EXPECT_FALSE(AppSession::instance().session()->isExpired());
    EXPECT_EQ(backend.requests("GET", "/api/v1/things").last().header("Authorization"), QStringLiteral("Bearer ") + renewed);
    EXPECT_EQ(json::qstr(json::parse(plugins.storage.value(kSessionKey).toUtf8()).at("access_token").get<std::string>()), renewed);
    expectStillSignedIn();
}
