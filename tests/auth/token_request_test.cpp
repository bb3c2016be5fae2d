// The identity server's token request is a write of the frame: posted once
// with the handle of the job that started it. A server that reads it and
// closes the connection, or keeps it without a word, gets it once, never a
// second time from the network layer (a refresh token sent twice may end the
// session), and the user reads the identity server's own words.
#include "core/auth/configured_trust.h"
#include "core/auth/desktop_keycloak_auth_service.h"
#include "core/config/app_config.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "oidc_provider.h"
#include "support/fake_backend.h"
#include "support/widget_kit.h"

#include <QFile>
#include <QHash>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace {

// An identity server over TLS, with the test authority's certificate: its
// discovery document names itself, and every token request is read whole,
// kept, and its connection closed (or, when silent, kept open) without a word.
class MuteIdentityServer : public QTcpServer {
public:
    MuteIdentityServer(const TestCertificateAuthority& authority, bool silent)
        : _certificate(QSslCertificate::fromPath(authority.serverCertificatePath()).value(0)), _silent(silent)
    {
        QFile key(authority.serverKeyPath());
        key.open(QIODevice::ReadOnly);
        _key = QSslKey(key.readAll(), QSsl::Rsa);
        listen(QHostAddress::LocalHost, 0);
    }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }

    QList<QByteArray> tokenBodies;
    // When set, the token request is answered by a redirect there.
    QByteArray redirectTo;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(_certificate);
        socket->setPrivateKey(_key);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket] { _read(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    void _read(QSslSocket* socket)
    {
        QByteArray& bytes = _received[socket];
        bytes += socket->readAll();
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = bytes.left(headEnd);
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (bytes.size() < headEnd + 4 + length)
            return;
        const QByteArray body = bytes.mid(headEnd + 4, length);
        _received.remove(socket);
        if (head.startsWith("POST /realms/tiskrel/token ")) {
            tokenBodies.append(body);
            if (!redirectTo.isEmpty())
                socket->write("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + redirectTo +
                              "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            if (!_silent)
                socket->disconnectFromHost();
            return;
        }
        const QString issuer = base() + QStringLiteral("/realms/tiskrel");
        const Json discovery = {{"issuer", issuer.toStdString()},
                                {"authorization_endpoint", (issuer + QStringLiteral("/auth")).toStdString()},
                                {"token_endpoint", (issuer + QStringLiteral("/token")).toStdString()},
                                {"jwks_uri", (issuer + QStringLiteral("/jwks")).toStdString()}};
        const QByteArray answer = QByteArray::fromStdString(discovery.dump());
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(answer.size()) + "\r\n\r\n" + answer);
        socket->disconnectFromHost();
    }

    QSslCertificate _certificate;
    QSslKey _key;
    bool _silent;
    QHash<QSslSocket*, QByteArray> _received;
};

} // namespace

TEST(TokenRequest, ARefreshWithoutAnAnswerIsPostedOnceWithItsJobsHandle)
{
    // A silent server is waited for the token request's time limit, here
    // short; that limit may pass before the request is out on a loaded
    // machine, so only "never twice" holds for it.
    const struct {
        bool silent;
        const char* told;
    } cases[] = {
        {false, "TiskrelID injoignable. Vérifie ta connexion puis réessaie."},
        {true, "TiskrelID ne répond pas. Réessaie plus tard."},
    };
    const TestCertificateAuthority authority;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.silent ? "silent" : "cut");
        std::optional<ScopedTunable> shortLimit;
        if (c.silent)
            shortLimit.emplace(DesktopKeycloakAuthService::kTokenLimit, 300ms);
        MuteIdentityServer server(authority, c.silent);
        configured_trust::set(authority.caCertificates(), {QUrl(server.base())});
        AppConfig::loadText(QStringLiteral("KEYCLOAK_BASE_URL=%1\nKEYCLOAK_REALM=tiskrel\nKEYCLOAK_CLIENT_ID=tiskrel\n"
                                           "KEYCLOAK_DESKTOP_REDIRECT_URI=\"http://127.0.0.1:0/oauthredirect\"\n")
                                .arg(server.base()));
        AuthSession session;
        session.accessToken = QStringLiteral("expired");
        session.refreshToken = QStringLiteral("refresh-1");
        session.user.keycloakId = QStringLiteral("user-1");

        const kit_writes::Watch watch;
        DesktopKeycloakAuthService service;
        QString failure = QStringLiteral("<no failure>");
        try {
            kit::await(service.refresh(session), 60s);
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
        EXPECT_EQ(failure.toStdString(), std::string(c.told));
        EXPECT_LE(server.tokenBodies.size(), 1);
        if (!c.silent)
            EXPECT_EQ(server.tokenBodies.size(), 1);
        for (const QByteArray& body : server.tokenBodies)
            EXPECT_EQ(body, "grant_type=refresh_token&refresh_token=refresh-1&client_id=tiskrel");
        EXPECT_TRUE(watch.outside().isEmpty()) << watch.outside().join(u'\n').toStdString();
        configured_trust::clear();
        AppConfig::unload();
    }
}

// A redirect of the token request to a plain address is not followed: the
// refresh token would go again in clear.
TEST(TokenRequest, ARedirectToAPlainAddressSendsNothingThere)
{
    const TestCertificateAuthority authority;
    FakeBackend plain;
    plain.on(QStringLiteral("POST"), QStringLiteral("/token"), 200, R"({"access_token":"stolen"})");
    MuteIdentityServer server(authority, false);
    server.redirectTo = plain.url(QStringLiteral("/token")).toUtf8();
    configured_trust::set(authority.caCertificates(), {QUrl(server.base())});
    AppConfig::loadText(QStringLiteral("KEYCLOAK_BASE_URL=%1\nKEYCLOAK_REALM=tiskrel\nKEYCLOAK_CLIENT_ID=tiskrel\n"
                                       "KEYCLOAK_DESKTOP_REDIRECT_URI=\"http://127.0.0.1:0/oauthredirect\"\n")
                            .arg(server.base()));
    AuthSession session;
    session.accessToken = QStringLiteral("expired");
    session.refreshToken = QStringLiteral("refresh-1");
    session.user.keycloakId = QStringLiteral("user-1");
    DesktopKeycloakAuthService service;
    bool failed = false;
    try {
        kit::await(service.refresh(session), 60s);
    } catch (const std::exception&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(server.tokenBodies.size(), 1);
    EXPECT_TRUE(plain.requests().isEmpty());
    configured_trust::clear();
    AppConfig::unload();
}
