/*
 * Checks the gestion API client at two levels: the exact HTTP request behind each operation in a
 * table, and the way answers are turned into JSON or failures. Requests go to a fake backend that
 * records method, target, headers and body. The decoding helpers are mostly called directly with
 * hand-made responses, then a few operations repeat the odd cases end to end. The configuration is
 * global, so the fixture loads it with the backend's address before each test and unloads it
 * afterwards.
 */
#include "core/config/app_config.h"
#include "core/utils/async.h"
#include "devis/services/devis_service.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <gtest/gtest.h>

namespace {

using Call = std::function<QCoro::Task<void>(const DevisService&)>;

// Waits for the operation and throws its result away, so that operations returning one object or a
// list fit the same Call type. The task is moved into the coroutine's own parameter and so lives
// until it is finished. A failure still passes through to the caller.
QCoro::Task<void> drop(QCoro::Task<Json> task) { co_await std::move(task); }
QCoro::Task<void> drop(QCoro::Task<QList<Json>> task) { co_await std::move(task); }

// Builds a response by hand, so that decoding can be tested without a request.
HttpResponse answer(int status, QByteArray body)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    return response;
}

// Runs the function and returns the text of its failure, or "(no failure)" when it returns
// normally, so both outcomes can be compared as strings. The application's own type is caught
// first, to read its toString rather than what().
QString failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const Exception& failure) {
        return failure.toString();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
    return QStringLiteral("(no failure)");
}

class DevisServiceTest : public ::testing::Test {
protected:
    // The base address ends with a slash on purpose: the targets expected below hold a single one,
    // as in "/g/quotes".
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl())); }
    void TearDown() override { AppConfig::unload(); }
    FakeBackend backend;
    TestSession session;
};

