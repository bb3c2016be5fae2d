/*
 * Drives the settings panels through their widgets, found by object name, against a scripted
 * backend, and checks what they display and what they send. A fixture's openPanel builds the
 * panel, shows it and waits for a widget that marks the load as done, so the routes must be
 * scripted before it is called. Tests then click, wait for an effect they can observe and compare
 * bodies and request counts; a second GET is the sign of a reload. Where the state during a
 * request matters, HeldAnswers keeps the answer back until release is called.
 */
#include "rh_screen_kit.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/utils/background_write.h"
#include "rh/absence_types_panel.h"
#include "rh/kiosk_devices_panel.h"
#include "rh/notification_settings_panel.h"
#include "rh/rh_blocks.h"
#include "rh/rh_settings_panel.h"
#include "rh/time_rules_panel.h"
#include "support/held_answers.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QPushButton>

namespace {

// The panel belongs to the derived fixture, so it is destroyed before the service and backend it
// uses, which are inherited. The other panel fixtures here rely on the same order.
class RhSettingsPanelTest : public rh_test::RhScreenTest {
protected:
    RhSettingsPanel* openPanel()
    {
        panel = std::make_unique<RhSettingsPanel>(service, true);
        show(panel.get());
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a pointer. A load that never ends is therefore reported here,
        // and the test goes on.
        EXPECT_TRUE(kit::waitUntil([&] { return shown(panel.get(), QStringLiteral("rh-settings-save")) != nullptr; }));
        return panel.get();
    }
    // value() gives an empty body for an index past the end, where at() would stop the program.
    Json sentBody(int index = 0) const { return json::parse(bodies("PUT", "/rh/company/settings").value(index)); }
    std::unique_ptr<RhSettingsPanel> panel;
};

// Joins the keys in the order the object holds them, with a space after each, the last included;
// expected texts must end in a space too. The expected order is not alphabetical, so the check
// needs a Json that keeps insertion order.
std::string rhSentKeys(const Json& body)
{
    std::string keys;
    for (const auto& [key, value] : body.items())
        keys += key + " ";
    return keys;
}

} // namespace

// What a save sends: the backend's order, only the JSON true, the clock's
// two keys on when missing, the modes "disabled" when missing.
TEST_F(RhSettingsPanelTest, ThePayloadKeepsTheBackendsOrderAndOnlyTheJsonTrue)
{
    const Json empty = RhSettingsPanel::payload(Json::object());
    EXPECT_EQ(rhSentKeys(empty), "workers_enabled time_clock_enabled breaks_enabled offline_enabled biometrics_enabled contracts_enabled "
                                 "corrections_enabled leave_enabled documents_enabled payslips_enabled training_enabled certificates_enabled "
                                 "skills_enabled notifications_enabled exports_enabled statistics_enabled geolocation_mode geolocation_enabled "
                                 "selfie_mode selfie_enabled ");
    int falses = 0;
    // The type is tested first because the two modes are strings, on which get<bool> would throw.
    for (const auto& [key, value] : empty.items())
        falses += value.is_boolean() && !value.get<bool>();
    EXPECT_EQ(falses, 16); // fourteen switches and the two derived booleans
    EXPECT_EQ(empty["time_clock_enabled"], true);
    EXPECT_EQ(empty["corrections_enabled"], true);
    EXPECT_EQ(empty["geolocation_mode"], "disabled");
    EXPECT_EQ(empty["selfie_mode"], "disabled");

    // Absent and wrong are different cases for the two clock keys: without "corrections_enabled"
    // the payload says true, while the string "true" gives false. The number 1 is no JSON true
    // either. The two derived booleans follow their modes: "optional" and "required" both give
    // true, "disabled" gives false. A key the payload does not know is left out, even when the
    // server sent it.
    const Json odd = RhSettingsPanel::payload(Json::parse(R"({"workers_enabled":"true","breaks_enabled":1,"time_clock_enabled":false,
        "corrections_enabled":"true","leave_enabled":true,"geolocation_mode":"optional","selfie_mode":"required",
        "require_registered_device":true})"));
    EXPECT_EQ(odd["workers_enabled"], false);
    EXPECT_EQ(odd["breaks_enabled"], false);
    EXPECT_EQ(odd["time_clock_enabled"], false);
    EXPECT_EQ(odd["corrections_enabled"], false); // present but not true: off
    EXPECT_EQ(odd["leave_enabled"], true);
    EXPECT_EQ(odd["geolocation_mode"], "optional");
    EXPECT_EQ(odd["geolocation_enabled"], true);
    EXPECT_EQ(odd["selfie_enabled"], true);
    EXPECT_FALSE(odd.contains("require_registered_device"));
}

