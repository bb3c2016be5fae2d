/*
 * Checks how prevention calls become HTTP requests and how the answers become JSON, pages or
 * errors. The decode tests hand ready-made responses to static functions, with no network. The
 * fixture tests point the configuration at a fake backend, await one service call, then compare
 * the recorded request or the value returned. The recurring rule is that an HTML page answered
 * with status 200 does not count as a record, a list or a completed write.
 */
#include "prevention/services/safety_service.h"

#include "core/config/app_config.h"
#include "core/http/plain_error_message.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/test_write.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds a response in memory, so that a decode case needs only a status and a body.
HttpResponse answer(int status, QByteArray body, QByteArray contentType = "application/json")
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.add("Content-Type", contentType);
    return response;
}

// Folds a return value and an exception into one string, so a single table can hold both kinds of
// case. A returned {} reads "ok {}"; a thrown error reads "fails " and its text. Exceptions not
// derived from std::exception pass through to the test.
QString outcome(const std::function<Json()>& run)
{
    try {
        return QStringLiteral("ok ") + QString::fromUtf8(json::dump(run()));
    } catch (const std::exception& error) {
        return QStringLiteral("fails ") + errorText(error);
    }
}

// Served below with 500 and with 200, to show that the status alone does not decide whether an
// answer is usable.
const QByteArray kHtml = "<html><body><h1>Erreur interne</h1></body></html>";

// The base URL must be loaded before a service call is made. Its /g/ ending is where the /g prefix
// of the expected paths comes from. The configuration is global, so it is unloaded after each
// test.
class SafetyServiceTest : public ::testing::Test {
protected:
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl())); }
    void TearDown() override { AppConfig::unload(); }

    FakeBackend backend;
    TestSession session;
};

} // namespace

TEST(SafetyDecode, AnswersReadByTheSafetyRule)
{
    // The expected text is in the form outcome() gives; strict is passed on as the decoder's
    // second argument.
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool strict;
        QString expected;
    };
    // Computed with the application's own function: the case checks that this text is passed on,
    // not how it is worded.
    const QString html500 = QStringLiteral("fails ") + plainErrorMessage(500, kHtml);
    // A success gives its JSON, with an empty body read as {} and a bare value wrapped under
    // "data", so 7 becomes {"data":7}. A 403 has a fixed text whatever the body says. A 422 takes
    // the first text of the first field that holds a list, then the message, then a general text
    // with the status. In the first 422 case "name" is written before "b", so the result "Nom
    // requis" also needs the keys to keep their written order.
    const QList<Case> cases{
        {"empty success", 200, "", true, "ok {}"},
        {"object as is", 201, R"({"data":{"id":3}})", true, R"(ok {"data":{"id":3}})"},
        {"bare array", 200, R"([1,{"id":2}])", true, R"(ok {"data":[1,{"id":2}]})"},
        {"bare number", 200, "7", false, R"(ok {"data":7})"},
        {"403 whatever it says", 403, R"({"errors":{"a":["x"]},"message":"m"})", false,
         "fails Accès refusé par Gestion."},
        {"422 first field error", 422, R"({"errors":{"name":["Nom requis","autre"],"b":["y"]},"message":"m"})", false,
         "fails Nom requis"},
        {"422 errors empty", 422, R"({"errors":{},"message":"Données invalides"})", false, "fails Données invalides"},
        {"422 errors not a list", 422, R"({"errors":{"a":"x"},"message":"Données invalides"})", false,
         "fails Données invalides"},
        {"422 neither", 422, R"({"other":1})", false, "fails Gestion API 422."},
        {"error list body", 500, R"([1,2])", false, "fails Gestion API 500."},
        {"message not text", 409, R"({"message":12})", false, "fails 12"},
        {"html 500", 500, kHtml, false, html500},
        // A load that needs no record still passes on a portal's page...
        {"html 2xx loose", 200, kHtml, false,
         QStringLiteral("ok ") + QString::fromUtf8(json::dump(Json{{"message", plainErrorMessage(200, kHtml).toStdString()}}))},
        // ...but a record asked for and not given fails.
        {"html 2xx record", 200, kHtml, true, QStringLiteral("fails ") + plainErrorMessage(200, kHtml)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header says JSON even for the HTML bodies, so the decoder has to recognise those
        // from the body itself.
        EXPECT_EQ(outcome([&] { return SafetyService::_decode(answer(c.status, c.body, "application/json"), c.strict); }),
                  c.expected);
    }
}

