/*
 * Checks how the reminder service builds its requests, decodes answers and turns failures into
 * texts. The plain tests call the decoder and the models directly, while the fixture tests send
 * real requests to a fake backend and then read what it recorded. The change counter and the
 * in-app settings are static, so they outlive each service: the fixture resets the settings, and
 * the counter is compared with its value at the start of the test.
 */
#include "core/config/app_config.h"
#include "core/reminders/reminder_service.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Fills in the status and the body only, so the decoder has nothing else to go by.
HttpResponse answer(int status, QByteArray body) { return HttpResponse{status, {}, std::move(body), {}, {}}; }

// Returns the text a user would see for a failed answer. When nothing is thrown it returns a
// marker that matches no expected text, so the comparison fails with a readable message.
QString decodeFailure(int status, QByteArray body)
{
    try {
        ReminderService::_decode(answer(status, std::move(body)));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("<no failure>");
}

// Turns a task with a result into one without, so that operations of different result types fit
// the same std::function. The task is taken by value, so this coroutine owns it while it waits,
// and an exception thrown inside still reaches the caller.
template <typename T>
QCoro::Task<void> discarded(QCoro::Task<T> task)
{
    co_await std::move(task);
}

class ReminderServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The address ends in a slash, yet the paths expected below hold single slashes, so
        // joining the two must not double it.
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/api/v1/\n").arg(backend.baseUrl()));
        // The settings are shared by the whole process, and values published by an earlier test
        // would otherwise show up here.
        ReminderService::inAppSettings().setValue({});
    }
    void TearDown() override { AppConfig::unload(); }

    FakeBackend backend;
    TestSession session;
    ReminderService service;
};

} // namespace

TEST(ReminderDecode, ErrorTexts)
{
    // The backend's own French, up to 500 characters.
    const QString text500 = QStringLiteral("Le rappel est verrouillé. ").repeated(20).left(500);
    // The phrase is 26 characters long, so 20 copies give 520, enough for both cuts. Both cuts end
    // on a letter, so trimming takes nothing off and the second text stays one over the limit.
    const QString text501 = QStringLiteral("Le rappel est verrouillé. ").repeated(20).left(501);
    // The order of choice is: entries of the lists in "errors", then "message", then a plain text
    // body, then a text made from the status. In the first case "b" is no list and the blank entry
    // is dropped, so three trimmed lines remain. The padded text of 504 characters is accepted
    // because it is trimmed before it is measured. The last case has no accent, so accents alone
    // do not decide what passes as French.
    const struct {
        int status;
        QByteArray body;
        QString expected;
    } cases[] = {
        {422, R"({"message":"ignored","errors":{"a":[" Un ","  "],"b":"plain","c":["Deux","Trois "]}})", "Un\nDeux\nTrois"},
        {422, R"({"message":" Refusé ","errors":{"a":"plain text"}})", "Refusé"},
        {500, ("  " + text500 + "  ").toUtf8(), text500},
        {500, text501.toUtf8(), "Impossible d’enregistrer le rappel (erreur 500)."},
        {404, "<html><body>Not found</body></html>", "Ce rappel est introuvable ou appartient à une autre société."},
        {422, R"({"detail":"nothing usable"})", "Impossible d’enregistrer le rappel (erreur 422)."},
        {503, "", "Impossible d’enregistrer le rappel (erreur 503)."},
        // A proxy's or a server's English is never shown: the status speaks.
        {502, "Bad Gateway", "Impossible d’enregistrer le rappel (erreur 502)."},
        {500, "Internal Server Error", "Impossible d’enregistrer le rappel (erreur 500)."},
        {409, "Conflict: reminder locked by another user", "Impossible d’enregistrer le rappel (erreur 409)."},
        {409, " Rappel déjà supprimé ", "Rappel déjà supprimé"},
        {423, "Ce rappel est en cours d'envoi", "Ce rappel est en cours d'envoi"},
    };
    // The body is printed on failure, since several cases share a status.
    for (const auto& c : cases)
        EXPECT_EQ(decodeFailure(c.status, c.body), c.expected) << c.body.constData();

    // An empty success body counts as an empty result, not as an error.
    EXPECT_TRUE(ReminderService::_decode(answer(200, "")).empty());
    // A 204 answer has no content by definition, so a body sent with it is ignored.
    EXPECT_TRUE(ReminderService::_decode(answer(204, "[1, 2]")).empty());
    EXPECT_THROW(ReminderService::_decode(answer(200, "not json")), FormatException);
    // A proxy page sent with status 200 gets a fixed text, not the error text made from a status.
    EXPECT_EQ(decodeFailure(200, "<html><body>Proxy</body></html>"), "Réponse inattendue du serveur.");
}