// Follows one save from the loaded form to the kept answer. The PUT is held, so the locked state
// can be seen before the answer comes.
TEST_F(RhSettingsPanelTest, ASwitchThenEnregistrerSendsTheEditAndTheAnswerIsKept)
{
    backend.on("GET", "/rh/company/settings", 200, R"({"breaks_enabled":true,"require_registered_device":true})");
    HeldAnswers held;
    backend.on("PUT", "/rh/company/settings", held.hold(FakeResponse::json(200, R"({"breaks_enabled":false,"leave_enabled":true})")));
    openPanel();
    auto* breaks = shown<SettingsSwitch>(panel.get(), "rh-setting-breaks_enabled");
    auto* clock = shown<SettingsSwitch>(panel.get(), "rh-setting-time_clock_enabled");
    ASSERT_TRUE(breaks && clock);
    EXPECT_TRUE(breaks->isChecked());
    EXPECT_TRUE(clock->isChecked()); // missing: on
    EXPECT_FALSE(shown<SettingsSwitch>(panel.get(), "rh-setting-leave_enabled")->isChecked());
    kit::click(breaks);
    choose(shown<QComboBox>(panel.get(), "rh-setting-geolocation_mode"), "required");
    auto* save = shown<QPushButton>(panel.get(), "rh-settings-save");
    kit::click(save);
    // The click merely starts the save; waiting until the request has arrived makes sure the
    // checks below see it running.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // While it runs nothing can be changed, nor sent twice.
    EXPECT_EQ(save->text(), "Enregistrement…");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(breaks->isEnabled());
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !panel->isSaving(); }));
    const Json sent = sentBody();
    EXPECT_EQ(sent["breaks_enabled"], false);
    EXPECT_EQ(sent["time_clock_enabled"], true);
    EXPECT_EQ(sent["geolocation_mode"], "required");
    EXPECT_EQ(sent["geolocation_enabled"], true);
    EXPECT_FALSE(sent.contains("require_registered_device"));
    EXPECT_EQ(backend.requests("PUT", "/rh/company/settings").size(), 1);
    // The answer replaces the settings as a whole and is not merged with what was loaded or sent:
    // "require_registered_device" and the chosen geolocation mode are both gone from the object.
    EXPECT_EQ(panel->settingsObject(), Json::parse(R"({"breaks_enabled":false,"leave_enabled":true})"));
    // The save sent "leave_enabled" as false and the answer says true, so a checked switch proves
    // that the form was filled from the answer. It is looked up again rather than through a
    // pointer from before the save.
    ASSERT_TRUE(kit::waitUntil([&] { return shown(panel.get(), "rh-setting-leave_enabled") != nullptr; }));
    EXPECT_TRUE(shown<SettingsSwitch>(panel.get(), "rh-setting-leave_enabled")->isChecked());
}

// A refused save keeps the form as edited and shows the server's words; a
// failed load shows the pane.
TEST_F(RhSettingsPanelTest, ARefusedSaveKeepsTheEditsAndAFailedLoadShowsThePane)
{
    backend.on("GET", "/rh/company/settings", 200, R"({"leave_enabled":false})");
    backend.on("PUT", "/rh/company/settings", 403, R"({"message":"Action non autorisée : permission refusée."})");
    openPanel();
    kit::click(shown<SettingsSwitch>(panel.get(), "rh-setting-leave_enabled"));
    kit::click(shown<QPushButton>(panel.get(), "rh-settings-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return snack(panel.get()) == u"Action non autorisée : permission refusée."; }));
    EXPECT_FALSE(panel->isSaving());
    // The error pane belongs to a failed load. If a refused save raised it too, it would take the
    // place of the edits.
    EXPECT_EQ(panel->area()->errorPane(), nullptr);
    auto* leave = shown<SettingsSwitch>(panel.get(), "rh-setting-leave_enabled");
    ASSERT_NE(leave, nullptr);
    // Loaded as false and clicked once: true here means the refusal did not put the loaded value
    // back.
    EXPECT_TRUE(leave->isChecked());
    EXPECT_TRUE(leave->isEnabled());
    EXPECT_TRUE(shown<QPushButton>(panel.get(), "rh-settings-save")->isEnabled());

    // The new answer concerns the second panel below; the first has already loaded and stays open
    // beside it.
    backend.on("GET", "/rh/company/settings", 500, R"({"message":"panne"})");
    RhSettingsPanel failing(service, true);
    show(&failing);
    ASSERT_TRUE(kit::waitUntil([&] { return failing.area()->errorPane() != nullptr; }));
}

namespace {

// Three entries for two rows: the string "texte" is no object and gets no row. The first id is a
// number and the second a string, and both must work in a route. The second type leaves out
// "paid", "deducts_balance" and "active", which then read as false.
const char* const kRhTypes = R"({"data":[{"id":1,"code":"CA","name":"Congé annuel","paid":true,"deducts_balance":true,"active":true},
  {"id":"2","code":"SS","name":"Sans solde"},"texte"]})";

class RhAbsenceTypesPanelTest : public rh_test::RhScreenTest {
protected:
    void SetUp() override
    {
        RhScreenTest::SetUp();
        backend.on("GET", "/rh/absence-types/manage", 200, kRhTypes);
    }
    AbsenceTypesPanel* openPanel()
    {
        panel = std::make_unique<AbsenceTypesPanel>(service, true);
        show(panel.get());
        EXPECT_TRUE(kit::waitUntil([&] { return shown(panel.get(), QStringLiteral("rh-absence-add")) != nullptr; }));
        return panel.get();
    }
    std::unique_ptr<AbsenceTypesPanel> panel;
};

} // namespace

// The number in a widget name is the row, while the route takes the type's own id: the switch of
// row 1 patches type 2. The loaded type has no "active", read as false, so the opposite sent is
// true.
TEST_F(RhAbsenceTypesPanelTest, TheSwitchSendsTheOppositeOfTheLoadedTypeAndWaits)
{
    HeldAnswers held;
    backend.on("PATCH", "/rh/absence-types/2", held.hold(FakeResponse::json(200, R"({"data":{}})")));
    openPanel();
    EXPECT_EQ(textOf(panel.get(), "rh-absence-0-title"), "Congé annuel (CA)");
    EXPECT_EQ(textOf(panel.get(), "rh-absence-0-subtitle"), "Rémunéré · Déduit du solde");
    EXPECT_EQ(textOf(panel.get(), "rh-absence-1-subtitle"), "Non rémunéré · Sans solde");
    EXPECT_EQ(shown(panel.get(), "rh-absence-2"), nullptr);
    auto* second = shown<SettingsSwitch>(panel.get(), "rh-absence-active-1");
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->isChecked());
    kit::click(second);
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // It keeps its place and takes no second press while the change runs.
    EXPECT_FALSE(second->isChecked());
    EXPECT_FALSE(second->isEnabled());
    // This press falls on a disabled switch. The single body compared at the end proves that it
    // sent nothing.
    kit::click(second);
    held.release();
    // A change that went through is displayed by loading the list again, hence the second GET.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.requests("GET", "/rh/absence-types/manage").size() == 2; }));
    EXPECT_EQ(bodies("PATCH", "/rh/absence-types/2"), QList<QByteArray>{R"({"active":true})"});
}