TEST_F(DevisServiceTest, EveryOperationSendsItsRequest)
{
    // An empty success answer reads as {}: every operation completes.
    for (const char* method : {"GET", "POST", "PUT"})
        backend.on(method, "/g/*", 200, "");
    const Json body = json::parse(R"({"name":{"fr":"Cuisine"},"active":true})");
    // Compared byte for byte with what is sent, so the JSON must be written without spaces and
    // with its keys in this order, "name" before "active".
    const QByteArray bodyText = R"({"name":{"fr":"Cuisine"},"active":true})";
    // The search has blanks around it that must be trimmed, leaving "F%201". The range carries
    // times, 00:00 and 23:59, but only the days are sent: from=2024-03-05 and to=2024-03-31.
    GestionListFilter invoices{.search = QStringLiteral(" F 1 "), .status = QStringLiteral("issued"), .locked = QStringLiteral("0"),
                               .range = ListPeriodRange{QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QDateTime(QDate(2024, 3, 31), QTime(23, 59))}};
    // One row per call. The name is only there to identify the row in a failure message, and an
    // empty body means that nothing may be sent as content.
    const struct Case {
        const char* name;
        Call call;
        const char* method;
        const char* target; // raw path and query
        QByteArray body;
    } cases[] = {
        {"quotes, blank query", [](const DevisService& s) { return drop(s.listQuotes(QStringLiteral("   "))); }, "GET", "/g/quotes?page=1&per_page=30", ""},
        {"quotes, plus sign", [](const DevisService& s) { return drop(s.listQuotes(QStringLiteral(" C++ 12 "), QStringLiteral("to_validate"), 3)); },
         "GET", "/g/quotes?q=C%2B%2B%2012&status=to_validate&page=3&per_page=30", ""},
        {"invoices", [invoices](const DevisService& s) { return drop(s.listInvoices(2, invoices)); }, "GET",
         "/g/invoices?q=F%201&status=issued&locked=0&from=2024-03-05&to=2024-03-31&page=2&per_page=30", ""},
        {"surveys", [](const DevisService& s) { return drop(s.listSurveys(2, QStringLiteral(" été "), QStringLiteral("ready_for_pricing"))); },
         "GET", "/g/surveys?q=%C3%A9t%C3%A9&workflow_status=ready_for_pricing&page=2&per_page=30", ""},
        {"surveys, all", [](const DevisService& s) { return drop(s.listSurveys(1, QString(), QString())); }, "GET", "/g/surveys?page=1&per_page=30", ""},
        {"one survey, id with a slash", [](const DevisService& s) { return drop(s.getSurvey(QStringLiteral("12/../x"))); }, "GET",
         "/g/surveys/12%2F..%2Fx", ""},
        {"duplicate", [](const DevisService& s) { return drop(s.duplicateSurvey(testWrite(), QStringLiteral("7"))); }, "POST", "/g/surveys/7/duplicate", ""},
        {"convert", [](const DevisService& s) { return drop(s.convertSurveyToQuote(testWrite(), QStringLiteral("7"), QStringLiteral("be-21"))); }, "POST",
         "/g/surveys/7/convert-to-quote", R"({"tax_rule_uuid":"be-21"})"},
        {"types", [](const DevisService& s) { return drop(s.surveyTypes()); }, "GET", "/g/survey-types", ""},
        {"new type", [body](const DevisService& s) { return drop(s.saveSurveyType(testWrite(), std::nullopt, body)); }, "POST", "/g/survey-types", bodyText},
        {"type", [body](const DevisService& s) { return drop(s.saveSurveyType(testWrite(), QStringLiteral("a b"), body)); }, "PUT", "/g/survey-types/a%20b", bodyText},
        {"templates", [](const DevisService& s) { return drop(s.surveyTemplates()); }, "GET", "/g/survey-templates", ""},
        {"template", [](const DevisService& s) { return drop(s.surveyTemplate(QStringLiteral("5"))); }, "GET", "/g/survey-templates/5", ""},
        {"new template", [body](const DevisService& s) { return drop(s.createSurveyTemplate(testWrite(), body)); }, "POST", "/g/survey-templates", bodyText},
        {"save template", [body](const DevisService& s) { return drop(s.saveSurveyTemplate(testWrite(), QStringLiteral("5"), body)); }, "PUT",
         "/g/survey-templates/5", bodyText},
        {"trades", [](const DevisService& s) { return drop(s.surveyTrades()); }, "GET", "/g/survey-trades", ""},
        {"trade", [body](const DevisService& s) { return drop(s.saveSurveyTrade(testWrite(), QStringLiteral("2"), body)); }, "PUT", "/g/survey-trades/2", bodyText},
        {"references, empty family", [](const DevisService& s) { return drop(s.surveyReferences(QString())); }, "GET",
         "/g/survey-references?family=&include_inactive=1", ""},
        {"references", [](const DevisService& s) { return drop(s.surveyReferences(QStringLiteral("room"))); }, "GET",
         "/g/survey-references?family=room&include_inactive=1", ""},
        {"new reference", [body](const DevisService& s) { return drop(s.saveSurveyReference(testWrite(), std::nullopt, body)); }, "POST", "/g/survey-references",
         bodyText},
    };
    const DevisService service;
    for (const Case& c : cases) {
        // Each row is judged on its own requests, so those of the row before must be gone.
        backend.clearRequests();
        kit::await(c.call(service));
        const QList<RecordedRequest> sent = backend.requests();
        // Fatal, because the checks below read sent[0]. It also catches an operation that sends a
        // second request.
        ASSERT_EQ(sent.size(), 1) << c.name;
        EXPECT_EQ(sent[0].method, QString::fromLatin1(c.method)) << c.name;
        // The raw target is compared, so escapes count: a plus sign must arrive as %2B, a blank as
        // %20 and a slash inside an id as %2F.
        EXPECT_EQ(sent[0].target, QString::fromLatin1(c.target)) << c.name;
        EXPECT_EQ(sent[0].header(QStringLiteral("accept")), QStringLiteral("application/json")) << c.name;
        // Expected on every request, including a GET without a body.
        EXPECT_EQ(sent[0].header(QStringLiteral("content-type")), QStringLiteral("application/json; charset=utf-8")) << c.name;
        EXPECT_EQ(sent[0].body, c.body) << c.name;
    }
    // "", "." and ".." never reach the collection or above it.
    backend.clearRequests();
    // The refusal has to come before anything is sent, hence the count of zero after it.
    EXPECT_THROW(kit::await(service.getSurvey(QStringLiteral(".."))), std::exception);
    EXPECT_EQ(backend.requests().size(), 0);
}

