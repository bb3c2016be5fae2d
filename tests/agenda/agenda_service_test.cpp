/*
 * Tests how AgendaService turns JSON answers into boards and details, how it reports failures, and
 * what requests it sends. Each test goes through a fake HTTP backend: a route is registered, the
 * service call is awaited, and then the decoded value, the error message or the recorded request
 * is checked. Two rules meet in the decoding cases: a missing or null value falls back to a
 * default, while certain values of the wrong kind fail the whole call. The last two tests cover
 * the colour and icon lookups without a backend.
 */
#include "agenda/agenda_icons.h"
#include "agenda/services/agenda_service.h"
#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class AgendaServiceTest : public ::testing::Test {
protected:
    // The address is known once the backend member is built, so it is written here. The trailing
    // /g/ gives the routes below their prefix.
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl())); }
    void TearDown() override { AppConfig::unload(); }

    // Registers the body as the answer for the board and fetches it at once, so a loop can call it
    // again with another body. The day and the view asked for do not influence the answer. A
    // failed call leaves as an exception, which agendaFailureOf turns into text.
    AgendaBoard boardOf(QByteArray body, int status = 200)
    {
        backend.on("GET", "/g/agenda", status, std::move(body));
        return kit::await(service.board(QDate(2025, 3, 5), QStringLiteral("jour")));
    }
    // Asks for appointment 7 whatever the body contains, so an id read back as 9 must have come
    // from the JSON.
    AgendaEventDetail detailOf(QByteArray body)
    {
        backend.on("GET", "/g/agenda/7", 200, std::move(body));
        return kit::await(service.detail(QStringLiteral("7")));
    }

    FakeBackend backend;
    TestSession session;
    AgendaService service;
};

// The message of the failure, "<no failure>" when the call succeeded.
QString agendaFailureOf(const std::function<void()>& call)
{
    // Exception is caught first so that its message comes back bare. Another std::exception gets
    // the <foreign> prefix and so cannot pass for an expected message.
    try {
        call();
    } catch (const Exception& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QStringLiteral("<foreign> ") + QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no failure>");
}

} // namespace