TEST(SafetyDecode, DataAndMaps)
{
    // An object under "data" is unwrapped, which drops its siblings such as "meta".
    EXPECT_EQ(SafetyService::_data(json::parse(QByteArray(R"({"data":{"id":1},"meta":{}})"))), json::parse(QByteArray(R"({"id":1})")));
    // A list under "data" keeps its envelope, so page counts beside it can still be read.
    EXPECT_EQ(SafetyService::_data(json::parse(QByteArray(R"({"data":[1],"x":2})"))), json::parse(QByteArray(R"({"data":[1],"x":2})")));
    // A null value and an absent key both read as an empty list, so callers need no check of their
    // own.
    EXPECT_TRUE(json::objects(Json()).isEmpty());
    EXPECT_TRUE(json::objectsAt(Json::object(), "field_risks").isEmpty());
    // Of the five entries only the two objects are kept, in their order, which puts {"b":2} at
    // index 1.
    const QList<Json> mixed = json::objects(json::parse(QByteArray(R"([{"a":1},"x",2,null,{"b":2}])")));
    ASSERT_EQ(mixed.size(), 2);
    EXPECT_EQ(mixed[1], json::parse(QByteArray(R"({"b":2})")));
}

TEST(SafetyDecode, CoordinatesAsTheirShortestText)
{
    // The texts Python's repr gives the same doubles.
    const QList<QPair<double, QString>> cases{{50.0, "50.0"},
                                              {4.35, "4.35"},
                                              {50.849999999999994, "50.849999999999994"},
                                              {-0.5, "-0.5"},
                                              {0.1 + 0.2, "0.30000000000000004"},
                                              {-3.0, "-3.0"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(SafetyService::coordinateText(value), text);
}

// Runs each row against one service and compares the complete request. A new operation needs a row
// here with its method, path, query and body.
TEST_F(SafetyServiceTest, EachOperationSendsItsRequest)
{
    struct Case {
        const char* name;
        // A common signature for all rows; the value an operation returns is of no interest here,
        // only what it sent.
        std::function<QCoro::Task<void>(const SafetyService&)> call;
        const char* method;
        QString path;
        QString query;
        QByteArray body;
    };
    // Awaits a task of whatever type and drops its value, which gives rows with different results
    // the same return type. The task is taken by value so that it lives in the coroutine's frame
    // until it finishes. Operations that return no value are listed without it.
    const auto done = [](auto task) -> QCoro::Task<void> { co_await std::move(task); };
    // Searches are trimmed and encoded, and a blank one is left out: three spaces on page 2 send
    // only page=2. For incidents the decision comes before the search in the arguments but after
    // it in the query. saveCategory creates with POST when it has no identifier and updates with
    // PUT when it has one.
    const QList<Case> cases{
        {"dashboard", [&](auto& s) { return done(s.dashboard()); }, "GET", "/g/safety/dashboard", "", ""},
        {"statistics", [&](auto& s) { return done(s.statistics()); }, "GET", "/g/safety/statistics", "", ""},
        {"lists", [&](auto& s) { return done(s.lists()); }, "GET", "/g/safety/lists", "", ""},
        {"analyses bare", [&](auto& s) { return done(s.analyses(1, QString(), QString())); }, "GET", "/g/safety/analyses",
         "page=1", ""},
        {"analyses blank search", [&](auto& s) { return done(s.analyses(2, QStringLiteral("   "), QString())); }, "GET",
         "/g/safety/analyses", "page=2", ""},
        {"analyses full", [&](auto& s) { return done(s.analyses(3, QStringLiteral(" rue de l’été "), QStringLiteral("expired"))); },
         "GET", "/g/safety/analyses", "page=3&q=rue%20de%20l%E2%80%99%C3%A9t%C3%A9&validity=expired", ""},
        {"lmras", [&](auto& s) { return done(s.lmras(1, QStringLiteral("a"), QStringLiteral("valid"))); }, "GET", "/g/safety/lmra",
         "page=1&q=a&validity=valid", ""},
        {"incidents", [&](auto& s) { return done(s.incidents(1, QStringLiteral("pending"), QStringLiteral(" b "))); }, "GET",
         "/g/safety/incidents", "page=1&q=b&decision=pending", ""},
        {"incidents no decision", [&](auto& s) { return done(s.incidents(4, QString(), QString())); }, "GET",
         "/g/safety/incidents", "page=4", ""},
        {"analysis one segment", [&](auto& s) { return done(s.analysis(QStringLiteral("7/x"))); }, "GET",
         "/g/safety/analyses/7/x", "", ""},
        {"lmra", [&](auto& s) { return done(s.lmra(QStringLiteral("5"))); }, "GET", "/g/safety/lmra/5", "", ""},
        {"incident", [&](auto& s) { return done(s.incident(QStringLiteral("9"))); }, "GET", "/g/safety/incidents/9", "", ""},
        {"reminderAction", [&](auto& s) { return s.reminderAction(testWrite(), QStringLiteral("4"), QStringLiteral("read"), 12); }, "POST",
         "/g/safety/reminders/4/action", "", R"({"action":"read","duration_seconds":12})"},
        {"geocode", [&](auto& s) { return done(s.geocode(50.0, 4.35)); }, "GET", "/g/safety/geocode",
         "latitude=50.0&longitude=4.35", ""},
        {"resources", [&](auto& s) { return done(s.resources()); }, "GET", "/g/safety/resources", "", ""},
        {"saveCategory new", [&](auto& s) { return done(s.saveCategory(testWrite(), Json{{"label", "Fiches"}}, std::nullopt)); }, "POST",
         "/g/safety/resource-categories", "", R"({"label":"Fiches"})"},
        {"saveCategory", [&](auto& s) { return done(s.saveCategory(testWrite(), Json{{"label", "Fiches"}}, QStringLiteral("c1"))); }, "PUT",
         "/g/safety/resource-categories/c1", "", R"({"label":"Fiches"})"},
        {"deleteCategory", [&](auto& s) { return s.deleteCategory(testWrite(), QStringLiteral("c1")); }, "DELETE",
         "/g/safety/resource-categories/c1", "", ""},
        {"importResource", [&](auto& s) { return s.importResource(testWrite(), QStringLiteral("d2")); }, "POST",
         "/g/safety/resource-items/d2/import", "", ""},
        {"deleteResource", [&](auto& s) { return s.deleteResource(testWrite(), QStringLiteral("d2")); }, "DELETE",
         "/g/safety/resource-items/d2", "", ""},
    };
    const SafetyService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the previous row's request, so that the count of one below belongs to this row.
        backend.clearRequests();
        // An empty list under "data" is valid JSON, which is enough for every operation in the
        // table to succeed.
        backend.on(QString::fromLatin1(c.method), c.path, 200, R"({"data":[]})");
        kit::await(c.call(service));
        const auto sent = backend.requests();
        // Exactly one request per call; the assert also protects the sent[0] reads that follow.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].method, QString::fromLatin1(c.method));
        EXPECT_EQ(sent[0].path, c.path);
        EXPECT_EQ(sent[0].query, c.query);
        // Compared byte for byte, so the order of the JSON keys matters too.
        EXPECT_EQ(sent[0].body, c.body);
        // JSON headers on every verb, with a body or without.
        EXPECT_EQ(sent[0].header("accept"), "application/json");
        EXPECT_EQ(sent[0].header("content-type"), "application/json; charset=utf-8");
    }
    // An identifier travels as one encoded segment.
    backend.clearRequests();
    kit::await(service.analysis(QStringLiteral("7/x")));
    // The recorded path is already decoded and shows 7/x; only the raw target tells an escaped
    // slash from one that would split the identifier into two segments.
    EXPECT_EQ(backend.requests().value(0).target, "/g/safety/analyses/7%2Fx");
}

TEST_F(SafetyServiceTest, ListsReadTheirPages)
{
    // The "x" entry is no record and is dropped, while the last page and the total come from
    // "meta": two items, yet a total of 41.
    backend.on("GET", "/g/safety/analyses", 200, R"({"data":[{"id":1},"x",{"id":2}],"meta":{"last_page":3,"total":41}})");
    backend.on("GET", "/g/safety/lmra", 200, "");
    // The function form is used here because the content type has to be HTML. The status is left
    // at its default, which the expectation below takes as 200.
    backend.on("GET", "/g/safety/incidents", [](const RecordedRequest&) {
        FakeResponse response;
        response.body = kHtml;
        response.contentType = "text/html";
        return response;
    });
    const SafetyService service;
    const PagedResult page = kit::await(service.analyses(1, {}, {}));
    EXPECT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.lastPage, 3);
    EXPECT_EQ(page.total, 41);
    // An empty success is an empty page.
    const PagedResult empty = kit::await(service.lmras(1, {}, {}));
    EXPECT_TRUE(empty.items.isEmpty());
    EXPECT_EQ(empty.lastPage, 1);
    // A portal's page where a list was asked fails in plain words.
    EXPECT_EQ(outcome([&] { return Json(kit::await(service.incidents(1, {}, {})).items.size()); }),
              QStringLiteral("fails ") + plainErrorMessage(200, kHtml));
}

