/*
 * Checks how the planning service builds its requests, retries, merges a week and reads users,
 * then how single records are turned into colours, times and names. The service takes its pause as
 * a function; the tests pass one that notes the wait asked for and returns at once, so retry
 * schedules are compared as lists of durations without being waited out. Requests go to a local
 * fake backend whose record shows their number and order. The record tests need neither service
 * nor backend: they give JSON values straight to the functions.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"
#include "technicians/services/technician_planning_data.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace technicians;

// Every wait the service asks for, with the number of requests the backend had seen by then.
struct PauseLog {
    QList<std::chrono::milliseconds> waits;
    // Runs parallel to waits when the service comes from makeService(); tests with their own pause
    // function fill waits alone.
    QList<int> requestsSeen;
};

// The coroutine has finished by the time the service awaits it, so the service carries on without
// any delay.
QCoro::Task<void> planningTestNoWait() { co_return; }

class PlanningServiceTest : public ::testing::Test {
protected:
    // The base URL ends with a slash here, yet the requests must still arrive at
    // /int/interventions, without a doubled one.
    void SetUp() override { AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/int/\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        held.release();
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    // The pause function shares ownership of the log, but holds the backend by plain pointer. The
    // service must therefore not outlive the fixture, which holds for one kept in a test's local
    // variable.
    std::unique_ptr<TechnicianInterventionsService> makeService()
    {
        auto log = pauses;
        FakeBackend* seen = &backend;
        return std::make_unique<TechnicianInterventionsService>(AuthenticatedHttpClient(), [log, seen](std::chrono::milliseconds wait) {
            log->waits.append(wait);
            log->requestsSeen.append(seen->requests().size());
            return planningTestNoWait();
        });
    }

    // Turns a failed task into its message, so that failures compare like any other text. A task
    // that succeeds gives the marker at the end, which lets a test ask simply whether something
    // failed.
    static QString failureOf(QCoro::Task<QList<Json>> task)
    {
        try {
            kit::await(std::move(task));
        } catch (const std::exception& failure) {
            return errorText(failure);
        }
        return QStringLiteral("(no failure)");
    }

    const QDateTime monday{QDate(2026, 3, 2), QTime(0, 0)};
    FakeBackend backend;
    HeldAnswers held;
    TestSession session;
    std::shared_ptr<PauseLog> pauses = std::make_shared<PauseLog>();
    // The client's own retry of a 503 answers at once here.
    ScopedTunable clientRetry{AuthenticatedHttpClient::kRetryDelay, 1ms};
};

TEST_F(PlanningServiceTest, DayRequestSendsItsFiltersInOrderUntrimmed)
{
    backend.on("GET", "/int/interventions", 200, R"({"data":[{"id":1},"text",3,{"id":2}]})");
    auto service = makeService();
    // Of the time 23:30 nothing is sent, just the date. The technician id keeps its outer spaces,
    // which appear as %20 in the query.
    const QList<Json> records = kit::await(service->loadInterventions(QDateTime(QDate(2026, 3, 5), QTime(23, 30)), " u 1 ", "a_confirmer"));
    // The text and the number in "data" are skipped because they are not objects, so two of the
    // four entries remain.
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(json::textOf(records.at(1)["id"]), "2");
    const RecordedRequest request = backend.requests().constFirst();
    EXPECT_EQ(request.query, "scope=company&include=all&date=2026-03-05&keycloak_id=%20u%201%20&status=a_confirmer");
    EXPECT_EQ(request.header("accept"), "application/json");

    backend.clearRequests();
    // An empty filter is left out of the query altogether rather than sent as an empty value.
    kit::await(service->loadInterventions(monday, "", ""));
    EXPECT_EQ(backend.requests().constFirst().query, "scope=company&include=all&date=2026-03-02");
}

TEST_F(PlanningServiceTest, RetriesFollowTheKindOfEachFailure)
{
    // A 404 at once, after one request.
    backend.on("GET", "/int/interventions", 404, R"({"message":"absent"})");
    auto service = makeService();
    EXPECT_EQ(failureOf(service->loadInterventions(monday, "", "")), "HTTP 404");
    EXPECT_EQ(backend.count("GET", "/int/interventions"), 1);
    EXPECT_TRUE(pauses->waits.isEmpty());

    // Three 503: 250 then 500 ms, and the third one's status. (The client itself sends each GET twice on a 503.)
    backend.clearRequests();
    backend.on("GET", "/int/interventions", 503, "{}");
    EXPECT_EQ(failureOf(service->loadInterventions(monday, "", "")), "HTTP 503");
    // The wait grows with the attempt: 1 x 250, then 2 x 250. There is no third wait, since the
    // third failure is final.
    EXPECT_EQ(pauses->waits, (QList<std::chrono::milliseconds>{250ms, 500ms}));
    // Three attempts by the service, each sent twice by the client: 3 x 2 = 6.
    EXPECT_EQ(backend.count("GET", "/int/interventions"), 6);
}

TEST_F(PlanningServiceTest, TimeoutsRetryLongerAndMixWithServerErrors)
{
    // The answers are held, so each attempt runs into this limit; 100 ms keeps three timeouts
    // short.
    const ScopedTunable limit(TechnicianInterventionsService::kAttemptLimit, 100ms);
    backend.on("GET", "/int/interventions", held.hold(FakeResponse::json(200, R"({"data":[]})")));
    auto service = makeService();
    EXPECT_EQ(failureOf(service->loadInterventions(monday, "", "")), AuthenticatedHttpClient::timeoutMessage());
    // A timeout has a longer step than a server error: 1 x 300, then 2 x 300.
    EXPECT_EQ(pauses->waits, (QList<std::chrono::milliseconds>{300ms, 600ms}));
    // Three arrivals for three attempts: unlike a 503, a timeout is not sent a second time by the
    // client.
    EXPECT_EQ(held.arrived(), 3);
    held.release();
    ASSERT_TRUE(kit::requestsEnded());

    // A timeout, then a 503 twice (the client's own retry), then a success: 300 then 500 ms.
    pauses->waits.clear();
    HeldAnswers stall;
    auto served = std::make_shared<std::atomic<int>>(0);
    const FakeBackend::Handler stalled = stall.hold(FakeResponse::json(200, R"({"data":[]})"));
    backend.on("GET", "/int/interventions", [served, stalled](const RecordedRequest& request) {
        // Request 1 is stalled and times out. Requests 2 and 3 are one attempt, doubled by the
        // client on a 503. Request 4 succeeds as the third attempt.
        const int n = ++*served;
        if (n == 1)
            return stalled(request);
        if (n <= 3)
            return FakeResponse::json(503, "{}");
        return FakeResponse::json(200, R"({"data":[{"id":9}]})");
    });
    // Only the first attempt is meant to time out: once it has, the next ones get all the time a loaded machine needs.
    auto log = pauses;
    const auto relaxed = std::make_unique<TechnicianInterventionsService>(AuthenticatedHttpClient(), [log](std::chrono::milliseconds wait) {
        log->waits.append(wait);
        // The pause function runs between two attempts, so the new limit takes effect from the
        // second one on.
        TechnicianInterventionsService::kAttemptLimit.set(std::chrono::seconds(20));
        return planningTestNoWait();
    });
    const QList<Json> records = kit::await(relaxed->loadInterventions(monday, "", ""));
    EXPECT_EQ(records.size(), 1);
    // The latest failure chooses the step and the attempt number multiplies it: 1 x 300 after the
    // timeout, then 2 x 250 after the 503.
    EXPECT_EQ(pauses->waits, (QList<std::chrono::milliseconds>{300ms, 500ms}));
    // TearDown releases the fixture's holder, not this local one, and the stalled request has to
    // end before the wait there.
    stall.release();
}

TEST_F(PlanningServiceTest, TheAttemptLimitCoversTheClientsOwnRetry)
{
    // A 503 the client itself sends again only after its own wait, longer than the attempt's limit:
    // the attempt times out while the client waits, so the next one comes after the timeout's 300 ms.
    const ScopedTunable slowClientRetry(AuthenticatedHttpClient::kRetryDelay, 2s);
    const ScopedTunable limit(TechnicianInterventionsService::kAttemptLimit, 200ms);
    // The second attempt starts after about 200 ms, long before the client's 2 s are over, so it
    // is the one that takes the 200 answer.
    backend.onSequence("GET", "/int/interventions", {FakeResponse::json(503, "{}"), FakeResponse::json(200, R"({"data":[{"id":1}]})")});
    auto log = pauses;
    const auto service = std::make_unique<TechnicianInterventionsService>(AuthenticatedHttpClient(), [log](std::chrono::milliseconds wait) {
        log->waits.append(wait);
        TechnicianInterventionsService::kAttemptLimit.set(std::chrono::seconds(20));
        return planningTestNoWait();
    });
    EXPECT_EQ(kit::await(service->loadInterventions(monday, "", "")).size(), 1);
    // If the limit did not cover the client's wait, the client would resend by itself, get the
    // 200, and leave this list empty.
    EXPECT_EQ(pauses->waits, QList<std::chrono::milliseconds>{300ms});
    // The call left behind ends on its own, unheard.
    ASSERT_TRUE(kit::requestsEnded());
}

TEST_F(PlanningServiceTest, NothingMoreRunsOnceTheServiceIsGone)
{
    backend.on("GET", "/int/interventions", held.hold(FakeResponse::json(503, "{}")));
    auto service = makeService();
    auto state = std::make_shared<kit::detail::AwaitState<QList<Json>>>();
    // The task is started without being awaited, so the test can act while it runs; state->done
    // tells when it has ended.
    auto running = kit::detail::drive<QList<Json>>(service->loadWeekInterventions("", "", monday), state);
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // The service is destroyed while its first day is in flight. The 503 released next would
    // otherwise lead to a 250 ms wait and another attempt.
    service.reset();
    held.release();
    // The abandoned task must still come to an end rather than hang.
    ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_TRUE(pauses->waits.isEmpty());
    // The 503 the client retried once, and nothing after.
    EXPECT_EQ(backend.count("GET", "/int/interventions"), 2);
}

TEST_F(PlanningServiceTest, WeekAsksDayAfterDayAndMerges)
{
    backend.on("GET", "/int/interventions", [](const RecordedRequest& request) {
        const QString date = request.queryValue("date");
        if (date == "2026-03-02")
            return FakeResponse::json(200, R"({"data":[{"id":7,"nomClient":"Lundi"},{"date_debut":"2026-03-02T08:00:00","nomClient":"Sans id"},
                {"nomClient":"Sans date"}]})");
        if (date == "2026-03-03")
            return FakeResponse::json(200, R"({"data":[{"id":"8"},{"id":7,"nomClient":"Mardi"},{"date_debut":"2026-03-02T08:00:00","nomClient":"Sans id","adresse":"x"},
                {"nomClient":"Sans date","date_debut":null}]})");
        // A null "data" counts as a day without interventions, not as a failure.
        return FakeResponse::json(200, R"({"data":null})");
    });
    auto service = makeService();
    const QList<Json> week = kit::await(service->loadWeekInterventions("u1", "en_cours", monday));
    QStringList shown;
    // Key, client and address are joined to show which version of a record was kept: "Sans idx" is
    // the client "Sans id" followed by Tuesday's address "x".
    for (const Json& record : week)
        shown << weekMergeKey(record) + u'=' + json::textOf(json::at(record, "nomClient")) + json::textOf(json::at(record, "adresse"));
    // A later day replaces the record with the same key but leaves it in its first place, so 7
    // stays in front with Tuesday's "Mardi". Without an id the key is the start date and the
    // client, and a missing date gives the same "null" as an explicit one.
    EXPECT_EQ(shown, (QStringList{"7=Mardi", "2026-03-02T08:00:00-Sans id=Sans idx", "null-Sans date=Sans date", "8="}));

    QStringList dates;
    for (const RecordedRequest& request : backend.requests()) {
        dates << request.queryValue("date");
        EXPECT_EQ(request.queryValue("keycloak_id"), "u1");
        EXPECT_EQ(request.queryValue("status"), "en_cours");
    }
    EXPECT_EQ(dates, (QStringList{"2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06", "2026-03-07", "2026-03-08"}));
    // One pause of 80 ms after each of the first six days, each once its day was answered.
    EXPECT_EQ(pauses->waits, QList<std::chrono::milliseconds>(6, 80ms));
    // At the nth pause exactly n requests had been seen, which shows that the days are asked one
    // after the other and not together.
    EXPECT_EQ(pauses->requestsSeen, (QList<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(PlanningServiceTest, AFailingDayEndsTheWeekWithNothing)
{
    backend.on("GET", "/int/interventions", [](const RecordedRequest& request) {
        // The fourth day fails. The three days already loaded are given up, the remaining three
        // are not asked, and the 400 is not retried, so its date appears once.
        if (request.queryValue("date") == "2026-03-05")
            return FakeResponse::json(400, "{}");
        return FakeResponse::json(200, R"({"data":[{"id":1}]})");
    });
    auto service = makeService();
    EXPECT_EQ(failureOf(service->loadWeekInterventions("", "", monday)), "HTTP 400");
    QStringList dates;
    for (const RecordedRequest& request : backend.requests())
        dates << request.queryValue("date");
    EXPECT_EQ(dates, (QStringList{"2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05"}));
}

TEST_F(PlanningServiceTest, UsersKeepTheFirstOfEachTrimmedIdentity)
{
    backend.on("GET", "/int/company/users", 200,
               R"({"data":[{"keycloak_id":"a","nom":"Premier"},{"keycloak_id":" a ","nom":"Doublon"},{"nom":"Sans id"},
                   {"keycloak_id":"  "},{"keycloak_id":"b"},"x"]})");
    auto service = makeService();
    const QList<Json> users = kit::await(service->loadUsers());
    // "a" and " a " are the same identity once trimmed, and here the first record wins, unlike in
    // the week merge. Missing or blank identities and the text "x" are dropped, which leaves a and
    // b.
    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(json::textOf(users.at(0)["nom"]), "Premier");
    EXPECT_EQ(json::textOf(users.at(1)["keycloak_id"]), "b");

    // A "data" of the wrong kind, or a body that is not JSON, fails.
    backend.on("GET", "/int/company/users", 200, R"({"data":{"a":1}})");
    EXPECT_NE(failureOf(service->loadUsers()), "(no failure)");
    backend.on("GET", "/int/company/users", 200, "<html>");
    EXPECT_NE(failureOf(service->loadUsers()), "(no failure)");
    // An array at the top level is valid JSON without any "data" to read: it gives an empty list,
    // not a failure.
    backend.on("GET", "/int/company/users", 200, "[1,2]");
    EXPECT_TRUE(kit::await(service->loadUsers()).isEmpty());
}

TEST(PlanningRecords, ProfileColours)
{
    // Three digits are doubled (#abc becomes AABBCC) and six get full opacity, while eight already
    // begin with the alpha. Spaces, "#" and "0x" are removed before the digits are read. A null
    // "couleur" gives way to "color", a usable one wins over it, and text that is not a colour
    // falls back to the default.
    const struct {
        const char* record;
        QRgb expected;
    } cases[] = {
        {R"({"couleur":"#abc"})", 0xFFAABBCC},
        {R"({"couleur":"0x80112233"})", 0x80112233},
        {R"({"couleur":"  12ab34 "})", 0xFF12AB34},
        {R"({"couleur":"ab#cdef"})", 0xFFABCDEF},
        {R"({"couleur":"bleu"})", kDefaultProfileColor},
        {R"({"couleur":"12345"})", kDefaultProfileColor},
        {R"({"couleur":""})", kDefaultProfileColor},
        {R"({"couleur":"0x12ABCDZZ"})", kDefaultProfileColor},
        {R"({"couleur":null,"color":"#00ff00"})", 0xFF00FF00},
        {R"({"color":"#ff0000"})", 0xFFFF0000},
        {R"({"couleur":"#fff","color":"#000"})", 0xFFFFFFFF},
        {R"({})", kDefaultProfileColor},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_profileColor(json::parse(c.record)).rgba(), c.expected) << c.record;
}

TEST(PlanningRecords, DatesTimesAndWeeks)
{
    // Times are shown in the local zone, so the zone is fixed to make the expected values hold on
    // any machine.
    const TimeZoneScope brussels("Europe/Brussels");
    // 07:05Z is 08:05 in winter and 09:05 in summer. 07:05+03:00 is 04:05Z, hence 05:05. A time
    // without a zone is taken as local, a bare date as midnight, and text that is no date, null or
    // a number gives "--:--".
    const struct {
        Json value;
        const char* time;
    } cases[] = {
        {"2026-01-14T07:05:00Z", "08:05"},
        {"2026-07-14T07:05:00.123Z", "09:05"},
        {"2026-01-14 07:05", "07:05"},
        {"2026-01-14T07:05:00+03:00", "05:05"},
        {"2026-01-14", "00:00"},
        {"demain", "--:--"},
        {nullptr, "--:--"},
        {42, "--:--"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_time(c.value), c.time) << json::dump(c.value).constData();

    // Sunday 29 March 2026 is the day the clocks go forward: its week still starts on Monday 23 at 00:00.
    EXPECT_EQ(_startOfWeek(QDateTime(QDate(2026, 3, 29), QTime(23, 59))), QDateTime(QDate(2026, 3, 23), QTime(0, 0)));
    // A Monday at midnight is its own week start; it must not fall back to the week before.
    EXPECT_EQ(_startOfWeek(QDateTime(QDate(2026, 3, 23), QTime(0, 0))), QDateTime(QDate(2026, 3, 23), QTime(0, 0)));
    EXPECT_EQ(dayParameter(QDateTime(QDate(2026, 3, 5), QTime(23, 59))), "2026-03-05");
}

TEST(PlanningRecords, Names)
{
    // Blank counts as missing: the names are trimmed and joined, then the email is used, then
    // "Technicien". Both functions must agree on all of these records.
    const struct {
        const char* record;
        const char* displayName;
        const char* userName;
    } cases[] = {
        {R"({"nom":"  Dupont  "})", "Dupont", "Dupont"},
        {R"({"prenom":null,"nom":"Dupont"})", "Dupont", "Dupont"},
        {R"({"prenom":"Marie","nom":"Dupont"})", "Marie Dupont", "Marie Dupont"},
        {R"({"prenom":"  ","nom":"  ","email":"m@x.be"})", "m@x.be", "m@x.be"},
        {R"({"email":"m@x.be"})", "m@x.be", "m@x.be"},
        {R"({})", "Technicien", "Technicien"},
    };
    for (const auto& c : cases) {
        const Json record = json::parse(c.record);
        EXPECT_EQ(_userDisplayName(record), c.displayName) << c.record;
        EXPECT_EQ(_userName(record), c.userName) << c.record;
    }
    EXPECT_EQ(_clientName(json::parse(R"({"nomClient":"  "})")), "Client non renseigné");
    EXPECT_EQ(_clientName(json::parse(R"({"nomClient":" Boulangerie "})")), "Boulangerie");
    // A name in the status is preferred to its code. A status that is plain text instead of an
    // object, as in the next check, gives an empty text.
    EXPECT_EQ(statusText(json::parse(R"({"statut":{"nom":"Nom","code":"c"}})")), "Nom");
    EXPECT_EQ(statusText(json::parse(R"({"statut":"en_cours"})")), "");
    // A code alone is shown by its French label; an unknown one as received.
    const std::pair<const char*, const char*> codes[] = {{"en_cours", "En cours"},   {"a_confirmer", "À confirmer"}, {"a_completer", "À compléter"},
                                                         {"completee", "Complétée"}, {"archivee", "Archivée"},       {"suspendue", "suspendue"}};
    // Each code is tried directly and inside a record, so both paths must give the same label.
    for (const auto& [code, label] : codes) {
        EXPECT_EQ(technicianStatusLabel(QString::fromUtf8(code)), QString::fromUtf8(label)) << code;
        EXPECT_EQ(statusText(Json{{"statut", {{"code", code}}}}), QString::fromUtf8(label)) << code;
    }
}

} // namespace
