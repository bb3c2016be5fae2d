#include "core/config/app_config.h"
#include "core/reminders/reminder_service.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

HttpResponse answer(int status, QByteArray body) { return HttpResponse{status, {}, std::move(body), {}, {}}; }

QString decodeFailure(int status, QByteArray body)
{
    try {
        ReminderService::_decode(answer(status, std::move(body)));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("<no failure>");
}

class ReminderServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/api/v1/\n").arg(backend.baseUrl()));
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
    const QString text500(500, QLatin1Char('x'));
    const QString text501(501, QLatin1Char('x'));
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeFailure(c.status, c.body), c.expected) << c.body.constData();

    EXPECT_TRUE(ReminderService::_decode(answer(200, "")).empty());
    EXPECT_TRUE(ReminderService::_decode(answer(204, "[1, 2]")).empty());
    EXPECT_THROW(ReminderService::_decode(answer(200, "not json")), FormatException);
    EXPECT_EQ(decodeFailure(200, "<html><body>Proxy</body></html>"), "Réponse inattendue du serveur.");
}

TEST_F(ReminderServiceTest, RemindersQuickAndFullForms)
{
    backend.on("GET", "/api/v1/reminders", 200,
               R"({"data":[{"id":"42","title":"Relancer","module":"agenda","severity":"urgent",
                   "due_at":"2024-03-05T08:30:00Z","context":{"action":"discussion"},"unread":true,"rule_id":3},
                  "skipped", {"id":1.5}]})");
    const QList<ReminderItem> full = kit::await(service.reminders());
    const QList<ReminderItem> quick = kit::await(service.reminders(false));

    const auto sent = backend.requests("GET", "/api/v1/reminders");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].query, "");
    EXPECT_EQ(sent[1].query, "refresh=0");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer test-token");

    ASSERT_EQ(full.size(), 2);
    EXPECT_EQ(quick.size(), 2);
    const ReminderItem& first = full[0];
    EXPECT_EQ(first.id, 42);
    EXPECT_EQ(first.title, "Relancer");
    EXPECT_EQ(first.module, "agenda");
    EXPECT_EQ(first.severity, "urgent");
    EXPECT_TRUE(first.unread);
    EXPECT_EQ(first.contextText("action"), "discussion");
    ASSERT_TRUE(first.dueAt);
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
    backend.on("POST", "/api/v1/reminders/*", 200, "");
    kit::await(service.complete(7));
    kit::await(service.snooze(8));
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, "/api/v1/reminders/7/complete");
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_TRUE(sent[0].header("content-type").startsWith("application/json"));
    EXPECT_EQ(sent[1].path, "/api/v1/reminders/8/snooze");
    EXPECT_EQ(sent[1].body, R"({"minutes":60})");
}

TEST_F(ReminderServiceTest, MarkSeenBumpsChangesOnlyOnSuccess)
{
    QSignalSpy spy(&ReminderService::changes(), &ReminderChanges::changed);
    const int before = ReminderService::changes().value();
    backend.onSequence("POST", "/api/v1/reminders/5/seen",
                       {FakeResponse::json(200, R"({"data":{}})"), FakeResponse::json(404, "")});
    kit::await(service.markSeen(5));
    EXPECT_EQ(ReminderService::changes().value(), before + 1);
    EXPECT_THROW(kit::await(service.markSeen(5)), ReminderApiException);
    EXPECT_EQ(ReminderService::changes().value(), before + 1);
    EXPECT_TRUE(backend.requests()[0].body.isEmpty());

    ReminderService::notifyChanged();
    ReminderService::notifyChanged();
    EXPECT_EQ(ReminderService::changes().value(), before + 3);
    EXPECT_EQ(spy.size(), 3);
}

TEST_F(ReminderServiceTest, PreferencesPublishTheInAppPart)
{
    backend.onSequence("GET", "/api/v1/reminder-preferences",
                       {FakeResponse::json(200, R"({"data":{"push_enabled":1,"quiet_hours_enabled":"true",
                          "in_app":{"enabled":1,"min_severity":"important","sound":0,"muted_modules":["agenda",3],
                                    "modules":[{"code":"rh"},"plain",{"code":"agenda","label":"Agenda"}]}}})"),
                        FakeResponse::json(200, R"({"data":{"in_app":{"muted_modules":"agenda"}}})"),
                        FakeResponse::json(200, "")});
    QSignalSpy spy(&ReminderService::inAppSettings(), &ReminderInAppSettings::changed);
    const ReminderPreferences preferences = kit::await(service.preferences());
    EXPECT_TRUE(preferences.pushEnabled);
    EXPECT_FALSE(preferences.quietHoursEnabled);
    const InAppNotificationSettings& published = ReminderService::inAppSettings().value();
    EXPECT_TRUE(published.enabled);
    EXPECT_FALSE(published.sound);
    EXPECT_EQ(published.minSeverity, "important");
    EXPECT_EQ(published.mutedModules, (QStringList{"agenda", "3"}));
    ASSERT_EQ(published.modules.size(), 2);
    EXPECT_EQ(published.modules[0], (QPair<QString, QString>{"rh", "rh"}));
    EXPECT_EQ(spy.size(), 1);

    // A list that is no list, and an answer without "data", leave the settings alone.
    EXPECT_THROW(kit::await(service.preferences()), FormatException);
    EXPECT_THROW(kit::await(service.preferences()), FormatException);
    EXPECT_EQ(ReminderService::inAppSettings().value().minSeverity, "important");
    EXPECT_EQ(spy.size(), 1);
}

TEST_F(ReminderServiceTest, Statistics)
{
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
    settings.mutedModules = {"agenda"};
    EXPECT_FALSE(settings.accepts(item("urgent", "agenda")));
    settings.enabled = false;
    EXPECT_FALSE(settings.accepts(item("urgent")));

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
    EXPECT_EQ(local.id, 0);
    EXPECT_FALSE(ReminderItem::fromJson(Json::parse(R"({"due_at":"demain"})")).dueAt);
}
