/*
 * Checks which requests the intervention services send and how they turn answers into data or into
 * French texts for the user. Most tests walk a table: each row registers an answer for a path,
 * calls the service and compares the result or the failure text. The validation body is tested on
 * its own, without a backend: the user's choices and two value snapshots become a data object, and
 * that object becomes JSON. The service tests then check that this same JSON is what gets posted.
 * The fixture points the configuration at the fake backend, and a test may change the base path
 * midway.
 */
#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "intervention/services/intervention_statistics_service.h"
#include "intervention/services/prestation_archive_service.h"
#include "intervention/services/prestation_journaliere_service.h"
#include "intervention/services/prestation_validation_service.h"
#include "intervention_failures.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the task to its end, drops any result and returns the text of its failure. A task that
// succeeds gives "<no failure>", which the archive table compares against. The task is moved into
// the await because a coroutine task cannot be copied.
template <typename T>
QString serviceFailure(QCoro::Task<T> task)
{
    return failureOf([&task] { kit::await(std::move(task)); });
}

class PrestationServicesTest : public ::testing::Test {
protected:
    void SetUp() override { useBase(QStringLiteral("/api/v1/")); }
    void TearDown() override { AppConfig::unload(); }
    // Tests may call this again to change the base path; a service created afterwards then works
    // with the new one.
    void useBase(const QString& path)
    {
        AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1%2\n").arg(backend.baseUrl(), path));
    }

    FakeBackend backend;
    TestSession session;
};

// Expected for a 404 whose body is an HTML page. A 404 with a JSON message shows that message
// instead.
const char* const kPlain404 = "Service introuvable (erreur 404). L’adresse du serveur configurée dans l’application est peut-être obsolète.";

} // namespace

TEST_F(PrestationServicesTest, DaysAreAskedOnEitherBaseAndSortedByDayThenLowerCaseName)
{
    // Six entries go in and four come out: the number and the bare string are skipped without
    // failing the whole list. Zoé leads because her day is earlier; the others share a day and
    // follow by lower-case name: alice, bernard, émile.
    backend.on("GET", "/api/v1/daily-services/mobile", 200, R"({"data": {"workers": [
        {"name": "Émile", "date": "2024-07-04"}, 3, "texte", {"name": "bernard", "date": "2024-07-04"},
        {"name": "Zoé", "date": "2024-07-03"}, {"name": "alice", "date": "2024-07-04"}]}})");
    // With or without the final slash, the base must give the same target, with no doubled or lost
    // slash.
    for (const char* base : {"/api/v1/", "/api/v1"}) {
        SCOPED_TRACE(base);
        useBase(QString::fromUtf8(base));
        // Without this, the second pass would also count the request of the first.
        backend.clearRequests();
        const QList<TechnicianDayData> days = kit::await(PrestationJournaliereService().loadTechnicians());
        QStringList names;
        for (const TechnicianDayData& day : days)
            names << day.name;
        EXPECT_EQ(names, (QStringList{"Zoé", "alice", "bernard", "Émile"}));
        ASSERT_EQ(backend.requests().size(), 1);
        const RecordedRequest sent = backend.requests()[0];
        EXPECT_EQ(sent.target, "/api/v1/daily-services/mobile");
        EXPECT_EQ(sent.header("accept"), "application/json");
        EXPECT_EQ(sent.header("content-type"), "application/json");
        EXPECT_EQ(sent.header("authorization"), "Bearer test-token");
    }
}

