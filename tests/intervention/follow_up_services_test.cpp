/*
 * Drives the complement follow-up service and the interventions service against a local fake
 * backend, and checks both what goes out over HTTP and what comes back. A test registers the
 * answers for a route, awaits the service's coroutine, then compares the parsed result or the
 * failure text, and often the recorded requests too. Targets and bodies are mostly compared as
 * exact text, so the order of keys and parameters is part of the contract. Configuration, clock
 * and microseconds are set through static calls and shared by the whole process, so the fixture
 * resets them after each test.
 */
#include "core/config/app_config.h"
#include "core/reminders/reminder_service.h"
#include "core/utils/clock.h"
#include "intervention/services/complement_follow_up_service.h"
#include "intervention/services/interventions_service.h"
#include "intervention_failures.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

// Awaits the task inside failureOf and returns the text of what it threw. A task that succeeds
// gives "<no failure>", which some tests compare against. The task is moved into the wait, so it
// can be awaited once.
template <typename T>
QString followUpFailure(QCoro::Task<T> task)
{
    return failureOf([&task] { kit::await(std::move(task)); });
}

class FollowUpServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake backend's address is known at run time only. The two roots end in /iv/ and
        // /main/, so a recorded path tells which API a service addressed.
        AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/iv/\nTISKREL_SERVER_API_URL=%1/main/\n").arg(backend.baseUrl()));
    }
    void TearDown() override
    {
        // These three are process-wide; a clock or configuration left behind would change the
        // tests that run next.
        AppConfig::unload();
        Clock::setForTesting(std::nullopt);
        FollowUpInstant::setMicrosecondsForTesting(std::nullopt);
    }

    FakeBackend backend;
    TestSession session;
};

ComplementAssignee assigneeBob() { return {QStringLiteral("kc-1"), QStringLiteral("Bob Martin")}; }

} // namespace

TEST_F(FollowUpServicesTest, BothStoresSendTheirKeysInOrderAndCountOnlyTwoHundredAndTwoHundredOne)
{
    const QString path = QStringLiteral("/main/intervention-complements/42/follow-ups");
    // Answers are handed out in call order: two accepted writes, then a refusal with status 422.
    backend.onSequence("POST", path, {FakeResponse::json(200, "{}"), FakeResponse::json(201, "{}"),
                                      FakeResponse::json(422, R"({"message": " Sujet inconnu "})")});
    const ComplementFollowUpService service;
    // The counter is static and may already have moved in earlier tests, so the checks compare
    // differences and not absolute values.
    const int before = ReminderService::changes().value();
    kit::await(service.markNoFollowUp(testWrite(), QStringLiteral("Anne"), 42, QStringLiteral("answer:toit"), QStringLiteral("Toit OK ?")));
    FollowUpInstant due{QDateTime(QDate(2026, 12, 15), QTime(8, 0), Qt::UTC), std::nullopt};
    kit::await(service.createReminder(testWrite(), assigneeBob(), QStringLiteral("Dupont"), QStringLiteral("Anne"), due, 42, QStringLiteral("Voir"),
                                      QStringLiteral("complements"), QString()));
    EXPECT_EQ(ReminderService::changes().value(), before + 2);
    // The refused write gives the backend's message with its outer spaces removed, and leaves the
    // change counter where it was.
    EXPECT_EQ(followUpFailure(service.markNoFollowUp(testWrite(), {}, 42, QStringLiteral("complements"), {})), "Sujet inconnu");
    EXPECT_EQ(ReminderService::changes().value(), before + 2);

    const QList<RecordedRequest> sent = backend.requests("POST", path);
    ASSERT_EQ(sent.size(), 3);
    // Compared as raw text, so reordering the keys in the service fails here even if the JSON
    // means the same.
    EXPECT_EQ(sent[0].body, R"({"action":"no_follow_up","created_by_name":"Anne","subject":"answer:toit","subject_label":"Toit OK ?"})");
    // A null label is still sent, as an empty string. The due instant has no microseconds, hence
    // three decimals.
    EXPECT_EQ(sent[1].body, R"({"action":"reminder","subject":"complements","subject_label":"","assignee_keycloak_id":"kc-1",)"
                            R"("assignee_name":"Bob Martin","due_at":"2026-12-15T08:00:00.000Z","message":"Voir",)"
                            R"("client_name":"Dupont","created_by_name":"Anne"})");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[0].header("accept"), "application/json");
}