TEST_F(AgendaServiceTest, BoardDecodesByTheConversions)
{
    // One answer and the checks on the board decoded from it. The name goes into the trace, so a
    // failure inside a shared lambda can be tied to its case.
    struct Case {
        const char* name;
        const char* body;
        std::function<void(const AgendaBoard&)> check;
    };
    const Case cases[] = {
        {"no meta: 7 to 20, nothing to manage", R"({"data":{"columns":[{"id":"w1"}]}})",
         [](const AgendaBoard& b) {
             EXPECT_EQ(b.startHour, 7);
             EXPECT_EQ(b.endHour, 20);
             EXPECT_FALSE(b.canManage);
             EXPECT_TRUE(b.types.isEmpty() && b.workers.isEmpty() && b.resources.isEmpty());
             EXPECT_EQ(b.columns.value(0).name, QString()); // no default: nothing, never "null"
             EXPECT_EQ(b.columns.value(0).kind, QStringLiteral("worker"));
             EXPECT_EQ(b.columns.value(0).color, QStringLiteral("#475467"));
         }},
        {"hours not an object", R"({"meta":{"hours":[9,17],"can_manage":"true"}})",
         [](const AgendaBoard& b) {
             // Hours given as a list count as absent and the defaults apply. Compare
             // AWrongKindFailsTheWholeCallInFrench, where a proper hours object with the text "8"
             // as its start is a failure. The text "true" does not grant can_manage either.
             EXPECT_EQ(b.startHour, 7);
             EXPECT_EQ(b.endHour, 20);
             EXPECT_FALSE(b.canManage);
         }},
        {"start cut towards zero", R"({"meta":{"hours":{"start":8.5,"end":-0.5},"can_manage":true}})",
         [](const AgendaBoard& b) {
             // The fraction is dropped, not rounded down: 8.5 becomes 8 and -0.5 becomes 0, where
             // rounding down would give -1. The end is kept even though it now lies before the
             // start.
             EXPECT_EQ(b.startHour, 8);
             EXPECT_EQ(b.endHour, 0);
             EXPECT_TRUE(b.canManage);
         }},
        {"bands", R"({"data":{"closed":[{"label":"Vacances","column":"w1","top_minutes":60}],"absences":[{"column":"w1"},{"label":"Congé"},7]}})",
         [](const AgendaBoard& b) {
             // A closed band is labelled "Fermé" even when the server sends "Vacances", while an
             // absence keeps its own label and falls back to "Absence". The stray 7 among the
             // absences is skipped, leaving two of three.
             ASSERT_EQ(b.closed.size(), 1);
             EXPECT_EQ(b.closed[0].label, QStringLiteral("Fermé"));
             EXPECT_EQ(b.closed[0].topMinutes, 60);
             ASSERT_EQ(b.absences.size(), 2);
             EXPECT_EQ(b.absences[0].label, QStringLiteral("Absence"));
             EXPECT_EQ(b.absences[1].label, QStringLiteral("Congé"));
         }},
        {"entries", R"({"data":{"entries":[{"id":5,"private":false,"is_private":true,"client":42,"type":{"icon":"bolt"}},
                       {"id":"6","client":null,"type":"bolt","status":null}]}})",
         [](const AgendaBoard& b) {
             // A true is_private wins over a false private. The client number 42 becomes the text
             // "42", but a type given as plain text yields no icon. The second entry's null status
             // reads as planned.
             ASSERT_EQ(b.entries.size(), 2);
             EXPECT_EQ(b.entries[0].id, QStringLiteral("5"));
             EXPECT_TRUE(b.entries[0].isPrivate);
             EXPECT_EQ(b.entries[0].client, QStringLiteral("42"));
             EXPECT_EQ(b.entries[0].icon, QStringLiteral("bolt"));
             EXPECT_EQ(b.entries[0].durationMinutes, 30);
             EXPECT_EQ(b.entries[0].lanes, 1);
             EXPECT_FALSE(b.entries[1].isPrivate);
             EXPECT_EQ(b.entries[1].client, std::nullopt);
             EXPECT_EQ(b.entries[1].icon, std::nullopt);
             EXPECT_EQ(b.entries[1].status, QStringLiteral("planned"));
         }},
        {"travels and types", R"({"data":{"travels":[{"label":"Namur"},{"feasible":false},{"feasible":0}]},
                                  "meta":{"types":[{"id":3},{"id":4,"notify_client":false,"default_duration_minutes":45.7}]}})",
         [](const AgendaBoard& b) {
             // A travel is infeasible just when feasible is exactly false: a missing value and the
             // number 0 both leave it feasible.
             ASSERT_EQ(b.travels.size(), 3);
             EXPECT_TRUE(b.travels[0].feasible);
             EXPECT_FALSE(b.travels[1].feasible);
             EXPECT_TRUE(b.travels[2].feasible);
             ASSERT_EQ(b.types.size(), 2);
             // A type notifies the client unless told otherwise, whereas an appointment without
             // the field does not. The duration defaults to 60 minutes and 45.7 is cut to 45.
             EXPECT_TRUE(b.types[0].notifyClient);
             EXPECT_EQ(b.types[0].defaultDurationMinutes, 60);
             EXPECT_FALSE(b.types[1].notifyClient);
             EXPECT_EQ(b.types[1].defaultDurationMinutes, 45);
         }},
        {"upcoming keeps the server's order", R"({"data":{"upcoming":[{"id":"b"},{"id":"a"}]}})",
         [](const AgendaBoard& b) {
             // The ids are deliberately out of alphabetical order, so sorting them would break
             // this check.
             ASSERT_EQ(b.upcoming.size(), 2);
             EXPECT_EQ(b.upcoming[0].id, QStringLiteral("b"));
             EXPECT_FALSE(b.upcoming[0].notifyClient);
         }},
        {"empty body", "", [](const AgendaBoard& b) {
             // An empty body with status 200 gives an empty board with the default hours. The next
             // case treats plain text the same way, while valid JSON of the wrong shape, such as
             // null or a list, is a failure.
             EXPECT_TRUE(b.columns.isEmpty());
             EXPECT_EQ(b.title, QString());
             EXPECT_EQ(b.startHour, 7);
         }},
        {"a body that is not JSON is a success", "Bien reçu", [](const AgendaBoard& b) { EXPECT_TRUE(b.entries.isEmpty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(boardOf(c.body));
    }
}

TEST_F(AgendaServiceTest, DetailDecodesClientTypeWorkersAndResources)
{
    // Mixes good and odd rows: a worker without a name, a worker that is plain text, a resource
    // whose id is text and one without an id.
    const AgendaEventDetail full = detailOf(R"({"data":{"id":9,"title":"Pose","client":{"id":"17","name":"Dupont","phone":"0470"},
        "type":{"id":2.9,"name":"Chantier"},"workers":[{"keycloak_id":"w1","name":"Marie"},{"keycloak_id":"w2"},"x"],
        "resources":[{"id":4,"name":"Camion"},{"id":"5","name":"Grue"},{"name":"Nacelle"}],"series":true,"masked":1}})");
    EXPECT_EQ(full.id, QStringLiteral("9"));
    // A client id sent as the text "17" is accepted as a number.
    EXPECT_EQ(full.clientId, 17);
    EXPECT_EQ(full.clientName, QStringLiteral("Dupont"));
    EXPECT_EQ(full.typeId, 2);
    // The plain text row is dropped from both lists, but the worker without a name keeps an empty
    // place, so ids and names still match by position.
    EXPECT_EQ(full.workerIds, (QStringList{QStringLiteral("w1"), QStringLiteral("w2")}));
    EXPECT_EQ(full.workerNames, (QStringList{QStringLiteral("Marie"), QString()}));
    // Resources do not match by position: the id "5" is text and the third row has none, so one id
    // stands beside three names.
    EXPECT_EQ(full.resourceIds, (QList<qint64>{4}));
    EXPECT_EQ(full.resourceNames, (QStringList{QStringLiteral("Camion"), QStringLiteral("Grue"), QStringLiteral("Nacelle")}));
    EXPECT_TRUE(full.series);
    // Just a real true counts, so the number 1 does not mask the appointment.
    EXPECT_FALSE(full.masked);
    EXPECT_FALSE(full.notifyClient);
    EXPECT_EQ(full.startsAt, std::nullopt);

    // A client id must be a whole number. 1.5 gives no id, as number or as text, although the type
    // id 2.9 above is cut to 2. The quotes are part of the spliced value, so the JSON receives
    // text in the first and third cases.
    for (const char* id : {R"("1.5")", "1.5", R"("abc")", "null"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(detailOf(QByteArray(R"({"data":{"client":{"id":)") + id + "}}}").clientId, std::nullopt);
    }
    EXPECT_EQ(detailOf(R"({"data":{"client":{"id":42}}})").clientId, 42);
    EXPECT_EQ(detailOf(R"({"data":{"notify_client":true,"is_private":true}})").notifyClient, true);
    EXPECT_EQ(detailOf("").id, QString());
}

