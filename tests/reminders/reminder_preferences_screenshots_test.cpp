/*
 * Renders each section of the preferences page in a window of its own, once per colour scheme,
 * with the test parameter true for dark. shown() builds the window and waits for the load, the
 * checks then look for cut texts and badly drawn widgets, and save() grabs the window into a file.
 * The theme, the push service and the in-app settings are global, so TearDown puts them back.
 */
#include "core/config/app_config.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/theme.h"
#include "reminders/reminder_preferences_page.h"
#include "reminders/services/reminder_push_service.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QPixmap>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Both parts of the reminder preferences in both schemes, written as PNG
// files for a look by eye, with the checks of what they drew.
namespace {

class ReminderPreferencesScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Applied before any widget exists, so the page is built in the scheme under test.
        TiskrelTheme::apply(GetParam());
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main\n").arg(backend.baseUrl()));
        ReminderPushService::instance().resetForTesting();
        // "in_app" has no "enabled" here, yet the severity and sound controls are expected below:
        // a missing value counts as on. Push is on so that the status line has a reason to show.
        backend.on("GET", "/main/reminder-preferences", 200,
                   R"({"data":{"dashboard":{"sections":["summary","urgent","automatic"]},"push_enabled":true,)"
                   R"("quiet_hours_enabled":true,"quiet_hours_start":"22:15","quiet_hours_end":"06:30",)"
                   R"("in_app":{"min_severity":"important","muted_modules":["rh"],)"
                   R"("modules":[{"code":"devis","label":"Devis"},{"code":"rh","label":"Ressources humaines"},{"code":"agenda","label":"Agenda"}]}}})");
    }
    void TearDown() override
    {
        window.reset();
        TiskrelTheme::apply(false);
        ReminderPushService::instance().resetForTesting();
        ReminderService::inAppSettings().setValue({});
        AppConfig::unload();
    }

    ReminderPreferencesPage* shown(const QString& section)
    {
        auto* page = new ReminderPreferencesPage(section);
        // Replaces the window of an earlier call, so a page returned before is gone after the next
        // shown().
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(new SettingsAppearance(page));
        window->resize(760, 1080);
        window->show();
        EXPECT_TRUE(kit::waitUntil([page] { return !page->isLoading(); }));
        kit::settle(5);
        return page;
    }

    bool save(const QString& name)
    {
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        // Without the variable the files go to the temporary folder, for example
        // reminders/reminder-preferences-dashboard-dark.png under it.
        const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/reminders");
        // QPixmap::save() does not create folders and would only return false.
        QDir().mkpath(folder);
        kit::settle(5);
        const QString scheme = GetParam() ? QStringLiteral("dark") : QStringLiteral("light");
        return window->grab().save(folder + QStringLiteral("/reminder-preferences-%1-%2.png").arg(name, scheme));
    }

    FakeBackend backend;
    FakePlugins plugins;
    TestSession session;
    std::unique_ptr<QWidget> window;
};

} // namespace

TEST_P(ReminderPreferencesScreenshots, BothParts)
{
    // An earlier registration failed: the notifications part shows why.
    kit::await(ReminderPushService::instance().syncForActiveContext());

    shown(QStringLiteral("dashboard"));
    // The streamed part is evaluated only when the check fails, and then lists the cut texts.
    EXPECT_TRUE(kit::cutTexts(window.get()).isEmpty()) << kit::cutTexts(window.get()).join("\n").toStdString();
    // "recurring" is not among the stored sections, so it is looked for as a chip to add and not
    // as a row.
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(window.get(), {"reminder-section-row-summary", "reminder-section-row-urgent", "reminder-section-row-automatic",
                                                         "reminder-section-add-recurring", "reminder-group-by", "reminder-density"}));
    EXPECT_TRUE(save(QStringLiteral("dashboard")));

    shown(QStringLiteral("notifications"));
    EXPECT_TRUE(kit::cutTexts(window.get()).isEmpty()) << kit::cutTexts(window.get()).join("\n").toStdString();
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(window.get(), {"reminder-in-app", "reminder-severity", "reminder-in-app-sound", "reminder-module-devis",
                                                         "reminder-push", "reminder-push-status", "reminder-quiet-hours", "reminder-quiet-start",
                                                         "reminder-quiet-end"}));
    EXPECT_TRUE(save(QStringLiteral("notifications")));
}

// Bool() runs the test with false and then true; the lambda makes the names end in "light" and
// "dark" in place of a number.
INSTANTIATE_TEST_SUITE_P(Schemes, ReminderPreferencesScreenshots, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