TEST_F(PrestationServicesTest, TaskIdsAreDecodedIntoInterventionAndTaskIndex)
{
    // The answer names intervention 12 whatever id was asked for, so the check on the detail shows
    // that its id is read from the body and not from the argument.
    backend.on("GET", "/api/v1/daily-services/interventions/*", 200, R"({"data": {"intervention_id": 12, "success": false}})");
    // A negative id packs two numbers: the intervention times 1000, plus the task's position
    // counted from 1. So -12003 gives 12003, then intervention 12 and remainder 3, hence index 2;
    // -7001 gives intervention 7 and index 0. Zero and positive ids are plain intervention ids
    // with index 0.
    const struct {
        qint64 taskId;
        const char* target;
    } cases[] = {
        {-12003, "/api/v1/daily-services/interventions/12?task_index=2"},
        {345, "/api/v1/daily-services/interventions/345?task_index=0"},
        {-7001, "/api/v1/daily-services/interventions/7?task_index=0"},
        {0, "/api/v1/daily-services/interventions/0?task_index=0"},
    };
    for (const auto& entry : cases) {
        backend.clearRequests();
        const PrestationDetailData detail = kit::await(PrestationDetailService().loadDetail(entry.taskId));
        EXPECT_EQ(detail.idIntervention, 12); // no "success" flag is read
        ASSERT_EQ(backend.requests().size(), 1);
        EXPECT_EQ(backend.requests()[0].target, entry.target) << entry.taskId;
    }
    // The smallest 64-bit number has no positive counterpart, so simply negating it would
    // overflow. The decoding must still give its digits without the last three:
    // 9223372036854775808 divided by 1000.
    EXPECT_EQ(PrestationDetailService::_decodeTaskId(std::numeric_limits<qint64>::min()).first, 9223372036854775LL);
}

TEST_F(PrestationServicesTest, ReadFailures)
{
    const char* list = "/api/v1/daily-services/mobile";
    const char* task = "/api/v1/daily-services/interventions/12";
    // Three kinds of failure are told apart. A wrong outer shape names the part that was expected,
    // an error status uses the server's trimmed message or a fixed text, and anything else that
    // cannot be parsed or has a wrong type gets the general text. Only status 200 counts as
    // success, so a well-formed 201 fails too.
    const struct {
        const char* path;
        int status;
        const char* body;
        const char* text;
    } cases[] = {
        {list, 200, R"({"data": {"workers": {}}})", "Réponse JSON invalide : data.workers attendu"},
        {list, 200, R"({"data": []})", "Réponse JSON invalide : data.workers attendu"},
        {list, 200, "[1]", "Réponse JSON invalide : data.workers attendu"},
        {task, 200, R"({"data": [1]})", "Réponse JSON invalide : data objet attendu"},
        {task, 404, R"({"message": "  Tâche introuvable  "})", "Tâche introuvable"},
        {task, 404, "<html><body>Not Found</body></html>", kPlain404},
        {list, 404, "<!DOCTYPE html><html></html>", kPlain404},
        {list, 201, R"({"data": {"workers": []}})", "Réponse inattendue du serveur (erreur 201)."},
        // Neither the parser's English nor a type error in English reaches the user.
        {list, 200, "<html>proxy</html>", "Réponse inattendue du serveur."},
        {task, 200, "", "Réponse inattendue du serveur."},
        {list, 200, R"({"data": {"workers": [{"day": "lundi"}]}})", "Réponse inattendue du serveur."},
        {task, 200, R"({"data": {"work": "95"}})", "Réponse inattendue du serveur."},
        {task, 200, R"({"data": {"catalogs": {"job_types": {}}}})", "Réponse inattendue du serveur."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.body);
        // Registering a path again replaces its earlier answer, which is what lets the rows share
        // two paths.
        backend.on("GET", entry.path, entry.status, entry.body);
        // This compares pointers, not text. It works because the rows hold the very pointers
        // declared above; a row with its own string literal could go to the wrong service.
        const QString text = entry.path == list ? serviceFailure(PrestationJournaliereService().loadTechnicians())
                                                : serviceFailure(PrestationDetailService().loadDetail(12));
        EXPECT_EQ(text, QString::fromUtf8(entry.text));
    }
}

// ---- validation