// A text without a default that is missing or null reads as nothing: the
// word "null" never reaches a column, a card, a band or a detail.
TEST_F(AgendaServiceTest, AMissingOrNullTextIsNeverTheWordNull)
{
    const AgendaBoard b = boardOf(R"({"data":{"days":[{"date":null}],"columns":[{"id":null,"name":null},{}],
        "entries":[{"id":null,"column":null,"day":null,"client":"Dupont","type":{"icon":null}}],
        "absences":[{"column":null,"day":null}],"travels":[{"column":null}],"upcoming":[{"id":null}]},
        "meta":{"workers":[{"keycloak_id":null}]}})");
    QStringList texts{b.days.value(0).date, b.columns.value(0).id, b.columns.value(0).name, b.columns.value(1).name};
    // The size is asserted before the row is read, because indexing an empty list is out of range.
    // It also shows that a row full of nulls is kept, not dropped.
    ASSERT_EQ(b.entries.size(), 1);
    texts << b.entries[0].id << b.entries[0].column << b.entries[0].day << b.entries[0].icon.value_or(QString());
    ASSERT_EQ(b.absences.size(), 1);
    texts << b.absences[0].column << b.absences[0].day;
    ASSERT_EQ(b.travels.size(), 1);
    texts << b.travels[0].column << b.travels[0].day;
    ASSERT_EQ(b.upcoming.size(), 1);
    texts << b.upcoming[0].id;
    ASSERT_EQ(b.workers.size(), 1);
    texts << b.workers[0].keycloakId;
    for (const QString& text : texts)
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    // A text that is present comes through unchanged, and a missing label still gets its default.
    EXPECT_EQ(b.entries[0].client, QStringLiteral("Dupont"));
    EXPECT_EQ(b.absences[0].label, "Absence");
}