TEST_F(ReminderServiceTest, RemindersQuickAndFullForms)
{
    backend.on("GET", "/api/v1/reminders", 200,
               R"({"data":[{"id":"42","title":"Relancer","module":"agenda","severity":"urgent",
                   "due_at":"2024-03-05T08:30:00Z","context":{"action":"discussion"},"unread":true,"rule_id":3},
                  "skipped", {"id":1.5}]})");
    const QList<ReminderItem> full = kit::await(service.reminders());
    // The full form sends no query at all; passing false adds refresh=0.
    const QList<ReminderItem> quick = kit::await(service.reminders(false));

    const auto sent = backend.requests("GET", "/api/v1/reminders");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].query, "");
    EXPECT_EQ(sent[1].query, "refresh=0");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer test-token");

    // Three entries give two items: the bare string is skipped, while the object with an unusable
    // id is kept.
    ASSERT_EQ(full.size(), 2);
    EXPECT_EQ(quick.size(), 2);
    const ReminderItem& first = full[0];
    // The id came as the string "42" and is read as a number.
    EXPECT_EQ(first.id, 42);
    EXPECT_EQ(first.title, "Relancer");
    EXPECT_EQ(first.module, "agenda");
    EXPECT_EQ(first.severity, "urgent");
    EXPECT_TRUE(first.unread);
    EXPECT_EQ(first.contextText("action"), "discussion");
    ASSERT_TRUE(first.dueAt);
    // QDateTime compares moments whatever the zone, so this holds wherever the test runs. The next
    // check makes sure that the value was converted to local time.
    EXPECT_EQ(*first.dueAt, QDateTime(QDate(2024, 3, 5), QTime(8, 30), Qt::UTC));
    EXPECT_EQ(first.dueAt->timeSpec(), Qt::LocalTime);
    // A number with a decimal point is no id; the defaults fill the rest.
    EXPECT_EQ(full[1].id, 0);
    EXPECT_EQ(full[1].title, "Rappel");
    EXPECT_EQ(full[1].module, "general");
    EXPECT_EQ(full[1].ruleType, "automatic");
    EXPECT_FALSE(full[1].dueAt);
}

TEST_F(ReminderServiceTest, ActionsSendTheirBodies)
{
    // The wildcard serves both actions, so the recorded paths are what tells them apart.
    backend.on("POST", "/api/v1/reminders/*", 200, "");
    kit::await(service.complete(testWrite(), 7));
    // No duration is passed, so the body below shows the default of 60 minutes.
    kit::await(service.snooze(testWrite(), 8));
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, "/api/v1/reminders/7/complete");
    // An action without data still sends an empty object, unlike markSeen, whose body is empty.
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_TRUE(sent[0].header("content-type").startsWith("application/json"));
    EXPECT_EQ(sent[1].path, "/api/v1/reminders/8/snooze");
    EXPECT_EQ(sent[1].body, R"({"minutes":60})");
}

