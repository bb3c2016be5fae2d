// The extra certificate authority of a configuration is trusted for that
// configuration's servers only, never process-wide.
#include "core/auth/configured_trust.h"
#include "core/auth/desktop_keycloak_auth_service.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/update/desktop_update_service.h"
#include "core/utils/exceptions.h"
#include "oidc_provider.h"
#include "support/fake_plugins.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QFile>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;

namespace {

QString discoveryPath() { return QStringLiteral("/realms/tiskrel/.well-known/openid-configuration"); }

template <typename T>
QString outcomeOf(QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_same_v<T, HttpResponse>)
            return QString::number(kit::await(std::move(task), 30s).status);
        else
            kit::await(std::move(task), 30s);
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("(no failure)");
}

class ConfiguredTrustTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two servers whose certificates come from an authority this process
        // does not trust by itself; only the first is in the configuration.
        configured_trust::set(authority.caCertificates(), {QUrl(configured.baseUrl()), QUrl(QStringLiteral("http://127.0.0.1:1"))});
        AppConfig::loadText(configured.envText());
        DesktopUpdateService::setDownloadFolderForTesting(folder.path() + QStringLiteral("/update"));
    }
    void TearDown() override
    {
        configured_trust::clear();
        AppConfig::unload();
        DesktopUpdateService::setDownloadFolderForTesting(std::nullopt);
    }

    TestCertificateAuthority authority;
    OidcProvider configured{authority};
    OidcProvider other{authority};
    FakePlugins plugins;
    QTemporaryDir folder;
};

} // namespace

TEST_F(ConfiguredTrustTest, OnlyTheConfiguredServersAreTrusted)
{
    TestSession session;
    AuthenticatedHttpClient client;
    EXPECT_EQ(outcomeOf(client.get(QUrl(configured.baseUrl() + discoveryPath()))), QStringLiteral("200"));
    EXPECT_EQ(outcomeOf(client.get(QUrl(other.baseUrl() + discoveryPath()))),
              QStringLiteral("Connexion au serveur impossible. Vérifie ta connexion puis réessaie."));

    // The sign-in reaches the configured identity server (it then waits on a
    // browser that never comes back).
    ScopedTunable shortWait(DesktopKeycloakAuthService::kRedirectWaitLimit, 100ms);
    DesktopKeycloakAuthService signIn;
    EXPECT_EQ(outcomeOf(signIn.signIn()), QStringLiteral("Délai TiskrelID dépassé. Relancez la connexion."));
    EXPECT_EQ(plugins.openedUrls.size(), 1);

    // The update download trusts the system alone, even towards a configured server.
    DesktopUpdate update;
    update.build = 25;
    update.url = QUrl(configured.baseUrl() + QStringLiteral("/telechargements/windows/setup.exe"));
    update.sha256 = QString(64, QLatin1Char('a'));
    EXPECT_EQ(outcomeOf(client.get(update.url)), QStringLiteral("404"));
    const QString download = outcomeOf(DesktopUpdateService().download(update, {}));
    EXPECT_NE(download, QStringLiteral("Le serveur a répondu 404."));
    EXPECT_NE(download, QStringLiteral("(no failure)"));
}

// The authorities of a file are read with the first request that needs them,
// or ahead on a thread; a file that holds no certificate trusts nothing.
TEST_F(ConfiguredTrustTest, AFileOfAuthoritiesIsTrustedForTheConfiguredServersOnly)
{
    struct FileCase {
        const char* name;
        bool holdsAuthority;
        bool readAhead;
        const char* configuredOutcome;
    };
    const QString refused = QStringLiteral("Connexion au serveur impossible. Vérifie ta connexion puis réessaie.");
    for (const FileCase& c : {FileCase{"authority", true, false, "200"}, FileCase{"empty", false, false, nullptr},
                              FileCase{"authority-ahead", true, true, "200"}, FileCase{"empty-ahead", false, true, nullptr}}) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pem"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (c.holdsAuthority)
            for (const QSslCertificate& certificate : authority.caCertificates())
                file.write(certificate.toPem());
        file.close();
        configured_trust::setFile(path, {QUrl(configured.baseUrl())});
        if (c.readAhead) {
            configured_trust::prepareAhead();
            EXPECT_TRUE(configured_trust::pending());
        }

        TestSession session;
        AuthenticatedHttpClient client;
        // First from a thread of its own, while the set-up ahead may still run.
        const QString expected = c.configuredOutcome ? QString::fromLatin1(c.configuredOutcome) : refused;
        EXPECT_EQ(outcomeOf(client.getOnItsOwnThread(QUrl(configured.baseUrl() + discoveryPath()))), expected);
        EXPECT_EQ(outcomeOf(client.getOnItsOwnThread(QUrl(other.baseUrl() + discoveryPath()))), refused);
        EXPECT_EQ(outcomeOf(client.get(QUrl(configured.baseUrl() + discoveryPath()))), expected);
        EXPECT_EQ(outcomeOf(client.get(QUrl(other.baseUrl() + discoveryPath()))), refused);
        EXPECT_TRUE(kit::waitUntil([] { return !configured_trust::pending(); }));
    }
}

