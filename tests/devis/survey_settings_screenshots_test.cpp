/*
 * Takes two settings screens through their dialogs with canned answers, once per theme. The first
 * stack starts on the template list, opens the editor from a row, grabs it wide and narrow, and
 * opens and cancels a question dialog. A second stack then shows the definitions page, switches it
 * to the equipment family and does the same with a definition dialog. Each step waits for a text
 * or control that the step before brings up, so the order of the steps matters.
 */
#include "core/config/app_config.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "devis/survey_definitions_page.h"
#include "devis/survey_model_editor.h"
#include "devis/survey_templates_page.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

// Renders the survey templates, the template editor with its question dialog,
// and the equipment references with their dialog, light and dark, to PNG
// files for a look by eye: under $TISKREL_ARTIFACTS/devis when set, else the
// temporary folder.
namespace {

// The same folder as the office page's pictures; those start with survey-office-, which keeps the
// two sets apart.
QString surveyShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-devis-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/devis");
    QDir().mkpath(base);
    return base;
}

// The id st-conf is used again by the first template and by its detail, so the three answers have
// to change together.
const char* kShotTypes = R"({"data":[{"id":"st-conf","key":"conformite","name":{"fr":"Conformité électrique"}},
  {"id":"st-pv","key":"photovoltaique","name":{"fr":"Photovoltaïque"}}]})";
// The second template has no status, no version and no French name, so the list is also drawn from
// a sparse row.
const char* kShotTemplates = R"({"data":[
  {"id":"m1","name":{"fr":"Conformité de base"},"status":"published","version":3,"template":{"type":{"id":"st-conf","name":{"fr":"Conformité électrique"}}}},
  {"id":"m2","name":{"en":"Site visit"},"template":{"type":{"name":{"nl":"Bezoek"}}}}]})";
// The raw string needs its own delimiter: the label ending in (Ω) followed by a quote would close
// a plain R"( string early. The required flag comes once as true and once as 1.
const char* kShotDetail = R"j({"data":{"id":"m1","key":"conformite_base","name":{"fr":"Conformité de base"},"template":{"type":{"id":"st-conf"}},
  "sections":[{"key":"tableau","title":{"fr":"Tableau électrique"},"questions":[
    {"key":"etat","question_type":"select","label":{"fr":"État général du tableau"},"required":true,
     "options":[{"value":"bon","label":{"fr":"Bon"}},{"value":"a_remplacer","label":{"fr":"À remplacer"}}]},
    {"key":"photo","question_type":"photo","label":{"fr":"Photo du tableau"}}]},
   {"key":"terre","title":{"fr":"Mise à la terre"},"questions":[{"key":"mesure","question_type":"number","label":{"fr":"Résistance mesurée (Ω)"},"required":1}]}]}})j";
// The active flag comes as true, as 0 and not at all, and the last reference has a null company.
// Category 10 of the first one is the entry named Fours in the categories answer.
const char* kShotEquipment = R"({"data":[
  {"id":"ref-four","company_id":7,"key":"four_sole","name":{"fr":"Four à sole"},"active":true,
   "configuration":{"produits_category_id":10,"installation_minutes":120,"configuration_minutes":30,"testing_minutes":15}},
  {"id":"ref-prise","company_id":7,"key":"prise_32a","name":{"fr":"Prise 32 A"},"active":0,"configuration":{"testing_minutes":10,"ref":"LEG"}},
  {"id":"ref-tableau","company_id":null,"key":"tableau","name":{"fr":"Tableau électrique"}}]})";

class SurveySettingsScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        // One fake server plays both services, told apart by the /g and /p prefixes of the paths
        // registered below.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\nPRODUCTS_API_BASE_URL=%1/p\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/survey-types", 200, kShotTypes);
        backend.on("GET", "/g/survey-templates", 200, kShotTemplates);
        backend.on("GET", "/g/survey-templates/m1", 200, kShotDetail);
        backend.on("GET", "/g/survey-references", 200, kShotEquipment);
        backend.on("GET", "/p/categories", 200, R"({"data":[{"id":10,"name":"Fours"},{"id":11,"name":"Prises"}]})");
    }
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded());
        kit::settle(5);
        AppConfig::unload();
        // The theme is global, so the dark run goes back to light before another test starts.
        TiskrelTheme::apply(false);
    }
    void shot(QWidget* widget, const QString& name)
    {
        kit::settle(5);
        EXPECT_TRUE(widget->grab().save(surveyShotsFolder() + QStringLiteral("/survey-%1-%2.png").arg(name, GetParam() ? u"dark" : u"light")));
    }

    FakeBackend backend;
    TestSession session;
};

TEST_P(SurveySettingsScreenshots, TemplatesAndDefinitions)
{
    TiskrelPageStack stack;
    auto* list = new ReleveSettingsPage;
    stack.push(list);
    stack.resize(1000, 720);
    stack.show();
    // The name comes from the backend's answer, so finding it means the list has been loaded and
    // drawn.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(list, QStringLiteral("Conformité de base")); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(list, {"releve-templates-card", "releve-templates-new", "releve-template-edit"}));
    shot(&stack, QStringLiteral("templates"));

    // Both rows have an edit button, and this has to be the first template's: m1 is the one detail
    // the backend is given.
    kit::click(kit::byKey(list, QStringLiteral("releve-template-edit"), true));
    // The section title occurs in the detail answer alone, so the wait ends once the editor shows
    // the loaded template and not merely when it is on top.
    ASSERT_TRUE(kit::waitUntil([&] { return qobject_cast<SurveyModelEditorPage*>(stack.top()) && kit::byText(stack.top(), QStringLiteral("Mise à la terre")); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(stack.top(), {"survey-model-name", "survey-model-type", "survey-model-key", "survey-model-save"}));
    shot(&stack, QStringLiteral("editor"));
    // Narrowed for one picture, without a layout check, then put back to the first size for the
    // dialog.
    stack.resize(620, 900);
    shot(&stack, QStringLiteral("editor-narrow"));
    stack.resize(1000, 720);

    kit::click(kit::byKey(stack.top(), QStringLiteral("survey-question-edit"), true));
    // The choices field belongs to a question with options, so this also shows that the select
    // question was the one opened.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, QStringLiteral("survey-question-choices"), true); }));
    shot(&stack, QStringLiteral("question"));
    kit::click(kit::byKey(&stack, QStringLiteral("survey-question-cancel"), true));
    // Looks for the dialog object and not just for a visible one, so the dialog is gone before its
    // editor is popped.
    ASSERT_TRUE(kit::waitUntil([&] { return !stack.findChild<_QuestionDialog*>(); }));
    stack.pop();

    TiskrelPageStack references;
    auto* page = new SurveyDefinitionsPage(SurveyDefinitionSection::references);
    references.push(page);
    references.resize(900, 640);
    references.show();
    // The page's first load has to end before another family is chosen, or the next wait could be
    // met by the wrong load.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    page->_chooseFamily(QStringLiteral("equipment_type"));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && kit::byText(page, QStringLiteral("Four à sole")); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, {"survey-definitions-add", "survey-family-equipment_type", "survey-definitions-list"}));
    shot(&references, QStringLiteral("equipment"));
    // Taking row 0 relies on the wait above: its text shows that the equipment rows are there.
    kit::click(page->findChildren<QWidget*>(QStringLiteral("survey-definition-row")).at(0));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&references, QStringLiteral("survey-definition-category"), true); }));
    shot(&references, QStringLiteral("equipment-dialog"));
    kit::click(kit::byKey(&references, QStringLiteral("survey-definition-cancel"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !references.findChild<_DefinitionDialog*>(); }));
}

// Bool() gives false then true, and the names become the last part of each test's name, as in
// TemplatesAndDefinitions/light.
INSTANTIATE_TEST_SUITE_P(Themes, SurveySettingsScreenshots, ::testing::Bool(), [](const auto& info) { return info.param ? "dark" : "light"; });

} // namespace