TEST_F(ReminderServiceTest, MarkSeenBumpsChangesOnlyOnSuccess)
{
    QSignalSpy spy(&ReminderService::changes(), &ReminderChanges::changed);
    // Other tests in the same process may have raised the counter already, so only differences
    // count.
    const int before = ReminderService::changes().value();
    backend.onSequence("POST", "/api/v1/reminders/5/seen",
                       {FakeResponse::json(200, R"({"data":{}})"), FakeResponse::json(404, "")});
    kit::await(service.markSeen(testWrite(), 5));
    EXPECT_EQ(ReminderService::changes().value(), before + 1);
    // The 404 throws before the counter is raised, so listeners do not reload for a change that
    // did not happen.
    EXPECT_THROW(kit::await(service.markSeen(testWrite(), 5)), ReminderApiException);
    EXPECT_EQ(ReminderService::changes().value(), before + 1);
    EXPECT_TRUE(backend.requests()[0].body.isEmpty());

    ReminderService::notifyChanged();
    ReminderService::notifyChanged();
    // One successful markSeen and two direct calls make three, and each of them sent its own
    // signal.
    EXPECT_EQ(ReminderService::changes().value(), before + 3);
    EXPECT_EQ(spy.size(), 3);
}

TEST_F(ReminderServiceTest, PreferencesPublishTheInAppPart)
{
    // Three answers used up in order, one per call: a valid one, one with a string where a list
    // belongs, and an empty one.
    backend.onSequence("GET", "/api/v1/reminder-preferences",
                       {FakeResponse::json(200, R"({"data":{"push_enabled":1,"quiet_hours_enabled":"true",
                          "in_app":{"enabled":1,"min_severity":"important","sound":0,"muted_modules":["agenda",3],
                                    "modules":[{"code":"rh"},"plain",{"code":"agenda","label":"Agenda"}]}}})"),
                        FakeResponse::json(200, R"({"data":{"in_app":{"muted_modules":"agenda"}}})"),
                        FakeResponse::json(200, "")});
    QSignalSpy spy(&ReminderService::inAppSettings(), &ReminderInAppSettings::changed);
    const ReminderPreferences preferences = kit::await(service.preferences());
    EXPECT_TRUE(preferences.pushEnabled);
    // The number 1 is read as true, but the string "true" is not.
    EXPECT_FALSE(preferences.quietHoursEnabled);
    const InAppNotificationSettings& published = ReminderService::inAppSettings().value();
    EXPECT_TRUE(published.enabled);
    EXPECT_FALSE(published.sound);
    EXPECT_EQ(published.minSeverity, "important");
    // Entries that are not strings are turned into text, so 3 becomes "3".
    EXPECT_EQ(published.mutedModules, (QStringList{"agenda", "3"}));
    // The bare string is skipped. The module "rh" has no label, so its code takes the label's
    // place.
    ASSERT_EQ(published.modules.size(), 2);
    EXPECT_EQ(published.modules[0], (QPair<QString, QString>{"rh", "rh"}));
    EXPECT_EQ(spy.size(), 1);

    // A list that is no list, and an answer without "data", leave the settings alone.
    EXPECT_THROW(kit::await(service.preferences()), FormatException);
    EXPECT_THROW(kit::await(service.preferences()), FormatException);
    // Still the value from the first answer: a failed read must not publish half of its settings.
    EXPECT_EQ(ReminderService::inAppSettings().value().minSeverity, "important");
    EXPECT_EQ(spy.size(), 1);
}

TEST_F(ReminderServiceTest, Statistics)
{
    // This answer has no "data" wrapper, and the service hands the whole object back.
    backend.on("GET", "/api/v1/reminders/statistics", 200, R"({"series":[1,2]})");
    const Json stats = kit::await(service.statistics("2024-01-01", "2024-01-31", "week"));
    EXPECT_EQ(stats["series"].size(), 2u);
    EXPECT_EQ(backend.requests()[0].query, "from=2024-01-01&to=2024-01-31&granularity=week");
}

