/*
 * Drives the reminder preferences page against a fake backend and checks both what it shows and
 * the exact bodies it PUTs. open() builds the page for one section and waits for its load; click()
 * and flip() then act on widgets found by key, and letTheDelayEnd() fires the pending save, which
 * otherwise waits an hour. puts() hands back the recorded bodies. The push service and the in-app
 * settings are shared by the whole process, so the fixture clears them between tests.
 */
#include "core/config/app_config.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/ui/snack_bar.h"
#include "core/widgets/choice_chip.h"
#include "reminders/reminder_preferences_page.h"
#include "reminders/services/reminder_push_service.h"
#include "reminders/reminders_pages.h"
#include "core/ui/page_registry.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The answer nests the banner settings under "in_app", while a save sends them flat as
// in_app_enabled, in_app_min_severity and so on. Two gaps matter to the tests: "agenda" has no
// label, and neither "show_completed" nor "timezone" is given, so the values of those two in a
// saved body are the page's own.
const QByteArray kStored = R"({"data":{"dashboard":{"sections":["summary","urgent","automatic"],"group_by":"severity",)"
                           R"("density":"compact","period":"week"},"push_enabled":false,"quiet_hours_enabled":true,)"
                           R"("quiet_hours_start":"22:15","quiet_hours_end":"06:30","in_app":{"enabled":true,)"
                           R"("min_severity":"important","sound":false,"muted_modules":["rh"],)"
                           R"("modules":[{"code":"devis","label":"Devis"},{"code":"rh","label":"RH"},{"code":"agenda"}]}}})";

class ReminderPreferencesPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The base address ends in /main, which is why the routes registered below begin with it.
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main\n").arg(backend.baseUrl()));
        ReminderPushService::instance().resetForTesting();
        backend.on("GET", "/main/reminder-preferences", 200, kStored);
        backend.on("PUT", "/main/reminder-preferences", 200, R"({"data":{}})");
    }
    void TearDown() override
    {
        // The page goes first, while the backend and the configuration are still there: destroying
        // it with an edit pending sends a save.
        page.reset();
        ReminderPushService::instance().resetForTesting();
        // These settings are static and would carry over into the next test.
        ReminderService::inAppSettings().setValue({});
        AppConfig::unload();
    }

    ReminderPreferencesPage* open(const QString& section)
    {
        // The new page is built before the assignment destroys the former one, so both exist for a
        // moment when a test calls this more than once.
        page = std::make_unique<ReminderPreferencesPage>(section);
        page->resize(720, 900);
        page->show();
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which this function
        // cannot do.
        EXPECT_TRUE(kit::waitUntil([this] { return !page->isLoading(); }));
        return page.get();
    }
    // The save delay is held long: the test lets it end.
    void letTheDelayEnd()
    {
        // The active timer is also the proof that the edit before it scheduled a save. A failed
        // ASSERT leaves only this helper, not the test that called it.
        auto* timer = page->findChild<QTimer*>(QStringLiteral("reminder-preferences-save"));
        ASSERT_TRUE(timer && timer->isActive());
        // Restarted at zero, the timer fires on the next pass of the event loop and not inside
        // this call, so callers still have to wait for the request.
        timer->start(0);
    }
    void click(const QString& key)
    {
        QWidget* control = kit::waitForControl(page.get(), key);
        ASSERT_TRUE(control) << key.toStdString();
        kit::click(control);
    }
    void flip(const QString& key)
    {
        // The click goes to the switch inside the line, not to the line itself.
        auto* line = kit::byKey<SettingsSwitchLine>(page.get(), key, true);
        ASSERT_TRUE(line) << key.toStdString();
        kit::click(line->control());
    }
    QString snackBar() const
    {
        // No bar gives an empty text, so a test can poll this before the message has appeared.
        auto* bar = kit::byKey<TiskrelSnackBar>(page.get(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    QList<QByteArray> puts() const
    {
        QList<QByteArray> bodies;
        for (const RecordedRequest& request : backend.requests("PUT", "/main/reminder-preferences"))
            bodies << request.body;
        return bodies;
    }

    FakeBackend backend;
    FakePlugins plugins;
    TestSession session;
    // With an hour's delay no save starts by its timer alone during a test, so the number of PUTs
    // depends on the test's own steps.
    ScopedTunable delay{kReminderPreferencesSaveDelay, std::chrono::hours(1)};
    // Declared last, so it is destroyed before the backend, the session and the delay it works
    // with.
    std::unique_ptr<ReminderPreferencesPage> page;
};

} // namespace

TEST_F(ReminderPreferencesPageTest, EditsWithinTheDelayGiveOneSaveWithTheLastValues)
{
    open("notifications");
    click("reminder-severity-urgent");
    click("reminder-module-devis");
    flip("reminder-quiet-hours");
    letTheDelayEnd();
    ASSERT_TRUE(kit::waitUntil([this] { return puts().size() == 1; }));
    // All three edits are in one body. Clicking the selected "devis" chip mutes it, and it is
    // added after the stored "rh"; the quiet hours go from true to false while their two times
    // stay.
    EXPECT_EQ(puts()[0],
              R"({"dashboard":{"sections":["summary","urgent","automatic"],"group_by":"severity","density":"compact",)"
              R"("period":"week","show_completed":false},"push_enabled":false,"quiet_hours_enabled":false,)"
              R"("quiet_hours_start":"22:15","quiet_hours_end":"06:30","timezone":"Europe/Brussels",)"
              R"("in_app_enabled":true,"in_app_min_severity":"urgent","in_app_sound":false,"in_app_muted_modules":["rh","devis"]})");
    // A second save would come after the first, so the count is taken again once the event loop
    // has had time to run.
    kit::settle();
    EXPECT_EQ(puts().size(), 1);
}

TEST_F(ReminderPreferencesPageTest, AnEditJustBeforeLeavingIsStillSent)
{
    open("dashboard");
    click("reminder-section-hide-urgent");
    // The save timer still has its hour to run, so the PUT awaited below can only come from the
    // page being destroyed.
    page.reset();
    ASSERT_TRUE(kit::waitUntil([this] { return puts().size() == 1; }));
    EXPECT_TRUE(puts()[0].startsWith(R"({"dashboard":{"sections":["summary","automatic"],)"));
}

TEST_F(ReminderPreferencesPageTest, OneSaveInFlightTheLatestStateFollows)
{
    HeldAnswers held;
    // Takes the place of the route from SetUp: the answer is held back, which keeps the first save
    // in flight for as long as the test wants.
    backend.on("PUT", "/main/reminder-preferences", held.hold(FakeResponse::json(200, R"({"data":{}})")));
    open("dashboard");
    click("reminder-section-hide-urgent");
    letTheDelayEnd();
    ASSERT_TRUE(kit::waitUntil([&held] { return held.arrived() == 1; }));
    click("reminder-density-comfortable");
    letTheDelayEnd();
    click("reminder-section-add-urgent");
    letTheDelayEnd();
    kit::settle();
    // Two more edits have seen their delay end, yet neither has sent anything while the first
    // answer is outstanding.
    EXPECT_EQ(held.arrived(), 1);
    held.release();
    ASSERT_TRUE(kit::waitUntil([this] { return puts().size() == 2; }));
    // The one follow-up holds both later edits: the new density, and "urgent" back at the end of
    // the list. The state between them, comfortable but without "urgent", is never sent.
    EXPECT_TRUE(puts()[1].startsWith(R"({"dashboard":{"sections":["summary","automatic","urgent"],"group_by":"severity","density":"comfortable")"));
    kit::settle();
    EXPECT_EQ(puts().size(), 2);
}

TEST_F(ReminderPreferencesPageTest, AFailedSaveSaysSoAndKeepsTheEdits)
{
    backend.on("PUT", "/main/reminder-preferences", 422, R"({"message":"Fuseau horaire inconnu."})");
    open("dashboard");
    click("reminder-section-hide-summary");
    letTheDelayEnd();
    ASSERT_TRUE(kit::waitUntil([this] { return snackBar() == "Enregistrement impossible : Fuseau horaire inconnu."; }));
    // The refusal does not bring "summary" back: it stays hidden and is offered as a chip to add.
    EXPECT_EQ(page->visibleSections(), (QStringList{"urgent", "automatic"}));
    EXPECT_TRUE(kit::byKey<QWidget>(page.get(), "reminder-section-add-summary", true));
}

TEST_F(ReminderPreferencesPageTest, BlocksShownHiddenAddedAndDragged)
{
    // Each of the four blocks is either a row or a chip, so the two counts add up to four. Without
    // a list all are shown, while an empty list hides all. In the last case "inconnu" counts as
    // neither, which leaves two rows and two chips.
    const struct {
        QByteArray dashboard;
        int rows;
        int chips;
    } cases[] = {
        {R"({})", 4, 0},
        {R"({"sections":[]})", 0, 4},
        {R"({"sections":["recurring","inconnu","summary"]})", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dashboard.constData());
        // Registered again for each round, before open() makes the page that will ask for it.
        backend.on("GET", "/main/reminder-preferences", 200, R"({"data":{"dashboard":)" + c.dashboard + "}}");
        open("dashboard");
        int rows = 0;
        int chips = 0;
        for (const ReminderPreferencesPage::Block& block : ReminderPreferencesPage::blocks()) {
            rows += kit::byKey<QWidget>(page.get(), "reminder-section-row-" + block.key, true) ? 1 : 0;
            chips += kit::byKey<QWidget>(page.get(), "reminder-section-add-" + block.key, true) ? 1 : 0;
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(chips, c.chips);
    }

    // Hidden, then added back: at the end of the list. A key the page does not know keeps its place.
    click("reminder-section-hide-recurring");
    // The page is still that of the last case: recurring, inconnu, summary becomes inconnu,
    // summary and then inconnu, summary, recurring.
    click("reminder-section-add-recurring");
    EXPECT_EQ(page->visibleSections(), (QStringList{"inconnu", "summary", "recurring"}));

    // The grip of "summary" let go over "recurring": it takes that place.
    auto* handle = kit::byKey<QWidget>(page.get(), "reminder-section-handle-summary", true);
    auto* target = kit::byKey<QWidget>(page.get(), "reminder-section-row-recurring", true);
    ASSERT_TRUE(handle && target);
    // Both mouse events are sent to the grip, so the centre of the target row has to be expressed
    // in the grip's coordinates, by way of the screen's.
    const QPoint drop = handle->mapFromGlobal(target->mapToGlobal(target->rect().center()));
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseRelease(handle, Qt::LeftButton, {}, drop);
    EXPECT_EQ(page->visibleSections(), (QStringList{"inconnu", "recurring", "summary"}));
}

TEST_F(ReminderPreferencesPageTest, QuietHoursAsStored)
{
    // The fallback of 20:00 works part by part: "xx:30" keeps its minutes and gives 20:30, "07:yy"
    // keeps its hour and takes the fallback's 00. Without a colon, or with an hour off the clock,
    // the whole fallback is used. Seconds are ignored.
    const struct {
        std::optional<QString> text;
        QTime expected;
    } cases[] = {
        {"22:15", QTime(22, 15)}, {"2215", QTime(20, 0)}, {std::nullopt, QTime(20, 0)},
        {"xx:30", QTime(20, 30)}, {"07:yy", QTime(7, 0)}, {"25:00", QTime(20, 0)}, {"6:5:59", QTime(6, 5)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReminderPreferencesPage::_parseTime(c.text, QTime(20, 0)), c.expected) << c.text.value_or("none").toStdString();

    open("notifications");
    auto* start = kit::byKey<QLabel>(page.get(), "reminder-quiet-start-time", true);
    auto* end = kit::byKey<QLabel>(page.get(), "reminder-quiet-end-time", true);
    ASSERT_TRUE(start && end);
    EXPECT_EQ(start->text(), "22:15");
    EXPECT_EQ(end->text(), "06:30");
}

TEST_F(ReminderPreferencesPageTest, TheBannerSwitchHidesItsSettingsAndTheChipsFollowTheMutedModules)
{
    open("notifications");
    const QStringList codes{"devis", "rh", "agenda"};
    QStringList selected;
    for (const QString& code : codes) {
        auto* chip = kit::byKey<TiskrelChoiceChip>(page.get(), "reminder-module-" + code, true);
        ASSERT_TRUE(chip) << code.toStdString();
        // A selected chip is a module that is not muted, so the stored "rh" is the one left out.
        if (chip->isSelected())
            selected << code;
    }
    EXPECT_EQ(selected, (QStringList{"devis", "agenda"}));
    // Without a label in the answer, the chip shows the module's code.
    EXPECT_TRUE(kit::byText(page.get(), "agenda"));

    flip("reminder-in-app");
    EXPECT_FALSE(kit::byKey<QWidget>(page.get(), "reminder-severity", true));
    EXPECT_FALSE(kit::byKey<QWidget>(page.get(), "reminder-in-app-sound", true));
    EXPECT_FALSE(kit::byKey<QWidget>(page.get(), "reminder-module-devis", true));
    // The hidden controls keep their values: the body still carries the stored severity, sound and
    // muted modules. It is parsed again so that the checks compare values and not text.
    const Json body = Json::parse(page->_body().dump());
    EXPECT_EQ(body["in_app_enabled"], false);
    EXPECT_EQ(body["in_app_min_severity"], "important");
    EXPECT_EQ(body["in_app_sound"], false);
    EXPECT_EQ(body["in_app_muted_modules"], Json::parse(R"(["rh"])"));
}

TEST_F(ReminderPreferencesPageTest, PushRefusedHereKeepsTheSwitchOffAndSaysWhy)
{
    open("notifications");
    flip("reminder-push");
    ASSERT_TRUE(kit::waitUntil([this] { return snackBar().startsWith("Firebase indisponible : "); }));
    // The stored value was off. The attempt to turn push on failed, so the switch is off again,
    // with no save sent or waiting.
    EXPECT_FALSE(kit::byKey<SettingsSwitchLine>(page.get(), "reminder-push", true)->value());
    EXPECT_FALSE(kit::byKey<QLabel>(page.get(), "reminder-push-status", true));
    EXPECT_TRUE(puts().isEmpty());
    EXPECT_FALSE(page->findChild<QTimer*>(QStringLiteral("reminder-preferences-save"))->isActive());
}

TEST_F(ReminderPreferencesPageTest, PushOnWithAnEarlierFailureShowsTheStatusLine)
{
    backend.on("GET", "/main/reminder-preferences", 200, R"({"data":{"push_enabled":true}})");
    // The failure has to be in the service before the page opens, since the status line shows what
    // the service last reported.
    kit::await(ReminderPushService::instance().syncForActiveContext());
    ASSERT_TRUE(ReminderPushService::instance().status().has_value());
    open("notifications");
    auto* status = kit::byKey<QLabel>(page.get(), "reminder-push-status", true);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), "Cet appareil ne reçoit pas les notifications : " + *ReminderPushService::instance().status());

    // Switched off: the device is let go and the switch saved off.
    flip("reminder-push");
    // letTheDelayEnd() needs a running timer, so the test first waits until the switch-off has
    // taken effect.
    ASSERT_TRUE(kit::waitUntil([this] { return !kit::byKey<QLabel>(page.get(), "reminder-push-status", true); }));
    letTheDelayEnd();
    ASSERT_TRUE(kit::waitUntil([this] { return puts().size() == 1; }));
    EXPECT_TRUE(puts()[0].contains(R"("push_enabled":false)"));
}

TEST_F(ReminderPreferencesPageTest, ARetryAfterAFailedLoadShowsThePart)
{
    backend.onSequence("GET", "/main/reminder-preferences", {FakeResponse::json(422, ""), FakeResponse::json(200, kStored)});
    // A failed load ends the loading state too, so the wait inside open() is over in both cases.
    open("dashboard");
    EXPECT_TRUE(page->hasFailed());
    EXPECT_EQ(kit::visibleTexts(page.get()), QStringList{"Réessayer"});
    click("reminder-preferences-retry");
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byText(page.get(), "Tableau de bord"); }));
    EXPECT_FALSE(page->hasFailed());
    EXPECT_TRUE(kit::byKey<QWidget>(page.get(), "reminder-section-row-urgent", true));
}

TEST_F(ReminderPreferencesPageTest, RegisteredUnderItsNameItsVariantIsTheSection)
{
    registerRemindersPages();
    // "autre" names no section, and the page falls back to the dashboard.
    for (const auto& [variant, title] : {std::pair{"notifications", "Notifications"}, std::pair{"autre", "Tableau de bord"}}) {
        PageArgs args;
        args.insert(PageArg::variant, QString::fromLatin1(variant));
        std::unique_ptr<QWidget> shown(PageRegistry::createPage(QStringLiteral("ReminderPreferencesPage"), args));
        ASSERT_TRUE(qobject_cast<ReminderPreferencesPage*>(shown.get()));
        shown->show();
        EXPECT_TRUE(kit::waitUntil([&shown, title] { return kit::byText(shown.get(), QString::fromUtf8(title)); })) << variant;
    }
    // The registry outlives the test and the fixture does not clear it, so the entry is taken out
    // here.
    PageRegistry::unregisterPage(QStringLiteral("ReminderPreferencesPage"));
}
