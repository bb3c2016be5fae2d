/*
 * Runs the Organilog CSV import against a local fake backend and checks both the multipart request
 * it sends and what the caller gets back. The fixture points the configuration at the backend and
 * holds a test session that supplies the token and the company. Each request test queues answers
 * for the import route, awaits importCsv, then reads the recorded requests. Failures pass through
 * failureOf, which turns an exception into the text a user would see. A separate table calls the
 * decoder directly, with no network involved.
 */
#include "clients/services/client_organilog_import_service.h"
#include "core/config/app_config.h"
#include "core/session/app_session.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/test_write.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

// The members are built before SetUp runs, so the backend already has its address when the
// configuration is written. They are destroyed in reverse order, the service first and the backend
// last.
class OrganilogImportTest : public ::testing::Test {
protected:
    // The configuration is global to the process: each test loads it with its own backend's
    // address, and TearDown unloads it so that nothing leaks into the next test.
    void SetUp() override { AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c/\n").arg(backend.baseUrl())); }
    void TearDown() override { AppConfig::unload(); }

    // Gives the user-facing text of whatever the call throws. A call that succeeds yields the
    // marker "<no failure>", so a comparison with an expected message also fails when nothing was
    // thrown.
    QString failureOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const std::exception& error) {
            return errorText(error);
        }
        return QStringLiteral("<no failure>");
    }

    FakeBackend backend;
    TestSession session;
    ClientOrganilogImportService service;
};

} // namespace

TEST_F(OrganilogImportTest, SendsTheFormWithTheSessionsTokenAndCompany)
{
    backend.on("POST", "/c/clients/import", 200, R"({"created_count":2,"updated_count":1,"skipped_count":0})");
    const QByteArray csv = "nom;ville\r\nDupont;Liège\r\n";
    // The path has Windows separators, a space and accents. Only its last component may be sent,
    // so "C:\exports\clients été.csv" must arrive as "clients été.csv".
    const Json answer = kit::await(service.importCsv(testWrite(), csv, QStringLiteral("C:\\exports\\clients été.csv")));
    EXPECT_EQ(answer["created_count"], 2);

    ASSERT_EQ(backend.requests().size(), 1);
    const RecordedRequest sent = backend.requests()[0];
    EXPECT_EQ(sent.header("authorization"), "Bearer test-token");
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_EQ(sent.header("x-vortan-company-slug"), "acme");
    // The boundary is chosen by the sender, so only the prefix is compared.
    EXPECT_TRUE(sent.header("content-type").startsWith("multipart/form-data; boundary="));
    // As cpp-httplib's own parser takes the parts apart.
    ASSERT_EQ(sent.parts.size(), 2);
    EXPECT_EQ(sent.parts[0].name, "file");
    EXPECT_EQ(sent.parts[0].fileName, "clients été.csv");
    EXPECT_EQ(sent.parts[0].content, csv);
    EXPECT_EQ(sent.parts[1].name, "source");
    // An empty file name marks "source" as a plain form field rather than a second file.
    EXPECT_EQ(sent.parts[1].fileName, "");
    EXPECT_EQ(sent.parts[1].content, "organilog");
}

TEST_F(OrganilogImportTest, NoCompanyNoHeader)
{
    // Signs the same session in again without a company, which is what must make the header
    // disappear.
    AppSession::instance().setSignedInForTesting(session.initialSession(), std::nullopt);
    backend.on("POST", "/c/clients/import", 204, "");
    const Json answer = kit::await(service.importCsv(testWrite(), "a;b\n", QStringLiteral("x.csv")));
    // An empty 204 has no JSON to return, so the caller gets an object that carries the status
    // alone.
    EXPECT_EQ(answer, Json::parse(R"({"status":204})"));
    EXPECT_FALSE(backend.requests()[0].hasHeader("x-vortan-company-slug"));
}

TEST_F(OrganilogImportTest, OneResendWithARenewedTokenAfter401)
{
    // The first request takes the 401 and the second the 200, so the awaited result can come only
    // from the resend.
    backend.onSequence("POST", "/c/clients/import",
                       {FakeResponse::json(401, ""), FakeResponse::json(200, R"({"created_count":1})")});
    EXPECT_EQ(kit::await(service.importCsv(testWrite(), "a\n", QStringLiteral("x.csv")))["created_count"], 1);
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer test-token");
    EXPECT_EQ(sent[1].header("authorization"), "Bearer refreshed-token-1");
    // The resend must carry the whole form again, file and source, not just the new token.
    EXPECT_EQ(sent[1].parts.size(), 2);
    EXPECT_EQ(session.refreshCount(), 1);
}

