/*
 * Feeds each panel from one JSON sample through a fake backend, waits until it has drawn its rows,
 * then saves its picture and checks its controls. The fixture reads the sample before each test
 * and registers one canned answer per route, reshaping the data where the service's answer differs
 * from the stored form. The test walks a table of panels once per theme, so the five entries give
 * ten pictures. A theme has to be applied before the panels of its round are built, and the
 * fixture puts the light one back at the end.
 */
#include "rh_screen_kit.h"

#include "core/ui/theme.h"
#include "rh/absence_types_panel.h"
#include "rh/kiosk_devices_panel.h"
#include "rh/notification_settings_panel.h"
#include "rh/rh_settings_panel.h"
#include "rh/time_rules_panel.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QFile>
#include <QPixmap>

#include <functional>
#include <memory>

// Renders the five HR settings panels, light and dark, on the sandbox's data
// to PNG files for a look by eye: under $TISKREL_ARTIFACTS/rh when set, else
// the temporary folder.
namespace {

// An unset variable and one set to nothing both read as empty and lead to the temporary folder. A
// value of /out gives /out/rh.
QString rhSettingsShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-rh-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/rh");
    // Saving a pixmap creates no folder, so the path is made first. mkpath also succeeds when the
    // folder is already there, which lets each shot call this.
    QDir().mkpath(base);
    return base;
}

// Throws when the file cannot be opened. Called from SetUp, that fails the test before its body
// runs, instead of leaving panels to wait for data.
Json rhSettingsSandboxData()
{
    QFile file(kit::sourceDir() + QStringLiteral("/tools/sandbox/data/rh.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the sandbox's HR data cannot be read");
    return json::parse(file.readAll()).at("byCompany").at("boulangerie-dupont").at("rh");
}

QByteArray rhSettingsListAnswer(const Json& data, const char* key) { return json::dump(Json{{"data", json::at(data, key)}}); }

class RhSettingsScreenshotsTest : public rh_test::RhScreenTest {
protected:
    void SetUp() override
    {
        RhScreenTest::SetUp();
        const Json data = rhSettingsSandboxData();
        // The settings go out as a bare object, unlike the lists, which are wrapped under "data".
        backend.on("GET", "/rh/company/settings", 200, json::dump(json::at(data, "companySettings")));
        backend.on("GET", "/rh/kiosk/devices", 200, rhSettingsListAnswer(data, "kiosks"));
        backend.on("GET", "/rh/absence-types/manage", 200, rhSettingsListAnswer(data, "absenceTypes"));
        backend.on("GET", "/rh/time-rules", 200, rhSettingsListAnswer(data, "timeRules"));
        // The sample holds anomalies of several states in one list; the route answers with the
        // open ones, in their sample order.
        Json open = Json::array();
        for (const Json& anomaly : json::at(data, "timeAnomalies"))
            if (json::text(anomaly, "status") == u"open")
                open.push_back(anomaly);
        backend.on("GET", "/rh/time-anomalies", 200, json::dump(Json{{"data", open}}));
        // The configuration as the backend gives it: each rule with its template.
        const Json& templates = json::at(data, "notificationTemplates");
        Json rules = Json::array();
        // Each rule is copied, because it gains a key below while the sample stays const.
        for (Json rule : json::at(data, "notificationRules")) {
            // Stays null when no template has the rule's id, so the rule then carries "template":
            // null. The search does not stop at a match: of two templates with the same id, the
            // later one is taken.
            Json found = nullptr;
            for (const Json& candidate : templates)
                if (json::textOf(json::at(candidate, "id")) == json::textOf(json::at(rule, "notification_template_id")))
                    found = candidate;
            rule["template"] = found;
            rules.push_back(std::move(rule));
        }
        backend.on("GET", "/rh/notification-configuration", 200,
                   json::dump(Json{{"templates", templates}, {"rules", rules}, {"supported_events", json::at(data, "notificationEvents")}}));
        backend.on("GET", "/rh/worker-devices", 200, rhSettingsListAnswer(data, "devices"));
    }
    void TearDown() override
    {
        kit::settle(5);
        // The theme is set through a static call and outlasts the fixture, so a test run later in
        // the same process would otherwise start dark.
        TiskrelTheme::apply(false);
        RhScreenTest::TearDown();
    }
};

// One row of the table: the name goes into the file name and the failure trace, the keys are the
// controls that must be drawn well.
struct RhSettingsShot {
    const char* name;
    // Hands over a new panel without a parent; the caller owns it and must delete it.
    std::function<QWidget*(RhService)> make;
    QString ready; // shown once the panel has drawn its data
    QStringList keys;
    int height = 900; // the features panel shows whole only when tall
};

} // namespace

TEST_F(RhSettingsScreenshotsTest, TheFivePanelsLightAndDark)
{
    const RhSettingsShot shots[] = {
        {"features", [](RhService api) -> QWidget* { return new RhSettingsPanel(api, true); }, QStringLiteral("rh-settings-save"),
         {"rh-setting-workers_enabled", "rh-setting-time_clock_enabled", "rh-setting-geolocation_mode", "rh-setting-selfie_mode",
          "rh-settings-save"},
         1250},
        {"kiosks", [](RhService api) -> QWidget* { return new KioskDevicesPanel(api, true); }, QStringLiteral("rh-kiosk-0"),
         {"rh-kiosk-enroll", "rh-kiosk-0", "rh-kiosk-1", "rh-kiosk-2", "rh-kiosk-0-status", "rh-kiosk-revoke-0"}},
        {"absence-types", [](RhService api) -> QWidget* { return new AbsenceTypesPanel(api, true); }, QStringLiteral("rh-absence-0"),
         {"rh-absence-add", "rh-absence-0", "rh-absence-0-title", "rh-absence-0-subtitle", "rh-absence-active-0"}},
        {"time-rules", [](RhService api) -> QWidget* { return new TimeRulesPanel(api, true); }, QStringLiteral("rh-anomaly-resolve-0"),
         {"rh-rule-add", "rh-rules-title", "rh-rule-0", "rh-anomalies-title", "rh-anomaly-0", "rh-anomaly-resolve-0",
          "rh-anomaly-ignore-0"}},
        {"notifications", [](RhService api) -> QWidget* { return new NotificationSettingsPanel(api, true); },
         QStringLiteral("rh-notif-device-0"),
         {"rh-notif-template-add", "rh-notif-rule-add", "rh-notif-template-0", "rh-notif-rule-0", "rh-notif-devices-title",
          "rh-notif-device-0"}},
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Comes before the inner loop so that each panel is built under the theme it is pictured
        // in.
        TiskrelTheme::apply(dark);
        for (const RhSettingsShot& shot : shots) {
            SCOPED_TRACE(shot.name);
            // Deleted at the end of its round, so no panel lives on into the next theme.
            std::unique_ptr<QWidget> panel(shot.make(service));
            show(panel.get());
            panel->resize(1000, shot.height);
            // A panel that never shows its ready key ends the whole test here, while a failed save
            // or drawing check below lets the remaining panels go on.
            ASSERT_TRUE(kit::waitUntil([&] { return shown(panel.get(), shot.ready) != nullptr; }));
            kit::settle(5);
            EXPECT_TRUE(panel->grab().save(rhSettingsShotsFolder() +
                                           QStringLiteral("/rh-settings-%1-%2.png").arg(QLatin1String(shot.name), dark ? u"dark" : u"light")));
            // Comes after the picture is saved, so a panel that fails this check still leaves a
            // file to look at.
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(panel.get(), shot.keys));
        }
    }
}
