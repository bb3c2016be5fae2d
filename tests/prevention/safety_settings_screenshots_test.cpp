/*
 * Draws the prevention settings screens in one page stack and saves a picture of each step. One
 * JSON answer feeds them all: the panel loads it over HTTP, while the other pages are handed parts
 * of it through record(). Each step shows a page or dialog, waits for it, checks its named
 * controls and then saves, though the last dialog is only waited for. Every test runs once per
 * colour scheme.
 */
#include "core/config/app_config.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/widgets/load_pane.h"
#include "prevention/safety_settings_lists.h"
#include "prevention/safety_settings_pages.h"

#include "support/fake_backend.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "prevention_shots.h"
#include "support/widget_kit.h"

#include <QDir>

#include <gtest/gtest.h>

// The settings panel, a reference list with its dialog, the incident types
// and the contacts page in both schemes, written as PNG files for a look by
// eye, with the checks of what they drew.
namespace {

// The rows are uneven on purpose of coverage: some lack translations, some are inactive, and the
// incident counts include 0, 1, 3 and the fraction 2.7. The second reference list has only a key,
// a label and its items. The tests look controls up by these ids and keys, so changing one here
// means changing the lookups as well.
const QByteArray kSettingsShotAnswer = R"({"data":{
  "gps_tolerance_m":250,"incident_email":"prevention@boulangerie-dupont.be",
  "contact_text":"Marie Dupont, conseillère en prévention\n0470 12 34 56",
  "incident_procedure_title":"En cas d’incident","incident_procedure_text":"Mettez la personne en sécurité puis déclarez l’incident.",
  "mail_incident_subject":"Incident déclaré à {{lieu}}","mail_alert_footer":"Message envoyé par Tiskrel.",
  "reminders":[{"id":1},{"id":2,"active":false}],
  "references":[
    {"key":"building_types","label":"Types de bâtiment","singular":"type de bâtiment","help":"Proposés au début d’une analyse de site.",
     "field":"Type de bâtiment","placeholder":"Ex. Atelier de production","items":[
      {"id":"1","label":"Atelier de production","label_nl":"Productieatelier","label_en":"Production workshop"},
      {"id":"2","label":"Entrepôt","label_nl":"Magazijn","label_en":"Warehouse","label_es":"Almacén"},
      {"id":"3","label":"Commerce"},
      {"id":"4","label":"Échafaudage fixe","label_nl":"Steiger","label_en":"Scaffold"},
      {"id":"5","label":"Maison unifamiliale","active":false},
      {"id":"6","label":"Immeuble à appartements"},
      {"id":"7","label":"École","label_en":"School","active":false}]},
    {"key":"ppe_kits","label":"Kits d’équipement","items":[{"id":"k","label":"Kit travail en hauteur"}]}],
  "incident_types":[
    {"id":"1","name":"Brûlure","label_nl":"Brandwonde","incidents_count":0},
    {"id":"2","name":"Chute de plain-pied","incidents_count":1},
    {"id":"3","name":"Coupure","incidents_count":3},
    {"id":"4","name":"Chute d’objet","incidents_count":2.7,"active":false}]},
  "meta":{"can_manage":true}})";

// The parameter is the scheme: true is dark, false is light.
class SafetySettingsScreenshots : public ::testing::TestWithParam<bool> {
protected:
    // The theme is applied before any page is built, and the route is set before a panel can ask
    // for it.
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/safety/settings", 200, kSettingsShotAnswer);
        // A fixed size gives the pictures of both schemes the same frame.
        stack.resize(1100, 1000);
        stack.setRoot(new QWidget);
        stack.show();
    }
    // Pages leave the stack while the backend and the configuration still exist. Popping stops at
    // the root, which is then replaced by a blank widget so that the panel goes too. The theme and
    // the configuration are global and are reset last, so the next test starts from the light
    // scheme.
    void TearDown() override
    {
        while (stack.count() > 1)
            stack.pop();
        stack.setRoot(new QWidget);
        kit::dropDeleted();
        kit::settle();
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }
    // Passes the scheme along with the name and hands back the helper's result, so that a test can
    // expect the save to succeed.
    bool save(QWidget* widget, const QString& name)
    {
        return savePreventionShot(widget, QStringLiteral("prevention"), QStringLiteral("prevention-settings-") + name, GetParam());
    }
    // The same data the panel loads, so pages built directly from it need no request to be filled.
    Json record() const { return json::parse(kSettingsShotAnswer)["data"]; }

    // Members are destroyed in reverse order, so the stack and its pages go before the session and
    // the backend.
    FakeBackend backend;
    TestSession session;
    TiskrelPageStack stack;
};

} // namespace