namespace {

// One work type for each way of pricing. Type 2 is after-sales through its flag, type 4 is
// internal through its price mode, and type 3 carries neither, so only its label makes it a fixed
// price.
PrestationDetailData validationTask()
{
    return prestationDetailFromDailyService(Json::parse(R"({
        "intervention_id": 12, "task_index": 2, "client": {"id": 5, "name": "Dupont"},
        "catalogs": {"work_types": [{"id": 1, "label": "Pose"}, {"id": 2, "label": "SAV", "est_sav": true},
                                    {"id": 3, "label": "Forfait pose"}, {"id": 4, "label": "Atelier", "mode_prix": "interne"}]}})"));
}

EditableValuesSnapshot validationValues(bool pauseDeducted)
{
    // The values are positional, so their order must follow the struct. The minutes end in .5 on
    // purpose: 125.5, 29.5 and 30.5 are sent as 126, 30 and 31, so halves go up and not to the
    // nearest even number. The amounts are passed on as given: 109.375 and 18.905 add up to
    // 128.280, yet the body keeps the 128.285 stated here.
    return {125.5, 29.5, pauseDeducted, 30.5, 135, 42.005, 52.5, true, 0.45, 109.375, 18.905, 128.285};
}

} // namespace

TEST(PrestationValidationData, BodiesOfNormalAfterSalesForfaitAndInterneTasks)
{
    const PrestationDetailData task = validationTask();
    const MaterialValuesSnapshot material{12.345, 1.7, 20.985, true};
    ValidationChoices choices;
    choices.selectedMetierId = 7;
    choices.selectedEncoderDansId = 3;
    // The outer blanks of both texts must be gone in the body, while the inner ones and the
    // quotation marks stay.
    choices.travailRealise = QStringLiteral("  Pose « porte »  ");
    choices.materiel = QStringLiteral(" Vis ");
    // Both snapshots are required. If either is missing there is no data at all, rather than a
    // body with made-up zeros.
    EXPECT_EQ(prestation::validationDataOf(task, choices, std::nullopt, material), std::nullopt);
    EXPECT_EQ(prestation::validationDataOf(task, choices, validationValues(true), std::nullopt), std::nullopt);

    // This part is the same for all four tasks. The bodies are compared as text, so the order of
    // the keys and the way numbers are written count as well.
    const char* const head = R"({"task_index":2,"work":{"billable_minutes":126,"description_edited":"Pose « porte »"},)"
                             R"("travel":{"billable_minutes":30,"distance_km":42.005},)"
                             R"("pricing":{"hourly_rate":52.5,"hourly_rate_manual":true,"km_rate":0.45,"labor_amount":109.375,)"
                             R"("travel_amount":18.905,"total_amount":128.285},)";
    // The rows differ in materials, selection and pause. A fixed price sends a sale amount of 0
    // but keeps the purchase amount and the pending flag; internal work sends 0 for both and
    // clears the flag. After-sales work sends no billing target although 3 was chosen. A pause
    // that is not deducted is sent as 0 minutes.
    const struct {
        const char* name;
        qint64 workType;
        bool pause;
        bool picked;
        const char* rest;
    } cases[] = {
        {"normal, pause deducted", 1, true, false,
         R"("materials":{"edited_text":"Vis","purchase_amount":12.345,"sale_amount":20.985,"price_pending":true},)"
         R"("selection":{"client_id":5,"client_address_id":0,"client_name":"","client_address":"","job_type_id":7,"work_type_id":1,)"
         R"("billing_target_id":3,"sav_invoice":false,"sav_chantier":true},"pause_minutes":31})"},
        {"after-sales, picked client", 2, false, true,
         R"("materials":{"edited_text":"Vis","purchase_amount":12.345,"sale_amount":20.985,"price_pending":true},)"
         R"("selection":{"client_id":9,"client_address_id":4,"client_name":"Martin SA","client_address":"Rue Haute 3","job_type_id":7,)"
         R"("work_type_id":2,"billing_target_id":null,"sav_invoice":false,"sav_chantier":true},"pause_minutes":0})"},
        {"forfait", 3, false, false,
         R"("materials":{"edited_text":"Vis","purchase_amount":12.345,"sale_amount":0.0,"price_pending":true},)"
         R"("selection":{"client_id":5,"client_address_id":0,"client_name":"","client_address":"","job_type_id":7,"work_type_id":3,)"
         R"("billing_target_id":3,"sav_invoice":false,"sav_chantier":true},"pause_minutes":0})"},
        {"interne", 4, true, false,
         R"("materials":{"edited_text":"Vis","purchase_amount":0.0,"sale_amount":0.0,"price_pending":false},)"
         R"("selection":{"client_id":5,"client_address_id":0,"client_name":"","client_address":"","job_type_id":7,"work_type_id":4,)"
         R"("billing_target_id":3,"sav_invoice":false,"sav_chantier":true},"pause_minutes":31})"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ValidationChoices chosen = choices;
        chosen.selectedTypeTravailId = entry.workType;
        // Set for every row: the flag is sent as chosen, even when the work type is not
        // after-sales.
        chosen.savChantier = true;
        if (entry.picked) {
            ClientPickerItem client;
            client.id = 9;
            client.displayName = QStringLiteral("Martin SA");
            // The body takes the id and the short address; the longer display text with the town
            // is not sent. The picked client also replaces the task's own client 5.
            client.address = {4, QStringLiteral("Rue Haute 3"), QStringLiteral("Rue Haute 3 • 4000 Liège")};
            chosen.pickedClient = client;
        }
        const std::optional<InterventionValidationData> data =
            prestation::validationDataOf(task, chosen, validationValues(entry.pause), material);
        ASSERT_TRUE(data.has_value());
        // The coefficient and the total duration are kept in the data object but do not appear in
        // the JSON, so they need checks of their own.
        EXPECT_EQ(data->coefficient, 1.7);
        EXPECT_EQ(data->dureeTotale, 135);
        EXPECT_EQ(json::dump(data->toDailyServiceJson()).toStdString(), std::string(head) + entry.rest);
    }
    // An id that is not in the catalog falls back to normal pricing and does not count as
    // after-sales.
    EXPECT_EQ(prestation::_pricingModeOf(task, 99), "normal");
    EXPECT_FALSE(prestation::isSav(task, 99));
}

TEST_F(PrestationServicesTest, ValidationAnswers)
{
    const char* path = "/api/v1/daily-services/interventions/12/validate";
    InterventionValidationData data;
    data.taskIndex = 1;
    data.dureeTravail = 2.5;
    // An unreadable id is not a failure: the validation went through, so "x", 1e300 or a missing
    // record merely give no id. Whole floats and numeric strings are accepted, so 42.0 and "42"
    // both give 42. Only a literal false in "success" means refusal; the 0 still returns id 3. A
    // 201 fails even with a good record.
    const struct {
        int status;
        const char* body;
        std::optional<qint64> id;
        const char* failure;
    } cases[] = {
        {200, R"({"data": {"billing_record": {"id": 42}}})", 42, nullptr},
        {200, R"({"data": {"billing_record": {"id": 42.0}}})", 42, nullptr},
        {200, R"({"data": {"billing_record": {"id": "42"}}})", 42, nullptr},
        {200, R"({"data": {"billing_record": {"id": "x"}}})", std::nullopt, nullptr},
        {200, R"({"data": {"billing_record": {"id": 1e300}}})", std::nullopt, nullptr},
        {200, R"({"data": {}})", std::nullopt, nullptr},
        {200, R"({"success": true, "data": {"billing_record": 7}})", std::nullopt, nullptr},
        {200, "[1]", std::nullopt, nullptr},
        {200, R"({"success": false})", std::nullopt, "Validation refusée"},
        {200, R"({"success": false, "message": "Tâche déjà validée"})", std::nullopt, "Tâche déjà validée"},
        {200, R"({"success": 0, "data": {"billing_record": {"id": 3}}})", 3, nullptr},
        {200, "pas du json", std::nullopt, "Réponse inattendue du serveur."},
        {201, R"({"data": {"billing_record": {"id": 42}}})", std::nullopt, "Réponse inattendue du serveur (erreur 201)."},
        {422, R"({"message": "Client manquant"})", std::nullopt, "Client manquant"},
        {500, "", std::nullopt, "Le serveur a rencontré une erreur (500). Réessayez plus tard."},
    };
    PrestationValidationService service;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.body);
        backend.on("POST", path, entry.status, entry.body);
        // A null failure text marks a row that must succeed; only then is the id compared.
        if (entry.failure) {
            EXPECT_EQ(serviceFailure(service.validerIntervention(testWrite(), data, 12)), QString::fromUtf8(entry.failure));
        } else {
            EXPECT_EQ(kit::await(service.validerIntervention(testWrite(), data, 12)), entry.id);
        }
    }
    // The data does not change between rows, so the last request can stand for all of them.
    const RecordedRequest sent = backend.requests().last();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_EQ(sent.body, json::dump(data.toDailyServiceJson()));
    // One POST for each row, failures included: a refused or failed validation is not sent a
    // second time by itself.
    EXPECT_EQ(backend.count("POST", path), int(std::size(cases)));
}