TEST_F(RhAbsenceTypesPanelTest, TheCreatedTypeIsSentInOrderAndFailuresTellWhy)
{
    backend.on("PATCH", "/rh/absence-types/1", 422, R"({"message":"Type utilisé par des demandes."})");
    // The sequence answers the first creation with a refusal and the second with success, so one
    // open dialog goes through both.
    backend.onSequence("POST", "/rh/absence-types", {FakeResponse::json(422, R"({"message":"Le code est requis."})"),
                                                     FakeResponse::json(201, R"({"data":{}})")});
    openPanel();
    kit::click(shown(panel.get(), "rh-absence-active-0"));
    ASSERT_TRUE(kit::waitUntil([&] { return snack(panel.get()) == u"Type utilisé par des demandes."; }));
    EXPECT_TRUE(shown(panel.get(), "rh-absence-active-0")->isEnabled());
    // Still the opening load alone: a refused change does not fetch the list again.
    EXPECT_EQ(backend.requests("GET", "/rh/absence-types/manage").size(), 1);

    kit::click(shown(panel.get(), "rh-absence-add"));
    auto* code = control<QLineEdit>(panel.get(), "rh-absence-code");
    ASSERT_NE(code, nullptr);
    // Empty fields go as they are: the backend judges them.
    kit::click(control(panel.get(), "rh-absence-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return rh_test::dialogTold(panel.get()) == QStringList{QStringLiteral("Le code est requis.")}; }));
    EXPECT_NE(shown(panel.get(), "rh-absence-code"), nullptr); // still open
    // The spaces around the code must be gone from the body, which carries "PC".
    code->setText("  PC ");
    shown<QLineEdit>(panel.get(), "rh-absence-name")->setText("Petit chômage");
    shown<QCheckBox>(panel.get(), "rh-absence-deducts")->setChecked(false);
    kit::click(control(panel.get(), "rh-absence-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.requests("GET", "/rh/absence-types/manage").size() == 2; }));
    // The first body also fixes the dialog's defaults, four booleans that are true; in the second,
    // one cleared box changes "deducts_balance" alone. The outer brackets around the list are
    // needed, since the preprocessor would take the comma between the two entries for a new macro
    // argument.
    EXPECT_EQ(bodies("POST", "/rh/absence-types"),
              (QList<QByteArray>{R"({"code":"","name":"","paid":true,"deducts_balance":true,"requires_approval":true,"active":true})",
                                 R"({"code":"PC","name":"Petit chômage","paid":true,"deducts_balance":false,"requires_approval":true,"active":true})"}));
}

namespace {

const char* const kRhRules = R"({"data":[{"version":2,"effective_from":"2026-01-01","normal_daily_hours":7.6,"rounding_minutes":5}]})";
const char* const kRhAnomalies = R"({"data":[{"id":71,"worker":{"first_name":"Thomas","last_name":"Peeters"},"type":"missing_clock_out",
  "work_date":"2026-12-15","description":"Sortie manquante"}]})";

// No routes are set up here, because the tests need different rules and anomalies. Both lists must
// be scripted before openPanel.
class RhTimeRulesPanelTest : public rh_test::RhScreenTest {
protected:
    TimeRulesPanel* openPanel()
    {
        panel = std::make_unique<TimeRulesPanel>(service, true);
        show(panel.get());
        EXPECT_TRUE(kit::waitUntil([&] { return shown(panel.get(), QStringLiteral("rh-time-rules-content")) != nullptr; }));
        return panel.get();
    }
    std::unique_ptr<TimeRulesPanel> panel;
};

} // namespace