TEST(ReminderModels, AcceptsAndFlags)
{
    const auto item = [](const char* severity, const char* module = "general") {
        ReminderItem task;
        task.severity = QString::fromLatin1(severity);
        task.module = QString::fromLatin1(module);
        return task;
    };
    // The severities rise from normal through important to urgent. An unknown one such as
    // "critical" ranks no higher than normal: it is refused at the important level and accepted at
    // the normal one.
    InAppNotificationSettings settings;
    settings.minSeverity = "important";
    EXPECT_TRUE(settings.accepts(item("important")));
    EXPECT_TRUE(settings.accepts(item("urgent")));
    EXPECT_FALSE(settings.accepts(item("normal")));
    EXPECT_FALSE(settings.accepts(item("critical")));
    settings.minSeverity = "urgent";
    EXPECT_FALSE(settings.accepts(item("important")));
    settings.minSeverity = "normal";
    EXPECT_TRUE(settings.accepts(item("critical")));
    // A muted module wins over the severity, so even an urgent item is refused.
    settings.mutedModules = {"agenda"};
    EXPECT_FALSE(settings.accepts(item("urgent", "agenda")));
    // Switching everything off wins over the severity too.
    settings.enabled = false;
    EXPECT_FALSE(settings.accepts(item("urgent")));

    // A missing "enabled" means on, and 0 or false turns it off. Strings are not read as flags:
    // "false" leaves it on, and below "true" leaves push off.
    const auto parsed = [](const char* text) { return InAppNotificationSettings::fromJson(Json::parse(text)); };
    EXPECT_TRUE(parsed("{}").enabled);
    EXPECT_FALSE(parsed(R"({"enabled":0})").enabled);
    EXPECT_TRUE(parsed(R"({"enabled":"false"})").enabled);
    EXPECT_FALSE(parsed(R"({"enabled":false})").enabled);
    EXPECT_FALSE(ReminderPreferences::fromJson(Json::parse(R"({"push_enabled":"true"})")).pushEnabled);

    // Without a zone the time is already local.
    const ReminderItem local = ReminderItem::fromJson(Json::parse(R"({"due_at":"2024-03-05T09:05:00","id":"abc"})"));
    ASSERT_TRUE(local.dueAt);
    EXPECT_EQ(local.dueAt->time(), QTime(9, 5));
    // An id that is no number becomes 0 instead of failing the whole item.
    EXPECT_EQ(local.id, 0);
    // A date that cannot be read leaves the field unset.
    EXPECT_FALSE(ReminderItem::fromJson(Json::parse(R"({"due_at":"demain"})")).dueAt);
}