// A request made on another thread takes its trust on the interface thread
// and gets it there: from the set-up started ahead (waited for on that
// thread), from the file, or from the authorities given; none for an origin
// outside the configuration.
TEST_F(ConfiguredTrustTest, ARequestOfAnotherThreadGetsItsTrustThere)
{
    const QString path = folder.filePath(QStringLiteral("authority.pem"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const QSslCertificate& certificate : authority.caCertificates())
        file.write(certificate.toPem());
    file.close();
    const QString empty = folder.filePath(QStringLiteral("empty.pem"));
    QFile emptyFile(empty);
    ASSERT_TRUE(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();

    const auto onAnotherThread = [](const configured_trust::ThreadTrust& trust, const QUrl& url) {
        return std::async(std::launch::async, [trust, url] {
                   QNetworkRequest request(url);
                   trust.applyTo(request);
                   return request;
               })
            .get();
    };
    const QUrl configuredUrl(configured.baseUrl() + discoveryPath());
    const QUrl otherUrl(other.baseUrl() + discoveryPath());
    struct TrustCase {
        const char* name;
        bool fromFile;
        bool readAhead;
        bool holdsAuthority;
    };
    for (const TrustCase& c : {TrustCase{"file-ahead", true, true, true}, TrustCase{"file", true, false, true},
                               TrustCase{"empty-ahead", true, true, false}, TrustCase{"authorities", false, false, true}}) {
        SCOPED_TRACE(c.name);
        if (c.fromFile)
            configured_trust::setFile(c.holdsAuthority ? path : empty, {QUrl(configured.baseUrl())});
        else
            configured_trust::set(authority.caCertificates(), {QUrl(configured.baseUrl())});
        if (c.readAhead)
            configured_trust::prepareAhead();
        const configured_trust::ThreadTrust trusted = configured_trust::forAnotherThread(configuredUrl);
        const configured_trust::ThreadTrust untrusted = configured_trust::forAnotherThread(otherUrl);

        const QNetworkRequest request = onAnotherThread(trusted, configuredUrl);
        const QList<QSslCertificate> authorities = request.sslConfiguration().caCertificates();
        for (const QSslCertificate& certificate : authority.caCertificates())
            EXPECT_EQ(authorities.contains(certificate), c.holdsAuthority);
        EXPECT_EQ(request.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid(), c.holdsAuthority);
        const QNetworkRequest outside = onAnotherThread(untrusted, otherUrl);
        for (const QSslCertificate& certificate : authority.caCertificates())
            EXPECT_FALSE(outside.sslConfiguration().caCertificates().contains(certificate));
        EXPECT_FALSE(outside.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid());
        EXPECT_TRUE(kit::waitUntil([] { return !configured_trust::pending(); }));
    }
}

// The file's authorities are added to the system's without the system's
// being read into the request: the TLS library looks those up when a chain
// needs one.
TEST_F(ConfiguredTrustTest, AFileOfAuthoritiesCarriesOnlyItsOwnIntoTheRequest)
{
    const QString path = folder.filePath(QStringLiteral("authority.pem"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const QSslCertificate& certificate : authority.caCertificates())
        file.write(certificate.toPem());
    file.close();
    configured_trust::setFile(path, {QUrl(configured.baseUrl())});

    QNetworkRequest request(QUrl(configured.baseUrl() + discoveryPath()));
    configured_trust::applyTo(request);
    EXPECT_EQ(request.sslConfiguration().caCertificates(), authority.caCertificates());
}

// A network thread may still be in a handshake as the program ends: the TLS
// library must still work in the exit handlers, after its own would have run.
// In a program of its own, where nothing set the library up before it; also
// when the keyring's first reads used it first (a start with a stored session).
TEST(TlsLibraryAtExit, StillWorksWhileTheProcessEnds)
{
    for (const QStringList& arguments : {QStringList(), QStringList{QStringLiteral("keyring-first")}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess probe;
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tls_exit_probe"), arguments);
        ASSERT_TRUE(probe.waitForFinished(60000)) << probe.errorString().toStdString();
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().toStdString();
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    }
}