// reminderAction gives its caller no value, so throwing is its only way to report that the action
// was not recorded. Without this rule a portal's page with status 200 would pass for a completed
// write.
TEST_F(SafetyServiceTest, WritesAndReadsAnsweredByAPageFail)
{
    backend.on("POST", "/g/safety/reminders/4/action", [](const RecordedRequest&) {
        FakeResponse response;
        response.body = kHtml;
        response.contentType = "text/html";
        return response;
    });
    backend.on("GET", "/g/safety/analyses/4", [](const RecordedRequest&) {
        FakeResponse response;
        response.body = kHtml;
        response.contentType = "text/html";
        return response;
    });
    const SafetyService service;
    EXPECT_THROW(kit::await(service.reminderAction(testWrite(), QStringLiteral("4"), QStringLiteral("read"), 1)), Exception);
    EXPECT_THROW(kit::await(service.analysis(QStringLiteral("4"))), Exception);
}

// Unlike saveCategory, a resource with an identifier is still saved with POST, since this call
// sends a multipart form. The identifier "d 1" holds a space, and the route is matched in its
// decoded form.
TEST_F(SafetyServiceTest, SaveResourceSendsFieldsThenFiles)
{
    backend.on("POST", "/g/safety/resource-items/d 1", 200, R"({"data":{"id":"d 1"}})");
    const SafetyService service;
    const Json saved = kit::await(service.saveResource(testWrite(),
        {{QStringLiteral("name_fr"), QStringLiteral("Fiche échafaudage")}, {QStringLiteral("category_id"), QStringLiteral("3")}},
        {{QStringLiteral("fr"), {QByteArray("%PDF-fr"), QStringLiteral("C:\\docs\\fiche.pdf")}},
         {QStringLiteral("nl"), {QByteArray("%PDF-nl"), QStringLiteral("steiger.pdf")}}},
        QStringLiteral("d 1")));
    // The caller gets the record itself, already taken out of "data".
    EXPECT_EQ(saved, json::parse(QByteArray(R"({"id":"d 1"})")));
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("accept"), "application/json");
    // The boundary that follows varies, so only the start of the header is compared.
    EXPECT_TRUE(sent[0].header("content-type").startsWith("multipart/form-data; boundary="));
    // Each part becomes name=file name, or name=content for a plain field. The French file was
    // given as C:\docs\fiche.pdf and must arrive as fiche.pdf, and its key "fr" becomes the field
    // files[fr].
    QStringList names;
    for (const RecordedPart& part : sent[0].parts)
        names << part.name + QLatin1Char('=') + (part.fileName.isEmpty() ? QString::fromUtf8(part.content) : part.fileName);
    // Sorting makes the comparison independent of the order in which the parts were recorded.
    names.sort();
    EXPECT_EQ(names, (QStringList{"category_id=3", "files[fr]=fiche.pdf", "files[nl]=steiger.pdf", "name_fr=Fiche échafaudage"}));
}

