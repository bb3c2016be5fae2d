/*
 * Checks the agenda settings service at its two edges: what it makes of the server's answers, and
 * what it sends. Most tests run from tables: a body goes through loadOf, which registers it on the
 * fake backend and loads it, and the case then checks the decoded data or the failure text. The
 * operations test works the other way round, calling the service's methods in a row and comparing
 * the recorded requests with a list in the same order. Configuration is set before each test and
 * unloaded after it, since the service finds the server through it.
 */
#include "agenda/services/agenda_settings_service.h"
#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class AgendaSettingsServiceTest : public ::testing::Test {
protected:
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl())); }
    void TearDown() override { AppConfig::unload(); }

    // Registers the body for the settings route, over the one from an earlier call, and loads it
    // through the real service. A failed load leaves as an exception, which
    // agendaSettingsFailureOf turns into text.
    AgendaSettingsData loadOf(QByteArray body, int status = 200)
    {
        backend.on("GET", "/g/agenda/parametres", status, std::move(body));
        return kit::await(service.load());
    }

    FakeBackend backend;
    TestSession session;
    AgendaSettingsService service;
};

// The text form of the failure, "<no failure>" when the call succeeded.
QString agendaSettingsFailureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& error) {
        // The application's own exception is caught ahead of std::exception, so its user-facing
        // text is what gets compared.
        return error.toString();
    } catch (const std::exception& error) {
        // The prefix keeps a library error, such as one from the JSON parser, from passing for an
        // expected French text.
        return QStringLiteral("<foreign> ") + QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no failure>");
}

} // namespace