TEST_F(PrestationServicesTest, AnAfterSalesTaskWithoutEitherBoxSendsNothing)
{
    // The backend would accept the request, so an empty request list shows that the service
    // stopped before sending.
    backend.on("POST", "/api/v1/daily-services/interventions/12/validate", 200, R"({"data": {}})");
    InterventionValidationData data;
    data.isSav = true;
    PrestationValidationService service;
    EXPECT_EQ(serviceFailure(service.validerIntervention(testWrite(), data, 12)),
              "Pour un SAV, cochez « Facture SAV ? » ou « Encoder dans chantier ? » (ou les deux).");
    EXPECT_TRUE(backend.requests().isEmpty());
    // One of the two boxes is enough. The answer holds no billing record, hence the empty id.
    data.savInvoice = true;
    EXPECT_EQ(kit::await(service.validerIntervention(testWrite(), data, 12)), std::nullopt);
    const Json sent = Json::parse(backend.requests().at(0).body.toStdString());
    EXPECT_TRUE(sent["selection"]["billing_target_id"].is_null());
}

TEST_F(PrestationServicesTest, PhotoDeletion)
{
    const char* path = "/api/v1/daily-services/interventions/12/photos";
    // When the server lists what it deleted, that list is returned, with other values turned into
    // text: the number 2 becomes "2". If the list is missing or is not an array, the requested
    // path is returned alone, so the caller still learns which photo is gone.
    const struct {
        int status;
        const char* body;
        QStringList paths;
        const char* failure;
    } cases[] = {
        {200, R"({"data": {"deleted": ["a/1.jpg", 2, "a/1-thumb.jpg"]}})", {"a/1.jpg", "2", "a/1-thumb.jpg"}, nullptr},
        {200, R"({"data": {}})", {"a/1 é.jpg"}, nullptr},
        {200, R"({"data": {"deleted": "a/1.jpg"}})", {"a/1 é.jpg"}, nullptr},
        {200, "[]", {"a/1 é.jpg"}, nullptr},
        {200, "<html></html>", {}, "Réponse inattendue du serveur."},
        {404, R"({"message": "Photo introuvable"})", {}, "Photo introuvable"},
    };
    PrestationValidationService service;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.body);
        backend.on("DELETE", path, entry.status, entry.body);
        if (entry.failure)
            EXPECT_EQ(serviceFailure(service.deletePhoto(testWrite(), 12, QStringLiteral("a/1 é.jpg"))), QString::fromUtf8(entry.failure));
        else
            EXPECT_EQ(kit::await(service.deletePhoto(testWrite(), 12, QStringLiteral("a/1 é.jpg"))), entry.paths);
    }
    // The path travels in the JSON body, not in the address, and its space and accent arrive there
    // unescaped.
    const RecordedRequest sent = backend.requests().last();
    EXPECT_EQ(sent.method, "DELETE");
    EXPECT_EQ(sent.body, R"({"photo":"a/1 é.jpg"})");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("accept"), "application/json");
}