TEST_F(DevisServiceTest, AnswersAndFailures)
{
    // Returns a function that does the decoding later, inside failureOf's try block. Status and
    // body are captured by value because the call that made them has already returned.
    const auto decode = [](int status, QByteArray body) { return [status, body] { DevisService::_decode(answer(status, body)); }; };
    // The order of choice for the text: the first message of the first field with errors, then
    // "message", then the status. With {"t":["A","B"],"u":["C"]} the text is "A"; with an empty
    // "t" and no message it is "Gestion API 422."
    const struct {
        int status;
        const char* body;
        const char* failure;
    } failures[] = {
        {422, R"({"errors":{"t":["A","B"],"u":["C"]},"message":"m"})", "A"},
        {422, R"({"errors":{},"message":"m"})", "m"},
        {422, R"({"errors":{"t":[]},"message":"m"})", "m"},
        {422, R"({"errors":{"t":[]}})", "Gestion API 422."},
        {500, R"([1,2])", "Gestion API 500."},
        // No text of its own for a refusal.
        {403, R"({})", "Gestion API 403."},
    };
    for (const auto& f : failures)
        EXPECT_EQ(failureOf(decode(f.status, f.body)), QString::fromUtf8(f.failure)) << f.body;
    // An empty body and a JSON null both read as an empty object, so an operation without content
    // still succeeds.
    EXPECT_EQ(DevisService::_decode(answer(200, "")), Json::object());
    EXPECT_EQ(DevisService::_decode(answer(200, "null")), Json::object());
    // A success whose JSON is a list at the top level is a failure, not an empty answer.
    EXPECT_NE(failureOf(decode(200, "[1]")), QStringLiteral("(no failure)"));
    // Text that is not JSON does not fail under status 200: it becomes an object with "message" as
    // its only key.
    const Json notJson = DevisService::_decode(answer(200, "pas du json"));
    ASSERT_TRUE(notJson.is_object());
    EXPECT_EQ(notJson.size(), 1u);
    EXPECT_TRUE(notJson["message"].is_string());

    // The three shapes of answer.
    EXPECT_EQ(DevisService::_single(json::parse(R"({"id":4,"title":"T"})")), json::parse(R"({"id":4,"title":"T"})"));
    // With a "data" key, only what it holds is returned and "meta" is dropped; without one, the
    // whole object is the answer.
    EXPECT_EQ(DevisService::_single(json::parse(R"({"data":{"id":4},"meta":1})")), json::parse(R"({"id":4})"));
    // Unlike _single, an object without "data" gives an empty object here, and so does a null
    // "data".
    EXPECT_EQ(DevisService::_settingsObject(json::parse(R"({"id":4})")), Json::object());
    EXPECT_EQ(DevisService::_settingsObject(json::parse(R"({"data":null})")), Json::object());
    EXPECT_TRUE(DevisService::_list(json::parse(R"({"message":"x"})")).isEmpty());
    // Entries that are not objects are skipped and the others keep their order, so five entries
    // give two.
    EXPECT_EQ(DevisService::_list(json::parse(R"({"data":[1,{"id":1},null,"x",{"id":2}]})")),
              (QList<Json>{json::parse(R"({"id":1})"), json::parse(R"({"id":2})")}));
    for (const char* other : {R"({"data":[1]})", R"({"data":"x"})", R"({"data":3})"}) {
        EXPECT_THROW(DevisService::_single(json::parse(other)), std::exception) << other;
        EXPECT_THROW(DevisService::_settingsObject(json::parse(other)), std::exception) << other;
    }
    // A missing "data" is an empty list, but a "data" of another shape is a failure.
    EXPECT_THROW(DevisService::_list(json::parse(R"({"data":{"id":1}})")), std::exception);

    // Through the operations: a page that is not JSON is a survey holding only
    // its message, and an empty list.
    backend.on("GET", "/g/surveys/9", 200, "<html>portail</html>");
    backend.on("GET", "/g/survey-types", 200, "<html>portail</html>");
    backend.on("GET", "/g/survey-trades", 200, "");
    const DevisService service;
    const Json survey = kit::await(service.getSurvey(QStringLiteral("9")));
    EXPECT_EQ(survey.size(), 1u);
    EXPECT_TRUE(survey.contains("message"));
    // The page becomes an object holding only "message"; it has no "data", so the list is empty.
    // An empty body takes the same way through {}.
    EXPECT_TRUE(kit::await(service.surveyTypes()).isEmpty());
    EXPECT_TRUE(kit::await(service.surveyTrades()).isEmpty());
}

} // namespace