TEST_F(AgendaServiceTest, AWrongKindFailsTheWholeCallInFrench)
{
    // One misplaced kind each: text for a number, an object for a list, a number for text, true
    // for a number, text for a type id, and finally a list and null in place of the outer object.
    const char* bodies[] = {
        R"({"meta":{"hours":{"start":"8"}}})",
        R"({"data":{"entries":{"id":1}}})",
        R"({"data":{"upcoming":[{"description":5}]}})",
        R"({"data":{"entries":[{"lane":true}]}})",
        R"({"data":{"upcoming":[{"type":{"id":"2"}}]}})",
        R"([{"data":{}}])",
        "null",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        // The answers have status 200, so the message comes from decoding. One bad field in one
        // row is enough to lose the whole board.
        EXPECT_EQ(agendaFailureOf([&] { boardOf(body); }), QStringLiteral("Réponse inattendue du serveur."));
    }
}

TEST_F(AgendaServiceTest, ErrorAnswersSpeakTheirMessageOrTheStatus)
{
    struct Case {
        int status;
        const char* body;
        const char* text;
    };
    // A message from the server is trimmed and used as it is. A blank one gives way to a text
    // naming the status, and a null one with 403 to the refusal text. JSON without a message, an
    // HTML page and plain text each take their own path: the plain text is repeated, the HTML is
    // not.
    const Case cases[] = {
        {422, R"({"message":"  Créneau déjà pris  "})", "Créneau déjà pris"},
        {404, R"({"message":"   "})", "L’agenda n’a pas répondu (HTTP 404)."},
        {403, R"({"message":null})", "Accès refusé."},
        {409, R"({"error":"x"})", "Réponse inattendue du serveur (erreur 409)."},
        {500, "<html><body>Internal error</body></html>", "Le serveur a rencontré une erreur (500). Réessayez plus tard."},
        {400, "Date invalide", "Date invalide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The expected texts hold accents and a curly apostrophe, so they are read as UTF-8.
        EXPECT_EQ(agendaFailureOf([&] { boardOf(c.body, c.status); }), QString::fromUtf8(c.text));
    }
}

TEST_F(AgendaServiceTest, RequestsCarryTheirPathsQueriesAndHeaders)
{
    backend.on("GET", "/g/agenda", 200, "{}");
    backend.on("GET", "/g/clients/search", 200, R"({"data":[{"id":1},2,{"id":3}]})");
    // The star lets one route answer both the bare path used by a new appointment and the longer
    // ones used by move and cancel.
    backend.on("POST", "/g/agenda*", 200, "{}");
    backend.on("PUT", "/g/agenda*", 200, "{}");
    backend.on("DELETE", "/g/agenda*", 200, "");
    kit::await(service.board(QDate(2025, 3, 5), QStringLiteral("liste")));
    kit::await(service.board(QDate(987, 1, 2), QStringLiteral("semaine")));
    // The 2 between the two clients is not an object and is skipped, so two of three remain.
    EXPECT_EQ(kit::await(service.searchClients(QStringLiteral("  C++ Dupont "))).size(), 2);
    kit::await(service.move(testWrite(), QStringLiteral("7"), QDate(2025, 3, 6), QStringLiteral("08:15"), QStringLiteral("w1")));
    kit::await(service.move(testWrite(), QStringLiteral("7"), QDate(2025, 3, 6), QStringLiteral("08:15"), std::nullopt));
    kit::await(service.cancel(testWrite(), QStringLiteral("a/b"), QStringLiteral("all")));
    kit::await(service.remove(testWrite(), QStringLiteral("7"), QStringLiteral("this&x=1")));
    // Without an id the appointment is created with POST. With one, as in the next call, it is
    // replaced with PUT.
    kit::await(service.save(testWrite(), std::nullopt, Json{{"title", "Pose"}}));
    kit::await(service.save(testWrite(), QStringLiteral("7"), Json{{"title", "Pose"}}));

    const QList<RecordedRequest> sent = backend.requests();
    // Nine calls were made above, in the order of the table below. The assertion also keeps the
    // loop from reading past the end of targets.
    ASSERT_EQ(sent.size(), 9);
    // The targets are compared in encoded form. The year 987 is padded to 0987, the search text is
    // trimmed and its plus signs become %2B, a slash in an id becomes %2F and stays within one
    // path segment, and "this&x=1" remains a single value.
    const std::pair<const char*, const char*> targets[] = {
        {"GET", "/g/agenda?vue=liste&date=2025-03-05"},
        {"GET", "/g/agenda?vue=semaine&date=0987-01-02"},
        {"GET", "/g/clients/search?q=C%2B%2B%20Dupont"},
        {"POST", "/g/agenda/7/deplacement"},
        {"POST", "/g/agenda/7/deplacement"},
        {"POST", "/g/agenda/a%2Fb/annulation?portee=all"},
        {"DELETE", "/g/agenda/7?portee=this%26x%3D1"},
        {"POST", "/g/agenda"},
        {"PUT", "/g/agenda/7"},
    };
    for (int i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].method, QString::fromLatin1(targets[i].first));
        EXPECT_EQ(sent[i].target, QString::fromLatin1(targets[i].second));
        EXPECT_EQ(sent[i].header(QStringLiteral("accept")), QStringLiteral("application/json"));
        // Expected on each request, including those without a body.
        EXPECT_EQ(sent[i].header(QStringLiteral("content-type")), QStringLiteral("application/json; charset=utf-8"));
    }
    // Compared byte for byte, so the order of the fields counts. Without a worker, as in the next
    // check, ouvrier is left out rather than sent as null.
    EXPECT_EQ(sent[3].body, QByteArray(R"({"date":"2025-03-06","time":"08:15","ouvrier":"w1"})"));
    EXPECT_EQ(sent[4].body, QByteArray(R"({"date":"2025-03-06","time":"08:15"})"));
    EXPECT_TRUE(sent[5].body.isEmpty());
    EXPECT_EQ(sent[8].body, QByteArray(R"({"title":"Pose"})"));
}