// ---- archive and statistics

TEST_F(PrestationServicesTest, ArchiveAnswers)
{
    const char* path = "/api/v1/daily-services/interventions/12/archive";
    // As for validation, only the boolean false refuses: the string "false", an absent key or even
    // an array counts as archived. A null message falls back to the standard text, while 17 is
    // shown as "17". Statuses 201 and 204 are failures, and an empty body is one even with a 200.
    const struct {
        int status;
        const char* body;
        const char* failure; // none: archived
    } cases[] = {
        {200, R"({"success": true})", nullptr},
        {200, "{}", nullptr},
        {200, "[1, 2]", nullptr},
        {200, R"({"success": "false"})", nullptr},
        {200, R"({"success": false})", "Archivage refusé"},
        {200, R"({"success": false, "message": null})", "Archivage refusé"},
        {200, R"({"success": false, "message": "Déjà archivée"})", "Déjà archivée"},
        {200, R"({"success": false, "message": 17})", "17"},
        {200, "", "Réponse inattendue du serveur."},
        {200, "<html>ok</html>", "Réponse inattendue du serveur."},
        {201, R"({"success": true})", "Réponse inattendue du serveur (erreur 201)."},
        {204, "", "Réponse inattendue du serveur (erreur 204)."},
        {409, R"({"message": "Intervention validée"})", "Intervention validée"},
    };
    PrestationArchiveService service;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.body);
        backend.on("POST", path, entry.status, entry.body);
        // Comparing with "<no failure>" lets one check cover both kinds of row, so an unexpected
        // failure shows its text.
        EXPECT_EQ(serviceFailure(service.archiverIntervention(testWrite(), 12)), QString::fromUtf8(entry.failure ? entry.failure : "<no failure>"));
    }
    const RecordedRequest sent = backend.requests().last();
    // The reason is a fixed text supplied by the service; the caller passes only the intervention
    // id.
    EXPECT_EQ(sent.body, "{\"reason\":\"Archivée depuis TIskreL\"}");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("accept"), "application/json");
}