TEST_P(SafetySettingsScreenshots, ThePanelAndTheContacts)
{
    auto* panel = new SafetySettingsPanel(std::make_shared<SafetyService>());
    stack.setRoot(panel);
    // Content alone is not enough, as the pane could still be loading; a picture taken then would
    // show an unfinished panel.
    ASSERT_TRUE(kit::waitUntil([panel] { return panel->pane()->content() && !panel->pane()->isLoading(); }));
    // The last two section keys end in "building_types" and "incident_types", as named in the JSON
    // answer.
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"safety-gps", "safety-analysis-validity", "safety-section-contacts",
                                                   "safety-section-methodology", "safety-section-building_types",
                                                   "safety-section-incident_types"}));
    EXPECT_TRUE(save(&stack, QStringLiteral("panel")));

    auto* contacts = new SafetyContactsPage(std::make_shared<SafetyService>(), record(), true);
    // This page already has its record, so settling the layout is enough and there is no load to
    // wait for.
    stack.push(contacts);
    kit::settle();
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"safety-contact-incident_email", "safety-contact-contact_text",
                                                   "safety-contact-incident_procedure_text"}));
    EXPECT_TRUE(save(&stack, QStringLiteral("contacts")));
}

TEST_P(SafetySettingsScreenshots, TheListsAndTheirDialogs)
{
    const Json data = record();
    // The first reference list is building_types, the one whose items the keys below refer to.
    auto* references = new SafetyReferencesPage(std::make_shared<SafetyService>(), data["references"][0], true);
    stack.push(references);
    kit::settle();
    // Item 1 is active and item 5 is not, so both kinds of row are checked.
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"safety-search", "safety-filter-inactive", "safety-item-1", "safety-item-5",
                                                   "safety-drag-1", "safety-add"}));
    EXPECT_TRUE(save(&stack, QStringLiteral("references")));

    kit::click(kit::byKey(&stack, "safety-item-1", true));
    // The dialog appears after the click has been handled; going on without it would make the
    // checks below meaningless.
    ASSERT_TRUE(kit::waitForControl(&stack, "safety-label-nl"));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"safety-label", "safety-label-nl", "safety-active", "safety-delete",
                                                   "safety-save"}));
    EXPECT_TRUE(save(&stack, QStringLiteral("reference-dialog")));
    kit::click(kit::byKey(&stack, "safety-cancel", true));
    // The dialog must be gone before the next page is pushed, since both dialogs use the same keys
    // and a later "safety-cancel" could find the old one.
    ASSERT_TRUE(kit::waitUntil([this] { return !kit::byKey(&stack, "safety-entry-dialog", true); }));

    auto* types = new SafetyIncidentTypesPage(std::make_shared<SafetyService>(), json::objects(data["incident_types"]), true);
    stack.push(types);
    kit::settle();
    // Type 4 is the inactive one, with the fractional count.
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"safety-type-1", "safety-type-4", "safety-drag-3"}));
    EXPECT_TRUE(save(&stack, QStringLiteral("incident-types")));
    kit::click(kit::byKey(&stack, "safety-type-3", true));
    ASSERT_TRUE(kit::waitForControl(&stack, "safety-type-name"));
    EXPECT_TRUE(save(&stack, QStringLiteral("incident-type-dialog")));
    kit::click(kit::byKey(&stack, "safety-cancel", true));
    // Waits here too, so that TearDown pops the pages with no dialog left open over them.
    ASSERT_TRUE(kit::waitUntil([this] { return !kit::byKey(&stack, "safety-entry-dialog", true); }));
}

// Names the runs "light" and "dark" instead of numbering them, which makes a failing scheme
// readable in the test's name.
INSTANTIATE_TEST_SUITE_P(Schemes, SafetySettingsScreenshots, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