TEST_F(OrganilogImportTest, TwiceRefusedFailsWithTheSecondAnswer)
{
    // The two refusals have different texts, which shows that the second one is reported. Its
    // surrounding blanks and line break are trimmed.
    backend.onSequence("POST", "/c/clients/import", {FakeResponse::json(401, "Jeton refusé"), FakeResponse::json(401, "  Toujours refusé \n")});
    EXPECT_EQ(failureOf([&] { kit::await(service.importCsv(testWrite(), "a\n", QStringLiteral("x.csv"))); }), "Toujours refusé");
    EXPECT_EQ(backend.requests().size(), 2);

    backend.clearRequests();
    // With an empty body there is no text to show, so the message is built from the status. The
    // 401 is still tried twice.
    backend.on("POST", "/c/clients/import", 401, "");
    EXPECT_EQ(failureOf([&] { kit::await(service.importCsv(testWrite(), "a\n", QStringLiteral("x.csv"))); }), "Erreur import Organilog 401");
    EXPECT_EQ(backend.requests().size(), 2);

    // Other failures are not sent again.
    backend.clearRequests();
    backend.on("POST", "/c/clients/import", 503, "");
    EXPECT_EQ(failureOf([&] { kit::await(service.importCsv(testWrite(), "a\n", QStringLiteral("x.csv"))); }), "Erreur import Organilog 503");
    // One request: the resend belongs to the 401 alone, since a new token would not cure a 503.
    EXPECT_EQ(backend.requests().size(), 1);
}

TEST_F(OrganilogImportTest, NoTokenNoRequest)
{
    // Arranged before the session expires, so that the renewal the import then needs is the one
    // that fails.
    session.nextRefreshFails(QStringLiteral("Rafraîchissement TiskrelID impossible."));
    session.expire();
    // The exact wording is left open here; what counts is that the call fails before anything
    // reaches the backend.
    EXPECT_NE(failureOf([&] { kit::await(service.importCsv(testWrite(), "a\n", QStringLiteral("x.csv"))); }), "<no failure>");
    EXPECT_EQ(backend.requests().size(), 0);
}

TEST_F(OrganilogImportTest, TimeLimitAndLostConnection)
{
    {
        // The block limits the short time limit to this half, so the connection check below runs
        // without it.
        const ScopedTunable quick(ClientOrganilogImportService::kUploadLimit, 50ms);
        // No answer comes within the limit: the file may have been imported,
        // an unknown outcome that is never sent again by itself.
        HeldAnswers never;
        backend.on("POST", "/c/clients/import", never.hold(FakeResponse::json(200, "{}")));
        EXPECT_EQ(failureOf([&] { kit::await(service.importCsv(testWrite(), "a\n", QStringLiteral("x.csv"))); }), outcomeUnknownMessage());
        EXPECT_EQ(backend.count("POST", "/c/clients/import"), 1);
    }
    // Replaces the backend's address with a local port where no server is expected to listen, so
    // the connection itself fails. This gets a different message from the timeout, where the
    // request did arrive.
    AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=http://127.0.0.1:1\n"));
    EXPECT_EQ(failureOf([&] { kit::await(service.importCsv(testWrite(), "a\n", QStringLiteral("x.csv"))); }),
              "Connexion au serveur impossible. Vérifie ta connexion puis réessaie.");
}

TEST(OrganilogImportDecode, SuccessTable)
{
    struct Case {
        int status;
        const char* body;
        const char* result;
    };
    // An object is returned as it is. A blank body gives only the status, and any other JSON value
    // is wrapped with its trimmed text: " [1, 2] " with 201 becomes status 201 and body "[1, 2]".
    // A string keeps its quotes in that text.
    const Case cases[] = {
        {204, "", R"({"status":204})"},
        {200, "  \n", R"({"status":200})"},
        {200, R"({"created_count":3})", R"({"created_count":3})"},
        {201, " [1, 2] ", R"({"status":201,"body":"[1, 2]"})"},
        {200, "\"ok\"", R"({"status":200,"body":"\"ok\""})"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.body);
        EXPECT_EQ(ClientOrganilogImportService::_decodeSuccess(HttpResponse{entry.status, {}, entry.body, {}, {}}), Json::parse(entry.result));
    }
    // The status decides first: an unreadable 200 is an unexpected answer, while an error status
    // shows the server's own text only when it suits the user and otherwise falls back to the
    // number.
    const struct {
        int status;
        const char* body;
        const char* failure;
    } failures[] = {
        // Not the parser's English.
        {200, "pas du json", "Réponse inattendue du serveur."},
        {200, "<html>Portail captif</html>", "Réponse inattendue du serveur."},
        {422, " Colonne manquante dans le fichier. ", "Colonne manquante dans le fichier."},
        // A proxy's or a server's English is not shown: the status speaks.
        {502, "Bad Gateway", "Erreur import Organilog 502"},
        {422, "The given data was invalid.", "Erreur import Organilog 422"},
        // The message, not the JSON around it.
        {422, R"({"message":"Fichier vide.","errors":{}})", "Fichier vide."},
        {422, R"({"message":null})", "Erreur import Organilog 422"},
        // A page is never shown.
        {502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "Erreur import Organilog 502"},
    };
    for (const auto& c : failures) {
        try {
            ClientOrganilogImportService::_decodeSuccess(HttpResponse{c.status, {}, c.body, {}, {}});
            // Reached only when the decoder returned instead of throwing; without it such a row
            // would pass unnoticed.
            ADD_FAILURE() << c.body;
        } catch (const Exception& failure) {
            EXPECT_EQ(failure.toString(), QString::fromUtf8(c.failure)) << c.body;
        }
    }
}