TEST_F(PrestationServicesTest, StatisticsAnswers)
{
    const char* path = "/api/v1/interventions/statistics";
    // The keys are out of alphabetical order and 12.0 is a whole float. Both must come back
    // unchanged, since the report is handed over as parsed, without sorting or converting.
    backend.on("GET", path, 200, R"({"kpis": [{"label": "Interventions", "value": 12.0}], "series": {}, "b": 1, "a": 2})");
    InterventionStatisticsService service;
    const Json report = kit::await(service.statistics(QStringLiteral("2024-07-01"), QStringLiteral("2024-07-31 +x"), QStringLiteral("week")));
    EXPECT_EQ(json::dump(report), R"({"kpis":[{"label":"Interventions","value":12.0}],"series":{},"b":1,"a":2})");
    const RecordedRequest sent = backend.requests().last();
    // The space and the plus sign in the second date must be escaped. A bare plus is read as a
    // space by many servers, which would change the value.
    EXPECT_EQ(sent.query, "from=2024-07-01&to=2024-07-31%20%2Bx&granularity=week");
    EXPECT_EQ(sent.header("accept"), "application/json");
    // This GET has no body and announces no content type, unlike the reading of the day list,
    // which does send one.
    EXPECT_FALSE(sent.hasHeader("content-type"));

    // The report must be a JSON object, so an array and null are turned down just like HTML.
    // Statuses 403 and 500 have texts of their own even when the body is empty.
    const struct {
        int status;
        const char* body;
        const char* failure;
    } failures[] = {
        {200, "[1]", "Réponse inattendue du serveur."},
        {200, "null", "Réponse inattendue du serveur."},
        {200, "<html></html>", "Réponse inattendue du serveur."},
        {500, "", "Le serveur a rencontré une erreur (500). Réessayez plus tard."},
        {403, "", "Accès refusé."},
    };
    for (const auto& entry : failures) {
        SCOPED_TRACE(entry.body);
        backend.on("GET", path, entry.status, entry.body);
        // The dates are not checked before sending: "a" and "b" go out as they are, and the
        // failure text comes from the answer.
        EXPECT_EQ(serviceFailure(service.statistics("a", "b", "day")), QString::fromUtf8(entry.failure));
    }
}