TEST_F(AgendaSettingsServiceTest, LoadDecodesByTheConversions)
{
    struct Case {
        const char* name;
        const char* body;
        std::function<void(const AgendaSettingsData&)> check;
    };
    // What a load gives when the answer holds no data: empty lists, no rights, visibility "nobody"
    // and none of the optional parts. A 200 answer that is not JSON ends here too, whereas a JSON
    // list in its place is a failure, as the next test shows.
    const auto defaults = [](const AgendaSettingsData& d) {
        EXPECT_EQ(d.visibility, QStringLiteral("nobody"));
        EXPECT_TRUE(d.visibleWorkers.isEmpty() && d.columns.isEmpty() && d.palette.isEmpty());
        EXPECT_TRUE(d.visibilities.isEmpty() && d.categories.isEmpty());
        EXPECT_TRUE(d.workers.isEmpty() && d.types.isEmpty() && d.resources.isEmpty());
        EXPECT_FALSE(d.canManage);
        EXPECT_FALSE(d.caldav || d.hours || d.messages || d.travelOrigin);
    };
    const Case cases[] = {
        {"no data", R"({"meta":{}})", defaults},
        {"data null", R"({"data":null})", defaults},
        {"answer null", "null", defaults},
        {"not JSON", "bonjour", defaults},
        {"strict flags and numbers",
         R"({"data":{"can_manage":1,"visible_workers":["a",3,null,"b",{"x":1}],"workers":[{"keycloak_id":"k","is_me":"true"},7],
            "types":[{"id":4,"duration_minutes":45.7,"active":"false","with_client":false},{"name":"Sans durée","active":false}],
            "resources":[{"id":9,"active":"false"}],"visibilities":{"nobody":"Moi","n":12}}})",
         [](const AgendaSettingsData& d) {
             // A flag counts only when it is a JSON boolean; 1 here and "true" for is_me below
             // leave the default, false.
             EXPECT_FALSE(d.canManage);
             // Entries that are not strings are dropped one by one (3, null and the object) and
             // the rest keep their order.
             EXPECT_EQ(d.visibleWorkers, (QStringList{"a", "b"}));
             // The bare 7 in the list is no object and is skipped without failing the load.
             ASSERT_EQ(d.workers.size(), 1);
             EXPECT_FALSE(d.workers[0].isMe);
             ASSERT_EQ(d.types.size(), 2);
             // A numeric id is turned into text, so both forms can be used in a request path.
             EXPECT_EQ(d.types[0].id, QStringLiteral("4"));
             // The fraction is cut off, not rounded: 45.7 gives 45, not 46.
             EXPECT_EQ(d.types[0].durationMinutes, 45);
             // The text "false" is no boolean, so the default stands, and for a type that default
             // is active.
             EXPECT_TRUE(d.types[0].active);
             EXPECT_FALSE(d.types[0].withClient);
             EXPECT_TRUE(d.types[0].notifyClient);
             EXPECT_EQ(d.types[0].color, QStringLiteral("#475467"));
             EXPECT_FALSE(d.types[0].icon.has_value());
             // A missing duration reads as 0, while a duration sent as text fails the load.
             EXPECT_EQ(d.types[1].durationMinutes, 0);
             EXPECT_FALSE(d.types[1].active);
             EXPECT_TRUE(d.resources.value(0).active);
             EXPECT_EQ(d.resources.value(0).category, QStringLiteral("equipment"));
             // Labels do take numbers, 12 becoming "12", unlike the list of visible workers above.
             EXPECT_EQ(d.visibilities, (AgendaSettingsLabels{{"nobody", "Moi"}, {"n", "12"}}));
         }},
        {"hours, messages, calendar, travel",
         R"({"data":{"hours":{"company":[{"start":"08:00","end":"17:00"},{"weekday":3,"start":null},{"weekday":3,"start":"09:00"}],
            "workers":[{"keycloak_id":"k","own":"true","days":[{"weekday":5}]}]},"messages":{"events":[{"key":"rappel"}]},
            "caldav":{"active":true,"last_used_at":"hier"},"travel":{"origin":{"label":"Rue Haute 1"}}}})",
         [](const AgendaSettingsData& d) {
             ASSERT_TRUE(d.hours);
             ASSERT_EQ(d.hours->company.size(), 3);
             // An entry without a weekday falls on day 1.
             EXPECT_EQ(d.hours->company[0].weekday, 1);
             EXPECT_EQ(d.hours->company[0].start, QStringLiteral("08:00"));
             EXPECT_FALSE(d.hours->company[1].start.has_value());
             // Weekday 3 comes twice and both entries stay, in the server's order; the decoder
             // merges nothing.
             EXPECT_EQ(d.hours->company[2].weekday, 3);
             EXPECT_FALSE(d.hours->workers.value(0).own);
             EXPECT_EQ(d.hours->workers.value(0).days.value(0).weekday, 5);
             ASSERT_TRUE(d.messages);
             // From here to the channel, the values stand in for fields the answer leaves out.
             EXPECT_EQ(d.messages->reminderHours, 17);
             EXPECT_EQ(d.messages->quietStart, QStringLiteral("20:00"));
             EXPECT_EQ(d.messages->quietEnd, QStringLiteral("08:00"));
             EXPECT_EQ(d.messages->events.value(0).channel, QStringLiteral("both"));
             // A message without the flag is off, the reverse of a type or a resource without
             // "active".
             EXPECT_FALSE(d.messages->events.value(0).enabled);
             ASSERT_TRUE(d.caldav);
             EXPECT_TRUE(d.caldav->active);
             // "hier" is no date; the calendar is kept and merely has no last use.
             EXPECT_FALSE(d.caldav->lastUsedAt.has_value());
             EXPECT_EQ(d.travelOrigin, QStringLiteral("Rue Haute 1"));
         }},
        {"parts that are no objects", R"({"data":{"hours":[1],"messages":"x","caldav":true,"travel":{"origin":"Rue"}}})",
         [](const AgendaSettingsData& d) { EXPECT_FALSE(d.hours || d.messages || d.caldav || d.travelOrigin); }},
        {"a last use in UTC reads in local time", R"({"data":{"caldav":{"last_used_at":"2025-03-05T09:00:00Z"}}})",
         [](const AgendaSettingsData& d) {
             ASSERT_TRUE(d.caldav && d.caldav->lastUsedAt);
             EXPECT_EQ(d.caldav->lastUsedAt->timeSpec(), Qt::LocalTime);
             // Compared in UTC, so the result does not depend on the time zone of the machine
             // running the test.
             EXPECT_EQ(d.caldav->lastUsedAt->toUTC(), QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(loadOf(c.body));
    }
}

TEST_F(AgendaSettingsServiceTest, FailuresSpeakFrench)
{
    struct Case {
        int status;
        const char* body;
        const char* text;
    };
    // The first four answers come with status 200 but have the wrong shape. The others show how an
    // error status is put into words: the server's message with its blanks trimmed, or, when that
    // is blank or the body is HTML, a text built from the status.
    const Case cases[] = {
        {200, R"({"data":{"types":[{"duration_minutes":"45"}]}})", "Réponse inattendue du serveur."},
        {200, R"({"data":{"visible_workers":"a"}})", "Réponse inattendue du serveur."},
        {200, R"({"data":[1]})", "Réponse inattendue du serveur."},
        {200, "[1]", "Réponse inattendue du serveur."},
        {404, R"({"message":"   "})", "L’agenda n’a pas répondu (HTTP 404)."},
        {422, R"({"message":"  Nom déjà pris "})", "Nom déjà pris"},
        {500, "<html><body>Oups</body></html>", "Le serveur a rencontré une erreur (500). Réessayez plus tard."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(agendaSettingsFailureOf([&] { loadOf(c.body, c.status); }), QString::fromUtf8(c.text));
    }
}

TEST_F(AgendaSettingsServiceTest, EachOperationSendsItsMethodPathAndBody)
{
    // A route ending in * takes the paths below it. The odd answers are part of the test: an empty
    // object, null and an empty body must pass as success.
    backend.on("GET", "/g/agenda*", 200, "{}");
    backend.on("POST", "/g/agenda*", 200, R"({"data":{"password":"s3cret","url":"https://cal","user":"marie"}})");
    backend.on("PUT", "/g/agenda*", 200, "null");
    backend.on("DELETE", "/g/agenda*", 200, "");
    kit::await(service.load());
    // The first list holds the columns and the last one the visible workers. The columns go out in
    // the order given, w9 before w1.
    kit::await(service.save(testWrite(), {"w9", "w1"}, QStringLiteral("nobody"), {"w1"}));
    kit::await(service.saveType(testWrite(), Json{{"name", "Visite"}}));
    // With an id the same method becomes a PUT on that id. The slash is sent as %2F, so the id
    // stays a single path segment.
    kit::await(service.saveType(testWrite(), Json{{"name", "Visite"}}, QStringLiteral("a/b")));
    kit::await(service.deleteType(testWrite(), QStringLiteral("4")));
    kit::await(service.saveResource(testWrite(), Json{{"name", "Camion"}}));
    kit::await(service.saveResource(testWrite(), Json{{"name", "Camion"}}, QStringLiteral("9")));
    kit::await(service.deleteResource(testWrite(), QStringLiteral("9")));
    const AgendaCalDavPassword password = kit::await(service.issueCalDav(testWrite()));
    kit::await(service.revokeCalDav(testWrite()));
    // With a worker the body carries keycloak_id; the next call, without one, sends the days
    // alone.
    kit::await(service.saveHours(testWrite(), Json{{"1", Json::array()}}, QStringLiteral("k1")));
    kit::await(service.saveHours(testWrite(), Json{{"1", Json::array()}}));
    kit::await(service.saveMessages(testWrite(), Json{{"reminder_hours", 18}}));
    EXPECT_EQ(password.password, QStringLiteral("s3cret"));
    EXPECT_EQ(password.user, QStringLiteral("marie"));

    struct Sent {
        const char* method;
        const char* target;
        const char* body;
    };
    // In the order of the calls above; a call added there needs its row at the same place here.
    const Sent expected[] = {
        {"GET", "/g/agenda/parametres", ""},
        {"PUT", "/g/agenda/parametres", R"({"visibility":"nobody","visible_workers":["w1"],"columns":["w9","w1"]})"},
        {"POST", "/g/agenda/types", R"({"name":"Visite"})"},
        {"PUT", "/g/agenda/types/a%2Fb", R"({"name":"Visite"})"},
        {"DELETE", "/g/agenda/types/4", ""},
        {"POST", "/g/agenda/ressources", R"({"name":"Camion"})"},
        {"PUT", "/g/agenda/ressources/9", R"({"name":"Camion"})"},
        {"DELETE", "/g/agenda/ressources/9", ""},
        {"POST", "/g/agenda/caldav/jeton", ""},
        {"DELETE", "/g/agenda/caldav/jeton", ""},
        {"PUT", "/g/agenda/horaires", R"({"keycloak_id":"k1","days":{"1":[]}})"},
        {"PUT", "/g/agenda/horaires", R"({"days":{"1":[]}})"},
        {"PUT", "/g/agenda/messages", R"({"reminder_hours":18})"},
    };
    const QList<RecordedRequest> sent = backend.requests();
    // Stops the test on a different count, so the loop cannot read past the end of the expected
    // list.
    ASSERT_EQ(sent.size(), int(std::size(expected)));
    for (int i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(expected[i].target);
        EXPECT_EQ(sent[i].method, QString::fromLatin1(expected[i].method));
        EXPECT_EQ(sent[i].target, QString::fromLatin1(expected[i].target));
        // Compared byte for byte, so the order of the keys and the absence of spaces count as
        // well.
        EXPECT_EQ(sent[i].body, QByteArray(expected[i].body));
        EXPECT_EQ(sent[i].header(QStringLiteral("accept")), QStringLiteral("application/json"));
        // Holds for the GET and the DELETE requests too, although their bodies are empty.
        EXPECT_EQ(sent[i].header(QStringLiteral("content-type")), QStringLiteral("application/json; charset=utf-8"));
    }
}

TEST_F(AgendaSettingsServiceTest, AnIdentifierThatNamesNoTypeSendsNothing)
{
    // In a path, ".." would climb from the types to their parent, so the id is refused before a
    // request is made.
    EXPECT_EQ(agendaSettingsFailureOf([&] { kit::await(service.deleteType(testWrite(), QStringLiteral(".."))); }), QStringLiteral("Identifiant invalide."));
    EXPECT_TRUE(backend.requests().isEmpty());
}