TEST_F(FollowUpServicesTest, TheInstantIsWrittenInUtcWithMillisecondsOrMicroseconds)
{
    const TimeZoneScope zone("Europe/Brussels");
    // 23:50 UTC on the 13th is already 00:50 on the 14th in Brussels, so a conversion left out or
    // done twice shows in the date as well.
    Clock::setForTesting(QDateTime(QDate(2026, 12, 13), QTime(23, 50, 1, 250), Qt::UTC));
    // The set clock alone decides, to the microsecond.
    EXPECT_EQ(FollowUpInstant::now().toIsoUtc(), "2026-12-13T23:50:01.250000Z");
    EXPECT_EQ(FollowUpInstant::now().at, Clock::now());
    // The override supplies the digits below the millisecond: 250 ms and 7 µs give .250007.
    FollowUpInstant::setMicrosecondsForTesting(7);
    EXPECT_EQ(FollowUpInstant::now().toIsoUtc(), "2026-12-13T23:50:01.250007Z");
    // Zero is a real override, distinct from nullopt, and six decimals are still written.
    FollowUpInstant::setMicrosecondsForTesting(0);
    EXPECT_EQ(FollowUpInstant::now().toIsoUtc(), "2026-12-13T23:50:01.250000Z");
    // Without a time spec, QDateTime is local time: 08:00 in Brussels in December is 07:00 UTC.
    // With no microseconds set, three decimals are written.
    const FollowUpInstant local{QDateTime(QDate(2026, 12, 14), QTime(8, 0)), std::nullopt};
    EXPECT_EQ(local.toIsoUtc(), "2026-12-14T07:00:00.000Z");
}

TEST_F(FollowUpServicesTest, FollowUpsAreReadLeniently)
{
    const TimeZoneScope zone("Europe/Brussels");
    // Mixes good entries with a bare number, a missing and a null subject, an unreadable date and
    // a numeric action. Of the four elements the bare 3 is dropped, which leaves three items.
    backend.on("GET", "/main/intervention-complements/7/follow-ups", 200, R"({"data": [
        {"id": 1, "action": "no_follow_up", "created_by_name": "Anne", "created_at": "2026-12-14T07:05:00Z"},
        3,
        {"id": 2, "subject": "answer:toit", "action": "reminder", "assignee_name": "Bob", "due_at": "pas une date",
         "reminder_status": "completed", "reminder_completed_at": "2026-07-01T10:00:00.000Z"},
        {"subject": null, "action": 5}]})");
    const QList<ComplementFollowUp> items = kit::await(ComplementFollowUpService().list(7));
    ASSERT_EQ(items.size(), 3);
    // A missing subject falls back to "complements", as does the null one in the last entry.
    EXPECT_EQ(items[0].subject, "complements");
    EXPECT_FALSE(items[0].isReminder());
    ASSERT_TRUE(items[0].createdAt);
    // Dates are shown in local time: 07:05 UTC is 08:05 in winter, while the July one below moves
    // two hours, from 10:00 to 12:00.
    EXPECT_EQ(formatComplementDate(*items[0].createdAt), "14/12 à 08:05");
    EXPECT_EQ(items[1].subject, "answer:toit");
    EXPECT_TRUE(items[1].isReminder());
    // An unreadable date empties its own field and does not cost the whole entry.
    EXPECT_FALSE(items[1].dueAt);
    EXPECT_EQ(formatComplementDate(*items[1].reminderCompletedAt), "01/07 à 12:00");
    EXPECT_EQ(items[2].subject, "complements");
    EXPECT_EQ(items[2].action, "5");
    EXPECT_EQ(backend.requests()[0].header("accept"), "application/json");

    // A bare array, a null data and an absent data all read as an empty list, not as a failure.
    for (const char* body : {R"([{"action": "reminder"}])", R"({"data": null})", R"({})"}) {
        backend.on("GET", "/main/intervention-complements/8/follow-ups", 200, body);
        EXPECT_TRUE(kit::await(ComplementFollowUpService().list(8)).isEmpty()) << body;
    }
    // An HTML body holds no message to quote, so the text is built from the status.
    backend.on("GET", "/main/intervention-complements/9/follow-ups", 500, "<html>panne</html>");
    EXPECT_EQ(followUpFailure(ComplementFollowUpService().list(9)),
              "Le serveur a rencontré une erreur (500). Réessayez plus tard.");
}