// Each operation's request, and the one error rule on all of them.
TEST_F(ReminderServiceTest, EachOperationSendsItsRequest)
{
    backend.on("PUT", "/api/v1/reminder-preferences", 200, R"({"data":{"in_app":{"min_severity":"urgent"}}})");
    backend.on("GET", "/api/v1/reminder-rules", 200, R"({"data":[{"id":3,"type":"recurring","active":1},"skipped"]})");
    backend.on("POST", "/api/v1/reminder-rules", 201, R"({"data":{"id":9,"title":"Inventaire"}})");
    backend.on("PUT", "/api/v1/reminder-rules/9", 200, R"({"data":{"id":9,"active":false}})");
    backend.on("DELETE", "/api/v1/reminder-rules/9", 204, "");
    backend.on("GET", "/api/v1/reminder-sources", 200, R"({"data":[{"code":"devis"}],"meta":{"x":1}})");
    backend.on("GET", "/api/v1/reminder-templates", 200, R"({"data":[{"key":"stock","id":4}],"meta":{"imported":["stock"]}})");
    backend.on("DELETE", "/api/v1/reminder-templates/4", 200, R"({"data":null})");
    backend.on("POST", "/api/v1/reminder-templates", 200, "");
    backend.on("DELETE", "/api/v1/push-devices/*", 204, "");

    // The expected bodies keep the order in which keys were added, with push_enabled before
    // dashboard, so the order of these lines matters. The empty object must arrive as {} and not
    // be dropped.
    Json preferences = Json::object();
    preferences["push_enabled"] = true;
    preferences["dashboard"] = Json::object();
    kit::await(service.updatePreferences(testWrite(), preferences));
    // An update publishes the in-app part of its answer, as a read does.
    EXPECT_EQ(ReminderService::inAppSettings().value().minSeverity, "urgent");

    const QList<ReminderRuleModel> rules = kit::await(service.rules());
    // The bare string in the list is skipped, and "active":1 is read as true.
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0].id, 3);
    EXPECT_TRUE(rules[0].active);

    Json rule = Json::object();
    rule["title"] = "Inventaire";
    rule["active"] = true;
    // Without an id the rule is created by POST; with one, as below, it is changed by PUT on its
    // own path. The "id" key inside the body is sent along unchanged.
    EXPECT_EQ(kit::await(service.saveRule(testWrite(), rule)).id, 9);
    Json partial = Json::object();
    partial["active"] = false;
    partial["id"] = 9;
    EXPECT_FALSE(kit::await(service.saveRule(testWrite(), partial, 9)).active);
    kit::await(service.deleteRule(testWrite(), 9));
    // The whole answer is returned, so keys next to "data", such as "meta", remain available.
    EXPECT_EQ(kit::await(service.sources())["meta"]["x"], 1);
    const ReminderTemplateLibrary library = kit::await(service.templates());
    ASSERT_EQ(library.templates.size(), 1);
    EXPECT_TRUE(library.imported.contains("stock"));
    // Operations without a result accept "data":null here, and an empty 200 body in the next call.
    kit::await(service.deleteTemplate(testWrite(), 4));
    kit::await(service.shareTemplate(testWrite(), 9, "stock"));
    // The slash and the space check the escaping: unescaped, the slash would split the identifier
    // into two path segments.
    kit::await(service.unregisterPushDevice(testWrite(), "a/b c"));

    const auto sent = backend.requests();
    const struct {
        const char* method;
        const char* path;
        QByteArray body;
    } expected[] = {
        {"PUT", "/api/v1/reminder-preferences", R"({"push_enabled":true,"dashboard":{}})"},
        {"GET", "/api/v1/reminder-rules", ""},
        {"POST", "/api/v1/reminder-rules", R"({"title":"Inventaire","active":true})"},
        {"PUT", "/api/v1/reminder-rules/9", R"({"active":false,"id":9})"},
        {"DELETE", "/api/v1/reminder-rules/9", ""},
        {"GET", "/api/v1/reminder-sources", ""},
        {"GET", "/api/v1/reminder-templates", ""},
        {"DELETE", "/api/v1/reminder-templates/4", ""},
        {"POST", "/api/v1/reminder-templates", R"({"rule_id":9,"category":"stock"})"},
        {"DELETE", "/api/v1/push-devices/a/b c", ""},
    };
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(sent.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(sent[i].method, expected[i].method);
        EXPECT_EQ(sent[i].path, expected[i].path);
        EXPECT_EQ(sent[i].body, expected[i].body);
        // Requests without a body are left out of this check, as they have no content to describe.
        if (!expected[i].body.isEmpty())
            EXPECT_EQ(sent[i].header("content-type"), "application/json");
    }
    // One encoded segment, as urllib.parse.quote(identifier, safe="") writes it.
    EXPECT_EQ(sent.last().target, "/api/v1/push-devices/a%2Fb%20c");
}