TEST_F(RhTimeRulesPanelTest, ANewVersionRefusesTypedFiguresItCannotReadAndSendsWhatWasTyped)
{
    backend.on("GET", "/rh/time-rules", 200, R"({"data":[]})");
    backend.on("GET", "/rh/time-anomalies", 200, R"({"data":[]})");
    backend.on("POST", "/rh/time-rules", 201, "{}");
    openPanel();
    // The three typed texts and the one sentence expected for them. They are UTF-8 literals, read
    // with fromUtf8 so that accents survive.
    struct Case {
        const char *normal, *maximum, *pause, *refusal;
    };
    // Each used to be sent as a default: 7,6 h for "8h", a 0-minute break for "30 min".
    const Case refused[] = {
        {"8h", "12", "30", "Heures normales/jour : nombre attendu."},
        {"7,6", "12", "30 min", "Pause minimale (minutes) : nombre attendu."},
        {"7,6", "douze", "30", "Maximum/jour : nombre attendu."},
        {"7,6", "25", "30", "Maximum/jour : au plus 24."},
        {"7,6", "12", "45,5", "Pause minimale (minutes) : nombre entier attendu."},
    };
    // The dialog is opened once for the whole table: a refusal leaves it open, and the next case
    // types over it.
    kit::click(shown(panel.get(), "rh-rule-add"));
    EXPECT_EQ(shown<QLineEdit>(panel.get(), "rh-rule-normal")->text(), "7,6");
    // All three fields are set in each turn, so nothing is left over from the case before and the
    // sentence can come from one field alone. "25" is a readable number refused for its size, and
    // "45,5" one refused because minutes must be whole.
    for (const Case& c : refused) {
        shown<QLineEdit>(panel.get(), "rh-rule-normal")->setText(QString::fromUtf8(c.normal));
        shown<QLineEdit>(panel.get(), "rh-rule-maximum")->setText(QString::fromUtf8(c.maximum));
        shown<QLineEdit>(panel.get(), "rh-rule-break")->setText(QString::fromUtf8(c.pause));
        kit::click(control(panel.get(), "rh-rule-confirm"));
        auto* problem = control<QLabel>(panel.get(), "rh-form-problem");
        ASSERT_NE(problem, nullptr) << c.normal;
        EXPECT_EQ(problem->text(), QString::fromUtf8(c.refusal)) << c.normal << " " << c.maximum << " " << c.pause;
    }
    // These refusals are made in the dialog itself, before a request leaves.
    EXPECT_TRUE(bodies("POST", "/rh/time-rules").isEmpty());
    // The day shows as it reads and is picked on the calendar, never typed.
    auto* from = shown<QLineEdit>(panel.get(), "rh-rule-from");
    ASSERT_NE(from, nullptr);
    // The expected day is a literal: the test depends on the dialog proposing 17 December 2026.
    EXPECT_EQ(from->text(), "17/12/2026");
    EXPECT_TRUE(from->isReadOnly());
    kit::click(from);
    auto* calendar = control<QCalendarWidget>(panel.get(), "date-pick-calendar");
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 12, 17));
    calendar->setSelectedDate(QDate(2027, 1, 4));
    kit::click(control(panel.get(), "date-pick-confirm"));
    // The field reads day first, 04/01/2027, while the body below must carry the same day as
    // 2027-01-04.
    ASSERT_TRUE(kit::waitUntil([&] { return from->text() == "04/01/2027"; }));
    shown<QLineEdit>(panel.get(), "rh-rule-normal")->setText(QStringLiteral("7,5"));
    shown<QLineEdit>(panel.get(), "rh-rule-maximum")->setText(QStringLiteral("10,25"));
    shown<QLineEdit>(panel.get(), "rh-rule-break")->setText(QStringLiteral(" 45 "));
    kit::click(control(panel.get(), "rh-rule-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return bodies("POST", "/rh/time-rules").size() == 1; }));
    // The typed "7,5" and "10,25" leave as the JSON numbers 7.5 and 10.25, and " 45 " as 45
    // without its spaces. Rounding, tolerance and the night hours were not touched and go out with
    // the dialog's own values. The text is compared whole, so the order of the keys counts as
    // well.
    EXPECT_EQ(bodies("POST", "/rh/time-rules").first(),
              QByteArray(R"({"effective_from":"2027-01-04","rounding_minutes":5,"tolerance_minutes":5,"minimum_break_minutes":45,)"
                         R"("maximum_daily_hours":10.25,"normal_daily_hours":7.5,"night_starts_at":"20:00","night_ends_at":"06:00"})"));
}

// Goes through both halves of the panel in turn: an anomaly is ignored while its buttons are
// locked, then a rule is saved from a dialog nobody typed in, refused once and accepted on the
// second press.
TEST_F(RhTimeRulesPanelTest, TheUntouchedDialogAndTheAnomalyButtonsSendWhatTheyShould)
{
    backend.on("GET", "/rh/time-rules", 200, kRhRules);
    // The open anomaly is there for the first load and gone for the second, so the empty notice
    // can appear only after a reload.
    backend.onSequence("GET", "/rh/time-anomalies", {FakeResponse::json(200, kRhAnomalies), FakeResponse::json(200, R"({"data":[]})")});
    backend.onSequence("POST", "/rh/time-rules", {FakeResponse::json(422, R"({"message":"Date invalide."})"), FakeResponse::json(201, "{}")});
    HeldAnswers held;
    backend.on("POST", "/rh/time-anomalies/71/resolve", held.hold(FakeResponse::json(200, "{}")));
    // Created before the panel opens, so that it covers the load and the anomaly's change.
    const kit_writes::Watch watch;
    openPanel();
    EXPECT_EQ(backend.requests("GET", "/rh/time-anomalies").first().target, "/rh/time-anomalies?status=open");
    EXPECT_EQ(textOf(panel.get(), "rh-rule-0-title"), "Version 2 · dès 01/01/2026");
    // The unit is tied to its figure by a no-break space; an ordinary space in the expected text
    // would not match.
    EXPECT_EQ(textOf(panel.get(), "rh-rule-0-subtitle"), "7,6\u00A0h normales · arrondi 5\u00A0min");
    EXPECT_EQ(textOf(panel.get(), "rh-anomaly-0-title"), "Thomas Peeters · Sortie non pointée");
    EXPECT_EQ(textOf(panel.get(), "rh-anomaly-0-subtitle"), "15/12/2026 · Sortie manquante");

    kit::click(shown(panel.get(), "rh-anomaly-ignore-0"));
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // Ignoring locks the other button of the row too. The press on it that follows must add no
    // second body, or one anomaly would get two opposite decisions.
    EXPECT_FALSE(shown(panel.get(), "rh-anomaly-resolve-0")->isEnabled());
    kit::click(shown(panel.get(), "rh-anomaly-resolve-0"));
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return shown(panel.get(), "rh-anomalies-empty") != nullptr; }));
    EXPECT_EQ(bodies("POST", "/rh/time-anomalies/71/resolve"),
              QList<QByteArray>{R"({"status":"ignored","comment":"Ignorée par le responsable"})"});
    EXPECT_EQ(watch.outside(), QStringList());

    kit::click(shown(panel.get(), "rh-rule-add"));
    ASSERT_NE(control(panel.get(), "rh-rule-confirm"), nullptr);
    EXPECT_EQ(shown<QLineEdit>(panel.get(), "rh-rule-from")->text(), "17/12/2026");
    kit::click(control(panel.get(), "rh-rule-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return rh_test::dialogTold(panel.get()) == QStringList{QStringLiteral("Date invalide.")}; }));
    EXPECT_EQ(backend.requests("GET", "/rh/time-rules").size(), 2); // the anomaly's reload only
    kit::click(control(panel.get(), "rh-rule-confirm"));
    // The count runs 1 for the opening, 2 for the reload after the anomaly, 3 once the rule is
    // accepted. The refused save in between added none.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.requests("GET", "/rh/time-rules").size() == 3; }));
    // value(1) is the second POST, the accepted one. The field showing 7,6 goes out as 7.6, and
    // the maximum as 12.0 because it is held as a floating-point number.
    EXPECT_EQ(bodies("POST", "/rh/time-rules").value(1),
              QByteArray(R"({"effective_from":"2026-12-17","rounding_minutes":5,"tolerance_minutes":5,"minimum_break_minutes":30,)"
                         R"("maximum_daily_hours":12.0,"normal_daily_hours":7.6,"night_starts_at":"20:00","night_ends_at":"06:00"})"));
}

// Resolving sends its sentence twice, as "comment" and as "resolution"; ignoring has no
// "resolution" at all.
TEST_F(RhTimeRulesPanelTest, ResolvingSendsTheResolutionAndAFailureTellsWhy)
{
    backend.on("GET", "/rh/time-rules", 200, R"({"data":[]})");
    backend.on("GET", "/rh/time-anomalies", 200, kRhAnomalies);
    backend.on("POST", "/rh/time-anomalies/71/resolve", 500, R"({"message":"Calcul en cours."})");
    openPanel();
    kit::click(shown(panel.get(), "rh-anomaly-resolve-0"));
    ASSERT_TRUE(kit::waitUntil([&] { return snack(panel.get()) == u"Calcul en cours."; }));
    EXPECT_TRUE(shown(panel.get(), "rh-anomaly-resolve-0")->isEnabled());
    EXPECT_EQ(bodies("POST", "/rh/time-anomalies/71/resolve"),
              QList<QByteArray>{R"({"status":"resolved","comment":"Anomalie traitée","resolution":"Anomalie traitée"})"});
    // A failed decision loads nothing again: the row stays and its button can be pressed once
    // more.
    EXPECT_EQ(backend.requests("GET", "/rh/time-rules").size(), 1);
}

namespace {

// One active kiosk with a last sign of life and one revoked without, which covers both texts of
// the status and of the tooltip.
const char* const kRhKiosks = R"({"data":[
  {"id":"k1","name":"Entrée atelier","device_identifier":"TAB-0001-AAAA-BBBB-CCCC","status":"active","last_seen_at":"2026-12-17 08:02"},
  {"id":"k2","name":"Quai","device_identifier":"TAB-0002","status":"revoked","last_seen_at":null}]})";

