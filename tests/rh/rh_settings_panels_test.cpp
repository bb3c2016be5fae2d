#include "rh_screen_kit.h"

#include "core/settings_kit/settings_appearance.h"
#include "rh/rh_blocks.h"
#include "rh/rh_settings_panel.h"
#include "support/held_answers.h"

#include <QComboBox>
#include <QPushButton>

namespace {

class RhSettingsPanelTest : public rh_test::RhScreenTest {
protected:
    RhSettingsPanel* openPanel()
    {
        panel = std::make_unique<RhSettingsPanel>(service, true);
        show(panel.get());
        EXPECT_TRUE(kit::waitUntil([&] { return shown(panel.get(), QStringLiteral("rh-settings-save")) != nullptr; }));
        return panel.get();
    }
    Json sentBody(int index = 0) const { return json::parse(bodies("PUT", "/rh/company/settings").value(index)); }
    std::unique_ptr<RhSettingsPanel> panel;
};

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
    for (const auto& [key, value] : empty.items())
        falses += value.is_boolean() && !value.get<bool>();
    EXPECT_EQ(falses, 16); // fourteen switches and the two derived booleans
    EXPECT_EQ(empty["time_clock_enabled"], true);
    EXPECT_EQ(empty["corrections_enabled"], true);
    EXPECT_EQ(empty["geolocation_mode"], "disabled");
    EXPECT_EQ(empty["selfie_mode"], "disabled");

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
    EXPECT_EQ(panel->settingsObject(), Json::parse(R"({"breaks_enabled":false,"leave_enabled":true})"));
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
    EXPECT_EQ(panel->area()->errorPane(), nullptr);
    auto* leave = shown<SettingsSwitch>(panel.get(), "rh-setting-leave_enabled");
    ASSERT_NE(leave, nullptr);
    EXPECT_TRUE(leave->isChecked());
    EXPECT_TRUE(leave->isEnabled());
    EXPECT_TRUE(shown<QPushButton>(panel.get(), "rh-settings-save")->isEnabled());

    backend.on("GET", "/rh/company/settings", 500, R"({"message":"panne"})");
    RhSettingsPanel failing(service, true);
    show(&failing);
    ASSERT_TRUE(kit::waitUntil([&] { return failing.area()->errorPane() != nullptr; }));
}
