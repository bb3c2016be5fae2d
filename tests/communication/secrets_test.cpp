/*
 * Saves a sending method and a mailbox whose bodies hold a secret, against a backend that refuses,
 * breaks and then accepts, and searches what came out for those secrets. A scoped catcher takes
 * over Qt's message handler and stores each line in a static list under a mutex. Failure texts are
 * gathered beside it, and both are searched while the catcher is still installed.
 */
#include "communication/services/communication_service.h"
#include "communication/services/mail_service.h"
#include "service_test_kit.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Qt takes a plain function as message handler, which can capture nothing, so the lines live in a
// static reached through a function.
QStringList& caughtLines()
{
    static QStringList lines;
    return lines;
}
std::mutex& caughtMutex()
{
    static std::mutex mutex;
    return mutex;
}

void catchLine(QtMsgType, const QMessageLogContext&, const QString& line)
{
    // Qt may call the handler from whichever thread logs, so the append is guarded.
    const std::lock_guard lock(caughtMutex());
    caughtLines() << line;
}

// Every line of every category, debug included, for the scope's life.
class CaughtLog {
public:
    CaughtLog()
    {
        // The static list outlives the scope, so lines of an earlier catcher are dropped first.
        caughtLines().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\n*.info=true"));
        _previous = qInstallMessageHandler(catchLine);
    }
    ~CaughtLog()
    {
        qInstallMessageHandler(_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList lines() const
    {
        const std::lock_guard lock(caughtMutex());
        return caughtLines();
    }

private:
    // Kept so that the destructor can put back the handler found at construction.
    QtMessageHandler _previous = nullptr;
};

class SecretsTest : public ServiceTestBase {};

} // namespace

TEST_F(SecretsTest, SecretsInBodiesAreNeverLoggedNorInFailures)
{
    const QString secret = QStringLiteral("S3cr3t-Api-Key-6fd1");
    const QString password = QStringLiteral("P@ssw0rd-Imap-91c2");
    const CaughtLog log;
    QStringList failures;
    {
        backend.onSequence("PUT", "/g/communication/sending-methods/5",
                           {FakeResponse::json(422, R"({"errors":{"config.api_key":["Clé refusée par le fournisseur"]}})"),
                            FakeResponse::json(500, "<html><body>Trace</body></html>"), FakeResponse::json(200, R"({"data":{"id":5}})")});
        backend.on("POST", "/g/communication/sending-methods", 401, "");
        const CommunicationService service;
        Json method = Json::parse(R"({"provider":"brevo","config":{}})");
        method["config"]["api_key"] = json::str(secret);
        // Three saves use up the three queued answers in order: 422, 500, 200.
        for (int i = 0; i < 3; ++i)
            failures << failureOf([&] { kit::await(service.saveSendingMethod(testWrite(), 5, method)); });
        failures << failureOf([&] { kit::await(service.saveSendingMethod(testWrite(), std::nullopt, method)); });
    }
    {
        backend.onSequence("POST", "/g/mail/settings/mailboxes",
                           {FakeResponse::json(422, R"({"errors":{"imap_password":["Mot de passe refusé"]}})"),
                            FakeResponse::json(502, "Bad gateway"), FakeResponse::json(201, R"({"data":{"id":3}})")});
        const MailService service;
        Json mailbox = Json::parse(R"({"label":"Info","imap_host":"imap.example.be"})");
        mailbox["imap_password"] = json::str(password);
        for (int i = 0; i < 3; ++i)
            failures << failureOf([&] { kit::await(service.save(testWrite(), std::nullopt, mailbox)); });
    }
    // Indexes follow the calls: 0 to 2 are the updates, 3 the refused creation, 4 to 6 the mailbox
    // saves. Index 2 met the 200, hence no failure.
    EXPECT_EQ(failures.at(0), "Clé refusée par le fournisseur");
    EXPECT_EQ(failures.at(2), "<no failure>");
    EXPECT_EQ(failures.at(4), "Mot de passe refusé");
    // The bodies did reach the backend: the secrets were there to leak.
    EXPECT_TRUE(backend.requests().at(0).body.contains(secret.toUtf8()));
    EXPECT_TRUE(backend.requests().last().body.contains(password.toUtf8()));
    for (const QString& text : failures + log.lines()) {
        EXPECT_FALSE(text.contains(secret)) << text.toStdString();
        EXPECT_FALSE(text.contains(password)) << text.toStdString();
    }
}