class RhKioskPanelTest : public rh_test::RhScreenTest {
protected:
    KioskDevicesPanel* openPanel()
    {
        panel = std::make_unique<KioskDevicesPanel>(service, true);
        show(panel.get());
        EXPECT_TRUE(kit::waitUntil([&] { return shown(panel.get(), QStringLiteral("rh-kiosk-enroll")) != nullptr; }));
        return panel.get();
    }
    std::unique_ptr<KioskDevicesPanel> panel;
};

} // namespace

TEST_F(RhKioskPanelTest, TheGridTakesThreeTwoOrOneColumnsOfCardsOneAndEightTenthsAsWideAsHigh)
{
    // Both limits belong to the wider layout: 900 still has three columns and 560 still two, one
    // pixel less loses a column.
    EXPECT_EQ(KioskDevicesPanel::columnsFor(900), 3);
    EXPECT_EQ(KioskDevicesPanel::columnsFor(899), 2);
    EXPECT_EQ(KioskDevicesPanel::columnsFor(560), 2);
    EXPECT_EQ(KioskDevicesPanel::columnsFor(559), 1);
    // Four cards are the fewest that fill a second row with three columns; the check on
    // cards[c.columns] below needs that card to exist.
    QList<QWidget*> cards;
    for (int i = 0; i < 4; ++i)
        cards << new QWidget;
    RhKioskGrid grid(cards);
    grid.show();
    struct Case {
        int width, columns;
    };
    for (const Case c : {Case{900, 3}, Case{899, 2}, Case{559, 1}}) {
        // The height comes from the grid itself for the given width, since the cards' height
        // depends on how many columns share that width.
        grid.resize(c.width, grid.heightForWidth(c.width));
        EXPECT_EQ(grid.columns(), c.columns);
        const QRect first = cards[0]->geometry();
        // The tolerance leaves room for whole pixels: a card 292 wide can be 162 high, which gives
        // 1.802.
        EXPECT_NEAR(double(first.width()) / first.height(), 1.8, 0.02) << c.width;
        // QRect::right() is the last pixel inside, left + width - 1, hence the extra - 1. A card
        // from 0 with a width of 292 ends at 291; with the next at 304 the gap is 304 - 291 - 1 =
        // 12. A single column has no neighbour to measure.
        if (c.columns > 1)
            EXPECT_EQ(cards[1]->geometry().left() - first.right() - 1, 12);
        // The card at index c.columns is the first of the second row, so this measures the gap
        // between rows, with the same correction for bottom().
        EXPECT_EQ(cards[c.columns]->geometry().top() - first.bottom() - 1, 12) << c.width;
    }
}