TEST_F(ReminderServiceTest, NewOperationsFailByTheOneRule)
{
    // The phrase is 21 characters long, so 24 copies give 504, enough for both cuts. Both end on a
    // letter, so trimming cannot bring the longer one back to 500.
    const QString text500 = QStringLiteral("Modèle déjà partagé. ").repeated(24).left(500);
    const QString text501 = QStringLiteral("Modèle déjà partagé. ").repeated(24).left(501);
    const struct {
        int status;
        QByteArray body;
        QString expected;
    } answers[] = {
        {422, R"({"message":"ignoré","errors":{"title":[" Titre requis ",""],"x":"plain","time":["Heure invalide"]}})",
         "Titre requis\nHeure invalide"},
        {500, text500.toUtf8(), text500},
        {500, text501.toUtf8(), "Impossible d’enregistrer le rappel (erreur 500)."},
        {404, "<html><body>Not Found</body></html>", "Ce rappel est introuvable ou appartient à une autre société."},
        {422, R"({"detail":"x"})", "Impossible d’enregistrer le rappel (erreur 422)."},
        {502, "Bad Gateway", "Impossible d’enregistrer le rappel (erreur 502)."},
    };
    using Operation = std::function<QCoro::Task<void>()>;
    // Each lambda holds its own copy of the client. The lambdas stay in the list below while their
    // task is awaited, so the copy outlives the request.
    const ReminderService client;
    // The first part is both the method and the path, separated by one space; the loop splits it
    // there to register the route. "GET /api/v1/reminder-rules" becomes "GET" and
    // "/api/v1/reminder-rules".
    const QList<QPair<const char*, Operation>> operations{
        {"PUT /api/v1/reminder-preferences", [client]() -> QCoro::Task<void> { return client.updatePreferences(testWrite(), Json::object()); }},
        {"GET /api/v1/reminder-rules", [client]() -> QCoro::Task<void> { return discarded(client.rules()); }},
        {"POST /api/v1/reminder-rules", [client]() -> QCoro::Task<void> { return discarded(client.saveRule(testWrite(), Json::object())); }},
        {"DELETE /api/v1/reminder-rules/2", [client]() -> QCoro::Task<void> { return client.deleteRule(testWrite(), 2); }},
        {"GET /api/v1/reminder-sources", [client]() -> QCoro::Task<void> { return discarded(client.sources()); }},
        {"GET /api/v1/reminder-templates", [client]() -> QCoro::Task<void> { return discarded(client.templates()); }},
        {"DELETE /api/v1/reminder-templates/2", [client]() -> QCoro::Task<void> { return client.deleteTemplate(testWrite(), 2); }},
        {"POST /api/v1/reminder-templates", [client]() -> QCoro::Task<void> { return client.shareTemplate(testWrite(), 2, "x"); }},
        {"DELETE /api/v1/push-devices/d", [client]() -> QCoro::Task<void> { return client.unregisterPushDevice(testWrite(), "d"); }},
    };
    // Nine operations times six answers give 54 checks, and the trace names the route and status
    // of the one that failed.
    for (const auto& [route, operation] : operations) {
        const QStringList parts = QString::fromLatin1(route).split(QLatin1Char(' '));
        for (const auto& a : answers) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(route).arg(a.status).toStdString());
            // Registering the route again replaces the answer of the previous pass.
            backend.on(parts[0], parts[1], a.status, a.body);
            try {
                // The operation is called anew each time, since a task stands for a single run.
                // Getting past this line means that the failure was swallowed.
                kit::await(operation());
                ADD_FAILURE() << "no failure";
            } catch (const ReminderApiException& error) {
                EXPECT_EQ(error.message(), a.expected);
            }
        }
    }
}

TEST_F(ReminderServiceTest, ShapesOfSuccessAnswers)
{
    // A saved rule must come back as an object; a non-JSON success fails on every operation.
    backend.onSequence("POST", "/api/v1/reminder-rules",
                       {FakeResponse::json(200, R"({"data":[1]})"), FakeResponse::json(200, "pas du json")});
    // The first answer is valid JSON, but its "data" is a list where the saved rule belongs.
    EXPECT_THROW(kit::await(service.saveRule(testWrite(), Json::object())), FormatException);
    EXPECT_THROW(kit::await(service.saveRule(testWrite(), Json::object())), FormatException);
    backend.on("DELETE", "/api/v1/reminder-rules/5", 200, "<html>proxy</html>");
    // deleteRule has no result to return, yet it still decodes the answer, so a proxy page is not
    // taken for a successful deletion.
    EXPECT_THROW(kit::await(service.deleteRule(testWrite(), 5)), FormatException);
    // An answer without a "data" object leaves the in-app settings alone.
    backend.on("PUT", "/api/v1/reminder-preferences", 200, "");
    QSignalSpy spy(&ReminderService::inAppSettings(), &ReminderInAppSettings::changed);
    // The empty body is accepted as success, but there is nothing to publish, so no signal may
    // follow.
    kit::await(service.updatePreferences(testWrite(), Json::object()));
    EXPECT_EQ(spy.size(), 0);
    // A template list that is no list fails the whole request.
    backend.on("GET", "/api/v1/reminder-templates", 200, R"({"data":{"key":"x"}})");
    // A single template object is not treated as a list of one, nor as an empty library.
    EXPECT_THROW(kit::await(service.templates()), FormatException);
}