TEST_F(FollowUpServicesTest, PeopleAreKeptOncePerIdentityAndSortedByLowerCaseName)
{
    // " kc-2 " is trimmed before identities are compared, so the later "kc-2" is a duplicate and
    // the first one keeps its name. The person without an identity is left out.
    backend.on("GET", "/iv/company/users", 200, R"({"data": [
        {"keycloak_id": " kc-2 ", "prenom": "zoé", "nom": "", "couleur": "#FF0000"},
        {"keycloak_id": "kc-1", "prenom": "Bob", "nom": "Martin"},
        {"keycloak_id": "kc-2", "prenom": "Autre", "nom": "Zoé"},
        {"prenom": "Sans", "nom": "Identité"},
        {"keycloak_id": "kc-3", "email": "anne@exemple.be"},
        {"keycloak_id": "kc-4", "email": null},
        {"keycloak_id": "kc-5", "email": ""},
        {"keycloak_id": "kc-6", "prenom": "Émile"}]})");
    const QList<ComplementAssignee> people = kit::await(ComplementFollowUpService().assignees());
    QStringList rows;
    for (const ComplementAssignee& person : people)
        rows << person.keycloakId + QLatin1Char('=') + person.name;
    // The name falls back to the email, then to the identity: kc-4 has a null email and shows its
    // identity, while the empty email of kc-5 is kept as an empty name and sorts first. "émile"
    // comes after "zoé" because the order follows character codes, not French collation.
    EXPECT_EQ(rows, (QStringList{"kc-5=", "kc-3=anne@exemple.be", "kc-1=Bob Martin", "kc-4=kc-4", "kc-2=zoé", "kc-6=Émile"}));
    EXPECT_EQ(backend.requests()[0].target, "/iv/company/users");
}

TEST_F(FollowUpServicesTest, DayListsSendTheirFiltersInOrderAndKeepOnlyObjects)
{
    backend.on("GET", "/iv/interventions", 200, R"({"data": [{"id": 1}, {"id": 2}, 3, {"id": 4}]})");
    const InterventionsService service;
    EXPECT_EQ(kit::await(service.load(QDate(2025, 3, 7))).size(), 3);
    kit::await(service.load(QDate(2025, 3, 7), QStringLiteral("kc+1"), QStringLiteral("a_completer")));
    const QList<RecordedRequest> sent = backend.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].target, "/iv/interventions?scope=company&include=all&date=2025-03-07");
    // The status precedes the identity although the arguments come the other way round. The plus
    // must travel as %2B, since a bare one is commonly read as a space in a query.
    EXPECT_EQ(sent[1].target, "/iv/interventions?scope=company&include=all&date=2025-03-07&status=a_completer&keycloak_id=kc%2B1");

    for (const char* body : {R"([{"id": 1}])", R"({"data": null})", R"({"meta": {}})"}) {
        backend.on("GET", "/iv/interventions", 200, body);
        EXPECT_TRUE(kit::await(service.load(QDate(2025, 3, 7))).isEmpty()) << body;
    }
    // An object where the list belongs is a failure, unlike null or a missing key. Just the fact
    // of failing is pinned, not its text.
    backend.on("GET", "/iv/interventions", 200, R"({"data": {"id": 1}})");
    EXPECT_NE(followUpFailure(service.load(QDate(2025, 3, 7))), "<no failure>");
    // Reading a day needs a 200; even a 204 is reported as an error.
    backend.on("GET", "/iv/interventions", 204, "");
    EXPECT_EQ(followUpFailure(service.load(QDate(2025, 3, 7))), "Erreur HTTP 204");
}

