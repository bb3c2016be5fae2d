#pragma once

#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

#include "core/auth/secure_auth_store.h"

#include <memory>

// Where the sign-in leaves the session and the chosen company in the secure store.
inline const QString kSessionKey = QString::fromLatin1(SecureAuthStore::kSessionKey);
inline const QString kCompanyKey = QString::fromLatin1(SecureAuthStore::kCompanyKey);

// A certificate authority made for one test run (openssl CLI, in a temporary
// folder) and a server certificate for 127.0.0.1 that it signed. Only this
// test process trusts it: trustInThisProcess() adds it to the default TLS
// configuration of the process, never to the system.
class TestCertificateAuthority {
public:
    TestCertificateAuthority();

    QString serverCertificatePath() const { return _dir.filePath(QStringLiteral("server.pem")); }
    QString serverKeyPath() const { return _dir.filePath(QStringLiteral("server.key")); }
    QList<QSslCertificate> caCertificates() const;
    void trustInThisProcess() const;

private:
    QTemporaryDir _dir;
};

// The OpenID Connect provider of tests/support/oidc/provider.mjs, started on
// 127.0.0.1 over HTTPS; stopped with the object.
class OidcProvider {
public:
    explicit OidcProvider(const TestCertificateAuthority& authority, QStringList extraArguments = {});
    ~OidcProvider();

    int port() const { return _port; }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(_port); }
    QString issuer() const { return _issuer; }

    // The token endpoint answers status (a server failure, no OAuth error)
    // until called again with 0.
    void failTokenRequests(int status);

    // ".env" text that points the program at this provider.
    QString envText(const QString& redirectUri = QStringLiteral("http://127.0.0.1:0/oauthredirect")) const;

private:
    std::unique_ptr<QProcess> _process;
    int _port = 0;
    QString _issuer;
};