// Takes one kiosk through three questions: cancelled, accepted but refused by the server, then
// accepted and done. The number of DELETE and GET requests tells the three apart.
TEST_F(RhKioskPanelTest, CardsTellTheirStateAndARevocationAsksFirst)
{
    backend.on("GET", "/rh/kiosk/devices", 200, kRhKiosks);
    backend.onSequence("DELETE", "/rh/kiosk/devices/k1", {FakeResponse::json(409, R"({"message":"Borne déjà révoquée."})"),
                                                          FakeResponse::json(200, "{}")});
    openPanel();
    EXPECT_EQ(shown<RhChip>(panel.get(), "rh-kiosk-0-status")->text(), "Active");
    EXPECT_EQ(shown<RhChip>(panel.get(), "rh-kiosk-1-status")->text(), "Révoquée");
    EXPECT_EQ(shown(panel.get(), "rh-kiosk-1-seen")->toolTip(), "Jamais connectée");
    EXPECT_EQ(shown(panel.get(), "rh-kiosk-0-seen")->toolTip(), "Dernière activité 17/12/2026 08:02");
    // A revoked kiosk has no button at all, not a disabled one.
    EXPECT_EQ(shown(panel.get(), "rh-kiosk-revoke-1"), nullptr);

    kit::click(shown(panel.get(), "rh-kiosk-revoke-0"));
    kit::click(control(panel.get(), "confirm-cancel"));
    // The press ends once its question has: the button is offered again then.
    kit::click(control(panel.get(), "rh-kiosk-revoke-0"));
    kit::click(control(panel.get(), "confirm-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return snack(panel.get()) == u"Borne déjà révoquée."; }));
    EXPECT_EQ(backend.count("DELETE", "/rh/kiosk/devices/k1"), 1); // "Annuler" sent nothing
    EXPECT_EQ(backend.count("GET", "/rh/kiosk/devices"), 1);
    // The button is looked up anew in each try and tested for null first, so the wait also holds
    // if it is absent for a moment.
    ASSERT_TRUE(kit::waitUntil([&] { return shown(panel.get(), "rh-kiosk-revoke-0") && shown(panel.get(), "rh-kiosk-revoke-0")->isEnabled(); }));
    kit::click(shown(panel.get(), "rh-kiosk-revoke-0"));
    kit::click(control(panel.get(), "confirm-accept"));
    // The accepted revocation loads the list again; the refused one before it left the count at 1.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/kiosk/devices") == 2; }));
    EXPECT_EQ(backend.count("DELETE", "/rh/kiosk/devices/k1"), 2);
}

TEST_F(RhKioskPanelTest, EachPressAsksANewCodeThatCopiesAndAFailureTellsWhy)
{
    // Each press is the kit's: nothing goes out outside it.
    const kit_writes::Watch watch;
    backend.on("GET", "/rh/kiosk/devices", 200, R"({"data":[]})");
    // One answer for each of three presses: two different codes, then a refusal. A second dialog
    // that still displayed the first code would fail.
    backend.onSequence("POST", "/rh/kiosk/enrollment-codes",
                       {FakeResponse::json(201, R"({"code":"482913"})"), FakeResponse::json(201, R"({"code":"771204"})"),
                        FakeResponse::json(403, R"({"message":"Accès refusé."})")});
    openPanel();
    EXPECT_NE(shown(panel.get(), "rh-kiosk-empty"), nullptr);
    for (const char* expected : {"482913", "771204"}) {
        kit::click(shown(panel.get(), "rh-kiosk-enroll"));
        // The cast gives null when the widget is missing or is no label, so the one assertion
        // below covers both.
        auto* code = qobject_cast<QLabel*>(control(panel.get(), "rh-kiosk-code"));
        ASSERT_NE(code, nullptr);
        ASSERT_TRUE(kit::waitUntil([&] { return code->text() == QLatin1String(expected); }));
        EXPECT_TRUE(code->textInteractionFlags() & Qt::TextSelectableByMouse);
        kit::click(control(panel.get(), "rh-kiosk-copy"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QLatin1String(expected));
        ASSERT_TRUE(kit::waitUntil([&] { return snack(panel.get()) == u"Code copié."; }));
        EXPECT_NE(shown(panel.get(), "rh-kiosk-code"), nullptr); // still open
        kit::click(control(panel.get(), "rh-kiosk-close"));
        // The dialog must be gone before the next turn presses the button behind it, and a
        // leftover label could be taken for the new one.
        ASSERT_TRUE(kit::waitUntil([&] { return shown(panel.get(), "rh-kiosk-code") == nullptr; }));
    }
    kit::click(shown(panel.get(), "rh-kiosk-enroll"));
    ASSERT_TRUE(kit::waitUntil([&] { return snack(panel.get()) == u"Accès refusé."; }));
    // With no code to display the dialog does not stay open: the reason is told in the panel's
    // snack bar instead.
    EXPECT_EQ(shown(panel.get(), "rh-kiosk-code"), nullptr);
    EXPECT_EQ(backend.count("GET", "/rh/kiosk/devices"), 1); // no reload after the dialog
    EXPECT_EQ(watch.outside(), QStringList());
}

namespace {

// Besides the known channels the template names "sms", which is kept as written, and the string
// "texte" stands where an object belongs. The rule carries its template's name inside itself.
const char* const kRhNotifConfig = R"({"templates":[{"id":5,"code":"DOC","name":"Nouveau document","title_template":"Bonjour {{worker_first_name}}",
  "channels":["in_app","push","sms"]},"texte"],"rules":[{"event_code":"document.published","template":{"name":"Nouveau document"},"audience":"worker"}],
  "supported_events":["document.published","leave.approved"]})";
// The first device has no name and no last activity: its platform serves as the title and a dash
// as the date. The second has both, but its worker has no last name and it is no longer active.
const char* const kRhNotifDevices = R"({"data":[{"id":9,"platform":"android","worker":{"first_name":"Thomas","last_name":"Peeters"},"active":true},
  {"id":10,"device_name":"iPhone de Chloé","platform":"ios","worker":{"first_name":"Chloé"},"last_seen_at":"2026-12-16 18:00","active":false}]})";

// The devices are the same for these tests; the configuration differs and is scripted by the test
// before openPanel.
class RhNotificationSettingsTest : public rh_test::RhScreenTest {
protected:
    void SetUp() override
    {
        RhScreenTest::SetUp();
        backend.on("GET", "/rh/worker-devices", 200, kRhNotifDevices);
    }
    NotificationSettingsPanel* openPanel()
    {
        panel = std::make_unique<NotificationSettingsPanel>(service, true);
        show(panel.get());
        EXPECT_TRUE(kit::waitUntil([&] { return shown(panel.get(), QStringLiteral("rh-notif-template-add")) != nullptr; }));
        return panel.get();
    }
    std::unique_ptr<NotificationSettingsPanel> panel;
};

} // namespace

