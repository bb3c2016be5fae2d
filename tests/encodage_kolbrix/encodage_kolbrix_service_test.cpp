/*
 * Sends the list, detail and validation calls of the two services to a fake backend and checks
 * both sides: the requests that arrive and the value or error text the caller gets. Each test
 * first registers its answers, then awaits the call, then reads the recorded requests or the
 * failure. The base address comes from the global configuration, which is loaded before each test
 * and dropped after it.
 */
#include "core/config/app_config.h"
#include "core/http/plain_error_message.h"
#include "core/utils/exceptions.h"
#include "encodage_kolbrix/services/encodage_kolbrix_service.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <gtest/gtest.h>

namespace {

class EncodageServiceTest : public ::testing::Test {
protected:
    // The address of the fake backend is known once it is constructed, so the configuration is
    // written here and not in a constant.
    void SetUp() override { AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/int/\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        // Checked before the configuration goes away, so that no request is still running without
        // it.
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    // Turns the outcome of a call into text, so that tables can compare successes and failures
    // alike: the user-facing message of the exception, or a marker when nothing is thrown. The
    // result of a successful call is discarded.
    template <typename T>
    static QString failureOf(QCoro::Task<T> task)
    {
        try {
            kit::await(std::move(task));
        } catch (const std::exception& failure) {
            return errorText(failure);
        }
        return QStringLiteral("<no failure>");
    }

    FakeBackend backend;
    TestSession session;
    EncodageKolbrixService service;
    EncodageKolbrixValidationService validation;
};

} // namespace

// The path carries the absolute value and the sign picks the mode: -17 asks for 17 with chantier,
// 17 asks for 17 with invoice. Zero counts as positive and takes invoice.
TEST_F(EncodageServiceTest, TheSignOfTheIdGivesPathAndMode)
{
    // The wildcard answers for all three ids, and for the longer path ending in /process on the
    // POST side.
    backend.on("GET", "/int/daily-services/validated/*", 200, R"({"IdPrestationJournaliere": -17})");
    backend.on("POST", "/int/daily-services/validated/*", 200, "");
    const struct {
        qint64 id;
        const char* number;
        const char* mode;
    } cases[] = {{-17, "17", "chantier"}, {17, "17", "invoice"}, {0, "0", "invoice"}};
    for (const auto& entry : cases) {
        // Forgets the requests of the previous case, so that exactly two remain: the read at index
        // 0 and the validation at index 1.
        backend.clearRequests();
        kit::await(service.loadDetail(entry.id));
        kit::await(validation.validerEncodage(testWrite(), entry.id));
        const QList<RecordedRequest> sent = backend.requests();
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent.at(0).path, QStringLiteral("/int/daily-services/validated/") + entry.number);
        EXPECT_EQ(sent.at(1).path, QStringLiteral("/int/daily-services/validated/") + entry.number + "/process");
        for (const RecordedRequest& request : sent) {
            EXPECT_EQ(request.query, QStringLiteral("encoding_mode=") + entry.mode) << entry.id;
            EXPECT_EQ(request.header("accept"), "application/json");
        }
        // The read has no body and names no content type; the validation declares JSON although
        // its body is empty.
        EXPECT_FALSE(sent.at(0).hasHeader("content-type"));
        EXPECT_EQ(sent.at(1).header("content-type"), "application/json");
        EXPECT_TRUE(sent.at(1).body.isEmpty());
    }
}

TEST_F(EncodageServiceTest, TheListIsReadFromItsObject)
{
    backend.on("GET", "/int/daily-services/validated", 200,
               R"({"client": [{"nom": "Dupont", "prestation": [{"idPrestationJournaliere": 7}, {"idPrestationJournaliere": -3}]}]})");
    const EncodageKolbrixListResponse list = kit::await(service.loadList());
    ASSERT_EQ(list.client.size(), 1);
    // The server sent 7 before -3, yet -3 is read first: the services do not keep the order of the
    // answer.
    EXPECT_EQ(list.client.at(0).prestation.at(0).idPrestationJournaliere, -3);
    EXPECT_EQ(backend.requests().at(0).query, "");
}

TEST_F(EncodageServiceTest, ReadFailures)
{
    // Three kinds of failure: valid JSON that is not an object, an HTTP status whose own message
    // is not shown, and a 200 whose body cannot be read as the expected type. The last kind covers
    // HTML, an empty body and a wrongly typed field.
    const struct {
        int status;
        QByteArray body;
        const char* failure;
    } cases[] = {
        {200, R"([{"IdPrestationJournaliere": 1}])", "Réponse invalide : objet attendu"},
        {200, "42", "Réponse invalide : objet attendu"},
        {404, R"({"message": "Prestation introuvable"})", "Erreur HTTP 404"},
        {500, "<html><body>Oups</body></html>", "Erreur HTTP 500"},
        {200, "<html>proxy</html>", "Réponse inattendue du serveur."},
        {200, "", "Réponse inattendue du serveur."},
        {200, R"({"regie": {"mainOeuvre": "x"}})", "Réponse inattendue du serveur."},
    };
    for (const auto& entry : cases) {
        // Registering the same path again replaces the answer for the next case.
        backend.on("GET", "/int/daily-services/validated/9", entry.status, entry.body);
        EXPECT_EQ(failureOf(service.loadDetail(9)), entry.failure) << entry.body.constData();
    }
    backend.on("GET", "/int/daily-services/validated", 200, R"({"client": "x"})");
    EXPECT_EQ(failureOf(service.loadList()), "Réponse inattendue du serveur.");
}

TEST_F(EncodageServiceTest, TheProcessAnswers)
{
    // A 200 is refused only when its body is an object whose success is the boolean false; the
    // string "false" and an array pass, and so does a blank body. The refusal shows the server's
    // message, or a default text when that is missing or null. A body that is not JSON fails as
    // unreadable.
    const struct {
        int status;
        QByteArray body;
        const char* failure;
    } cases[] = {
        {200, "", "<no failure>"},
        {200, "  \n ", "<no failure>"},
        {200, R"({"success": true})", "<no failure>"},
        {200, R"({"success": "false"})", "<no failure>"},
        {200, R"([false])", "<no failure>"},
        {200, R"({"success": false})", "Validation refusée"},
        {200, R"({"success": false, "message": null})", "Validation refusée"},
        {200, R"({"success": false, "message": "Déjà encodée"})", "Déjà encodée"},
        {200, "pas du json", "Réponse inattendue du serveur."},
    };
    for (const auto& entry : cases) {
        backend.on("POST", "/int/daily-services/validated/5/process", entry.status, entry.body);
        EXPECT_EQ(failureOf(validation.validerEncodage(testWrite(), 5)), entry.failure) << entry.body.constData();
    }
    // Another status speaks as every failed answer of the backends does.
    const struct {
        int status;
        QByteArray body;
    } refused[] = {{204, ""}, {500, R"({"message": "Panne"})"}};
    // 204 fails here although it is a 2xx status: an empty body passes with 200 only.
    for (const auto& entry : refused) {
        backend.on("POST", "/int/daily-services/validated/5/process", entry.status, entry.body);
        const QString failure = failureOf(validation.validerEncodage(testWrite(), 5));
        EXPECT_EQ(failure, "" + plainErrorMessage(entry.status, entry.body)) << entry.status;
    }
}