TEST(AgendaColors, TheColourTextRule)
{
    // Six digits, with or without one leading #, get full opacity, and eight digits carry their
    // own alpha first. Text that cannot be read gives 475467, the default colour of a column.
    // "#fff" is not expanded as in CSS: it is read as the number 000FFF.
    const std::pair<const char*, QRgb> cases[] = {
        {"#1A2B3C", 0xFF1A2B3C}, {"1a2b3c", 0xFF1A2B3C}, {"#FF1A2B3C", 0xFF1A2B3C}, {"x#00FF00", 0xFF475467},
        {"##123456", 0xFF475467}, {"", 0xFF475467}, {"rouge", 0xFF475467}, {"#fff", 0xFF000FFF},
    };
    for (const auto& [text, rgb] : cases)
        EXPECT_EQ(agenda::_color(QString::fromLatin1(text)).rgba(), rgb) << text;
}

TEST(AgendaIcons, TwentyKeysAndTheCalendarFallback)
{
    // Adding or removing an icon key means changing this count. An unknown key and a missing one
    // both fall back to event, as checked below.
    ASSERT_EQ(agendaTypeIcons().size(), 20);
    EXPECT_EQ(agendaTypeIcon(QStringLiteral("solar")), QStringLiteral("solar_power"));
    EXPECT_EQ(agendaTypeIcon(QStringLiteral("inconnu")), QStringLiteral("event"));
    EXPECT_EQ(agendaTypeIcon(std::nullopt), QStringLiteral("event"));
}