// An address is only a help to the caller, so errors that make other reads throw become an empty
// optional here.
TEST_F(SafetyServiceTest, GeocodeGivesAnAddressOrNoneNeverAFailure)
{
    const SafetyService service;
    backend.on("GET", "/g/safety/geocode", 200, R"({"data":{"street":"Rue Haute","street_number":"","postal_code":"1000","city":"Bruxelles"}})");
    const std::optional<Json> found = kit::await(service.geocode(50.85, 4.0));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(json::text(*found, "city"), "Bruxelles");
    // The whole number 4.0 travels with its decimal, as coordinateText() writes it.
    EXPECT_EQ(backend.requests().value(0).query, "latitude=50.85&longitude=4.0");
    // Three error statuses and one success that carries a page instead of JSON: all four must end
    // as no address.
    for (const auto& [status, body] : QList<QPair<int, QByteArray>>{{500, R"({"message":"x"})"}, {403, "{}"}, {422, R"({"errors":{"a":["b"]}})"}, {200, kHtml}}) {
        SCOPED_TRACE(body.toStdString());
        // This answer has to replace the one set before it on the same route, or the first address
        // would still be found.
        backend.on("GET", "/g/safety/geocode", status, body);
        EXPECT_FALSE(kit::await(service.geocode(1.5, -2.0)).has_value());
    }
    // No server at all: none as well.
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=http://127.0.0.1:9/g/\n"));
    // The new base URL leads away from the fake backend, so the failure is now in the connection
    // and not in an answer.
    EXPECT_FALSE(kit::await(service.geocode(1.5, -2.0)).has_value());
}