// "in_app" is in the list even with both flags off; "push" and "email" follow it in that order.
// The spaces around the code and the text are cut.
TEST_F(RhNotificationSettingsTest, BodiesTakeTheChannelsInOrderAndWholeNumbers)
{
    EXPECT_EQ(json::dump(NotificationSettingsPanel::templateBody(" DOC ", "Doc", "", " Corps ", false, false)),
              R"({"code":"DOC","name":"Doc","title_template":"","body_template":"Corps","channels":["in_app"]})");
    EXPECT_EQ(json::dump(NotificationSettingsPanel::templateBody("", "", "", "", true, true))
                  .contains(R"("channels":["in_app","push","email"])"),
              true);
    // A delay that is not a whole number becomes 0 and is neither rounded nor refused: "abc" and
    // "2.5" give 0, while " 30 " gives 30.
    EXPECT_EQ(json::dump(NotificationSettingsPanel::ruleBody("leave.approved", "5", "all", "abc", " 30 ", "2.5")),
              R"({"event_code":"leave.approved","notification_template_id":"5","audience":"all","delay_minutes":0,"reminder_minutes":30,)"
              R"("reminder_count":0})");
}

// Starts without a template, creates one through a refused and a repeated save, then uses it for a
// rule. The second configuration answer is what makes the new rows appear.
TEST_F(RhNotificationSettingsTest, RuleNeedsATemplateAndDialogsStayOpenUntilTheyGoThrough)
{
    backend.onSequence("GET", "/rh/notification-configuration",
                       {FakeResponse::json(200, R"({"templates":[],"rules":null})"), FakeResponse::json(200, kRhNotifConfig)});
    backend.onSequence("POST", "/rh/notification-templates", {FakeResponse::json(422, R"({"message":"Code déjà utilisé."})"),
                                                             FakeResponse::json(201, "{}")});
    backend.on("POST", "/rh/notification-rules", 201, "{}");
    openPanel();
    // A rule has to name a template, so its button waits for the first one; "rules" being null
    // must not break the load.
    EXPECT_FALSE(shown(panel.get(), "rh-notif-rule-add")->isEnabled());
    EXPECT_TRUE(shown(panel.get(), "rh-notif-template-add")->isEnabled());
    EXPECT_EQ(textOf(panel.get(), "rh-notif-device-0-title"), "android");
    EXPECT_EQ(textOf(panel.get(), "rh-notif-device-0-subtitle"), "Thomas Peeters · vu -");
    EXPECT_EQ(textOf(panel.get(), "rh-notif-device-1-title"), "iPhone de Chloé");
    // The two spaces are expected: first and last name are joined by one even when the last name
    // is missing, and the separator brings its own.
    EXPECT_EQ(textOf(panel.get(), "rh-notif-device-1-subtitle"), "Chloé  · vu 16/12/2026 18:00");
    EXPECT_NE(shown(panel.get(), "rh-notif-device-1-revoked"), nullptr);
    EXPECT_EQ(shown(panel.get(), "rh-notif-revoke-1"), nullptr);

    kit::click(shown(panel.get(), "rh-notif-template-add"));
    ASSERT_NE(control(panel.get(), "rh-notif-code"), nullptr);
    shown<QLineEdit>(panel.get(), "rh-notif-code")->setText("DOC");
    shown<QCheckBox>(panel.get(), "rh-notif-email")->setChecked(true);
    kit::click(control(panel.get(), "rh-notif-template-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return rh_test::dialogTold(panel.get()) == QStringList{QStringLiteral("Code déjà utilisé.")}; }));
    EXPECT_EQ(shown<QLineEdit>(panel.get(), "rh-notif-code")->text(), "DOC"); // kept open with what was typed
    // Pressed again with nothing typed anew, so the accepted body is built from what the dialog
    // kept.
    kit::click(control(panel.get(), "rh-notif-template-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown(panel.get(), "rh-notif-template-0") != nullptr; }));
    // value(1) is the repeated, accepted save. The test ticked the e-mail box alone, so "push"
    // here shows that its box starts ticked.
    EXPECT_EQ(json::parse(bodies("POST", "/rh/notification-templates").value(1))["channels"], Json::parse(R"(["in_app","push","email"])"));
    // The channels, the event and the audience in French words: their codes
    // ("in_app", "document.published", "worker") used to show; the template's
    // own code and placeholders stay as written.
    EXPECT_EQ(textOf(panel.get(), "rh-notif-template-0-subtitle"), "DOC · Dans l’application, Notification push, sms\nBonjour {{worker_first_name}}");
    EXPECT_EQ(textOf(panel.get(), "rh-notif-rule-0-title"), "Document publié");
    EXPECT_EQ(textOf(panel.get(), "rh-notif-rule-0-subtitle"), "Audience : Travailleur concerné · modèle : Nouveau document");

    ASSERT_TRUE(shown(panel.get(), "rh-notif-rule-add")->isEnabled());
    kit::click(shown(panel.get(), "rh-notif-rule-add"));
    auto* delay = qobject_cast<QLineEdit*>(control(panel.get(), "rh-notif-delay"));
    ASSERT_NE(delay, nullptr);
    auto* event = qobject_cast<QComboBox*>(control(panel.get(), "rh-notif-event"));
    ASSERT_NE(event, nullptr);
    // The list follows the order of "supported_events", so its first entry is the event sent when
    // nobody chooses.
    EXPECT_EQ(event->itemText(0), "Document publié");
    EXPECT_EQ(event->itemText(1), "Congé approuvé");
    // Unlike the figures of a time rule, an unreadable delay does not stop this dialog: it goes
    // out as 0.
    delay->setText("abc");
    kit::click(control(panel.get(), "rh-notif-rule-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/rh/notification-rules") == 1; }));
    // The template's id is the number 5 in the configuration and the text "5" in the body, the
    // form ruleBody takes it in.
    EXPECT_EQ(bodies("POST", "/rh/notification-rules").first(),
              R"({"event_code":"document.published","notification_template_id":"5","audience":"worker","delay_minutes":0,)"
              R"("reminder_minutes":0,"reminder_count":0})");
}

// The configuration has a template but no supported events, so the rule button can be pressed and
// yet has nothing to offer.
TEST_F(RhNotificationSettingsTest, ARevocationWaitsForItsAnswerAndAFailureTellsWhy)
{
    backend.on("GET", "/rh/notification-configuration", 200, R"({"templates":[{"id":5,"name":"Doc"}]})");
    HeldAnswers held;
    backend.on("POST", "/rh/worker-devices/9/revoke", held.hold(FakeResponse::json(500, R"({"message":"Service push indisponible."})")));
    openPanel();
    kit::click(shown(panel.get(), "rh-notif-rule-add")); // no supported event: nothing opens
    EXPECT_EQ(shown(panel.get(), "rh-notif-rule-confirm"), nullptr);
    // The pointer is kept across the whole request and read again after the failure. That holds
    // because a failed revocation does not reload the panel, as the last count confirms.
    auto* revoking = shown<QToolButton>(panel.get(), "rh-notif-revoke-0");
    kit::click(revoking);
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_FALSE(revoking->isEnabled());
    // Pressed while the first request is held; the count of 1 below shows that it was not sent
    // again.
    kit::click(revoking);
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return snack(panel.get()) == u"Service push indisponible."; }));
    EXPECT_TRUE(revoking->isEnabled());
    EXPECT_EQ(backend.count("POST", "/rh/worker-devices/9/revoke"), 1);
    EXPECT_EQ(backend.count("GET", "/rh/notification-configuration"), 1);
}