TEST_F(FollowUpServicesTest, TheDetailIsTheDataObjectOfATwoHundred)
{
    backend.on("GET", "/iv/daily-services/interventions/12", 200, R"({"data": {"complements": {"photos": []}, "b": 1}})");
    const InterventionsService service;
    const Json detail = kit::await(service.loadDetail(12, 2));
    // "complements" stays ahead of "b", so the detail keeps the backend's key order.
    EXPECT_EQ(json::dump(detail), R"({"complements":{"photos":[]},"b":1})");
    EXPECT_EQ(backend.requests()[0].target, "/iv/daily-services/interventions/12?task_index=2");
    // Reads report the bare status and ignore the backend's message, whereas the writes tested
    // below quote it.
    backend.on("GET", "/iv/daily-services/interventions/13", 404, R"({"message": "absent"})");
    EXPECT_EQ(followUpFailure(service.loadDetail(13)), "Erreur HTTP 404");
    backend.on("GET", "/iv/daily-services/interventions/14", 200, R"({"data": []})");
    EXPECT_NE(followUpFailure(service.loadDetail(14)), "<no failure>");
}

TEST_F(FollowUpServicesTest, WritesSendTheirBodiesAndSpeakTheBackendsRefusal)
{
    // The three routes succeed with an empty body, with text that is no JSON and with a 201: a
    // write is judged by its status, not its body.
    backend.on("POST", "/iv/interventions/merge-batch", 204, "");
    backend.on("POST", "/iv/interventions/5/archive", 200, "pas du json");
    backend.on("POST", "/iv/interventions/5/split", 201, "");
    const InterventionsService service;
    // The identifiers go out in the order given, not sorted.
    kit::await(service.merge(testWrite(), {3, 1, 2}));
    // A reason of blanks is left out of the body altogether; the next call shows a real one being
    // trimmed.
    kit::await(service.archive(testWrite(), 5, QStringLiteral("   ")));
    kit::await(service.archive(testWrite(), 5, QStringLiteral("  doublon ")));
    kit::await(service.split(testWrite(), 5, {60, 30}));
    const QList<RecordedRequest> sent = backend.requests();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].body, R"({"ids":[3,1,2]})");
    EXPECT_EQ(sent[1].body, "{}");
    EXPECT_EQ(sent[2].body, R"({"raison":"doublon"})");
    EXPECT_EQ(sent[3].body, R"({"parts":[{"duree_minutes":60},{"duree_minutes":30}]})");
    EXPECT_EQ(sent[3].header("content-type"), "application/json");

    // The message is quoted with its spaces here, unlike in the follow-up service. A number is
    // turned into text, and null or HTML falls back to the status.
    const struct {
        const char* body;
        const char* text;
    } refusals[] = {
        {R"({"message": " Pas le même technicien "})", " Pas le même technicien "},
        {"<html><body>Erreur</body></html>", "Erreur HTTP 409"},
        {R"({"message": null})", "Erreur HTTP 409"},
        {R"({"message": 12})", "12"},
    };
    for (const auto& refusal : refusals) {
        backend.on("POST", "/iv/interventions/merge-batch", 409, refusal.body);
        EXPECT_EQ(followUpFailure(service.merge(testWrite(), {1, 2})), QString::fromUtf8(refusal.text)) << refusal.body;
    }
}
