/*
 * Makes a throwaway certificate authority and a server certificate with the openssl command, then
 * runs a Node provider on them as a child process. The authority comes first, and its temporary
 * folder must still exist when the provider starts, because key and certificate are passed by
 * path. The provider prints one JSON line with its port and issuer, which the constructor waits
 * for and keeps for the addresses given out later. From then on the child is steered through its
 * stdin: a line changes its token answers, and closing it ends the process. The waits block the
 * calling thread, and a setup step that fails throws std::runtime_error.
 */
#include "oidc_provider.h"

#include "core/utils/json.h"
#include "support/source_dir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslConfiguration>

#include <stdexcept>

namespace {

// Runs openssl to its end in the given folder, so the file names in the arguments can stay
// relative. An openssl that cannot be started also ends in the exception, since waitForFinished
// then returns false.
void run(const QString& workingDirectory, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + process.readAllStandardError().toStdString());
}

// The repository: named by CTest, else found from this file, tests/auth/oidc_provider.cpp
// (relative when a compiler cache rewrote the paths, so the name from CTest comes first).
QString sourceDir() { return kit::sourceDir(); }

} // namespace

// The order matters: the last command signs server.csr with the authority's key and reads
// server.ext, so these files must be there before it.
TestCertificateAuthority::TestCertificateAuthority()
{
    if (!_dir.isValid())
        throw std::runtime_error("no temporary folder");
    const QString dir = _dir.path();
    // -nodes leaves the key without a passphrase, so nothing stops to ask for one.
    run(dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
              "/CN=Tiskrel Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    run(dir, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
    // TLS clients compare the address with subjectAltName, so the IP must stand there and not only
    // in the subject.
    QFile extensions(_dir.filePath(QStringLiteral("server.ext")));
    extensions.open(QIODevice::WriteOnly);
    extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage=serverAuth\n");
    // Closing flushes the text to disk before openssl, another process, reads it.
    extensions.close();
    run(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.pem",
              "-days", "2", "-extfile", "server.ext"});
}

QList<QSslCertificate> TestCertificateAuthority::caCertificates() const
{
    return QSslCertificate::fromPath(_dir.filePath(QStringLiteral("ca.pem")));
}

// Adds to a copy of the default configuration, so the authorities already in it stay. Connections
// already set up keep their old configuration: call this before the first request.
void TestCertificateAuthority::trustInThisProcess() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(caCertificates());
    QSslConfiguration::setDefaultConfiguration(configuration);
}

OidcProvider::OidcProvider(const TestCertificateAuthority& authority, QStringList extraArguments)
    : _process(std::make_unique<QProcess>())
{
    const QString script = sourceDir() + QStringLiteral("/tests/support/oidc/provider.mjs");
    // Checked up front, so that a missing package gives a clear message instead of two failed
    // starts.
    if (!QDir(sourceDir() + QStringLiteral("/node_modules/oidc-provider")).exists())
        throw std::runtime_error("node_modules/oidc-provider is missing: run npm ci at the repository root");
    // Port 0 lets the system pick a free one, so runs side by side do not collide; the real number
    // comes back in the ready line.
    QStringList arguments{script, QStringLiteral("--cert"), authority.serverCertificatePath(), QStringLiteral("--key"),
                          authority.serverKeyPath(), QStringLiteral("--port"), QStringLiteral("0"),
                          QStringLiteral("--exit-with-stdin")};
    arguments += extraArguments;
    // A provider starts in a second or two even beside the sanitized tests,
    // yet one start in a few hundred on a loaded machine never printed its
    // line: past a minute it is ended and started once more.
    QByteArray line;
    QString failures;
    for (int attempt = 0; attempt < 2 && !line.contains('\n'); ++attempt) {
        // A fresh object carries over no state or unread output from the process that was killed.
        if (attempt > 0)
            _process = std::make_unique<QProcess>();
        // Warnings on stderr must not mix with the JSON line on stdout.
        _process->setProcessChannelMode(QProcess::SeparateChannels);
        _process->start(QStringLiteral("node"), arguments);
        // One minute for the whole attempt, starting and reading together.
        const QDeadlineTimer deadline(std::chrono::minutes(1));
        if (!_process->waitForStarted(int(deadline.remainingTime())))
            throw std::runtime_error("node could not be started");
        line.clear();
        while (!line.contains('\n')) {
            // Also false when the process ends by itself, so a provider that crashes is started
            // again without waiting out the minute.
            if (deadline.hasExpired() || !_process->waitForReadyRead(int(deadline.remainingTime()))) {
                failures += QStringLiteral("attempt %1: %2, printed \"%3\", errors: %4\n")
                                .arg(attempt + 1)
                                .arg(_process->state() == QProcess::Running ? QStringLiteral("still running")
                                                                            : QStringLiteral("ended"))
                                .arg(QString::fromUtf8(line + _process->readAllStandardOutput()),
                                     QString::fromUtf8(_process->readAllStandardError()));
                _process->kill();
                _process->waitForFinished(3000);
                line.clear();
                break;
            }
            line += _process->readAllStandardOutput();
        }
    }
    if (!line.contains('\n'))
        throw std::runtime_error("the provider did not start:\n" + failures.toStdString());
    // Only the first line is parsed; anything read after it is dropped.
    const Json ready = json::parse(line.left(line.indexOf('\n')));
    _port = int(ready.at("port").get<int>());
    _issuer = json::qstr(ready.at("issuer").get<std::string>());
}

// Returns once the provider has answered with a full line, so a token request sent afterwards
// meets the new status. The text of the answer is not looked at.
void OidcProvider::failTokenRequests(int status)
{
    _process->write(QStringLiteral("token-status %1\n").arg(status).toLatin1());
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!_process->waitForReadyRead(60000))
            throw std::runtime_error("the provider did not take the token status");
        answer += _process->readAllStandardOutput();
    }
}

OidcProvider::~OidcProvider()
{
    // A closed stdin ends the provider; kill it if it lingers.
    _process->closeWriteChannel();
    if (!_process->waitForFinished(3000)) {
        _process->kill();
        _process->waitForFinished(3000);
    }
}

QString OidcProvider::envText(const QString& redirectUri) const
{
    return QStringLiteral("KEYCLOAK_BASE_URL=%1\nKEYCLOAK_REALM=tiskrel\nKEYCLOAK_CLIENT_ID=tiskrel\nKEYCLOAK_DESKTOP_REDIRECT_URI=\"%2\"\n")
        .arg(baseUrl(), redirectUri);
}