namespace {

// A dialog of a settings panel, from the panel's loads to its refused save.
struct RhRefusedDialog {
    const char* name;
    // Hands over a new panel without a parent; the caller must take ownership.
    std::function<QWidget*(RhService)> make;
    // Path and body of the GET answers, to be scripted before make is called.
    QList<std::pair<const char*, const char*>> loads;
    // Name of the widget that appears once the loads are done. It can be the opening button
    // itself, as in two of the three rows.
    const char* ready;
    const char* open;
    const char* field;
    // Read as Latin-1 like the names around it, so accents written in UTF-8 would come out wrong.
    const char* typed;
    const char* confirm;
    const char* post;
};

// Held as a plain QWidget because the rows build three different classes; its virtual destructor
// lets one pointer delete them.
class RhDialogRefusalTest : public rh_test::RhScreenTest {
protected:
    std::unique_ptr<QWidget> panel;
};

} // namespace

// A refusal is told once, inside the dialog and not in the snack bar, and
// the dialog stays with what was typed, ready to send again.
TEST_F(RhDialogRefusalTest, ARefusedDialogTellsItOnceAndKeepsWhatWasTyped)
{
    // The three rows post to different paths, which keeps the count of 1 right although they share
    // one backend. Time rules use the same path for GET and POST, told apart by the method.
    const QList<RhRefusedDialog> rows{
        {"absence type", [](RhService s) -> QWidget* { return new AbsenceTypesPanel(s, true); },
         {{"/rh/absence-types/manage", kRhTypes}}, "rh-absence-add", "rh-absence-add", "rh-absence-code", "PC", "rh-absence-confirm",
         "/rh/absence-types"},
        {"notification template", [](RhService s) -> QWidget* { return new NotificationSettingsPanel(s, true); },
         {{"/rh/worker-devices", kRhNotifDevices}, {"/rh/notification-configuration", kRhNotifConfig}}, "rh-notif-template-add",
         "rh-notif-template-add", "rh-notif-code", "DOC", "rh-notif-template-confirm", "/rh/notification-templates"},
        {"time rules", [](RhService s) -> QWidget* { return new TimeRulesPanel(s, true); },
         {{"/rh/time-rules", kRhRules}, {"/rh/time-anomalies", R"({"data":[]})"}}, "rh-time-rules-content", "rh-rule-add", "rh-rule-normal",
         "7,5", "rh-rule-confirm", "/rh/time-rules"},
    };
    for (const RhRefusedDialog& row : rows) {
        // Adds the row's name to a failure message, as the checks below are the same lines for the
        // three dialogs.
        SCOPED_TRACE(row.name);
        for (const auto& [path, body] : row.loads)
            backend.on("GET", path, 200, body);
        backend.on("POST", row.post, 422, R"({"message":"Refusé par l’administration."})");
        // The fixture's pointer takes over the new panel here; the routes it loads from are
        // already in place.
        panel.reset(row.make(service));
        show(panel.get());
        ASSERT_TRUE(kit::waitUntil([&] { return shown(panel.get(), QString::fromLatin1(row.ready)) != nullptr; }));
        kit::click(shown(panel.get(), QString::fromLatin1(row.open)));
        auto* field = control<QLineEdit>(panel.get(), QString::fromLatin1(row.field));
        ASSERT_NE(field, nullptr);
        field->setText(QString::fromLatin1(row.typed));
        kit::click(control(panel.get(), QString::fromLatin1(row.confirm)));
        ASSERT_TRUE(kit::waitUntil([&] { return !rh_test::dialogTold(panel.get()).isEmpty(); }));
        // Found again after the refusal, so the check concerns the button the user would now
        // press.
        auto* confirm = control(panel.get(), QString::fromLatin1(row.confirm));
        ASSERT_NE(confirm, nullptr);
        EXPECT_TRUE(confirm->isEnabled());
        EXPECT_EQ(rh_test::dialogTold(panel.get()), QStringList{QStringLiteral("Refusé par l’administration.")});
        // An empty snack bar is the other half of "told once": the same sentence must not appear
        // in both places.
        EXPECT_EQ(snack(panel.get()), QString());
        EXPECT_EQ(shown<QLineEdit>(panel.get(), QString::fromLatin1(row.field))->text(), QString::fromLatin1(row.typed));
        EXPECT_EQ(backend.count("POST", row.post), 1);
        // The dialog is closed by its own cancel button before the panel is destroyed, which also
        // shows that a refusal does not block leaving it.
        kit::click(control(panel.get(), QStringLiteral("rh-form-cancel")));
        ASSERT_TRUE(kit::waitUntil([&] { return shown(panel.get(), QString::fromLatin1(row.field)) == nullptr; }));
        // Gone before the next row scripts its routes, so two panels are not alive at once.
        panel.reset();
    }
}
