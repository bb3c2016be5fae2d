/*
 * Builds each screen with canned answers from a fake backend, waits until its data is visible,
 * checks that named widgets are drawn well and saves a picture. The fixture is parameterised by a
 * boolean, true for the dark theme, so the single test runs once per theme. Theme and
 * configuration are global: SetUp sets them before any page exists, and TearDown puts the light
 * theme back. Nothing compares the pictures with a reference; a failure comes from the waits, the
 * drawing checks or a picture that cannot be saved.
 */
#include "core/config/app_config.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "devis/devis_page.h"
#include "devis/releve_detail_page.h"
#include "devis/releves_page.h"
#include "devis/survey_answer_editor.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

// Renders the quotes list, the surveys list, a survey and the answer editor,
// light and dark, to PNG files for a look by eye: under
// $TISKREL_ARTIFACTS/devis when set, else the temporary folder.
namespace {

// Creates the folder when needed and returns its path. Calling it for each picture is harmless,
// since mkpath also succeeds on a folder that exists.
QString devisShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-devis-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/devis");
    QDir().mkpath(base);
    return base;
}

// Covers the shapes a card must cope with: totals as a number, quoted, null and negative, a quote
// without a client, and a last one with only its id. The total of 6 must go on matching the "6
// devis" the test waits for.
const char* kShotQuotes = R"({"data":[
  {"id":1,"document_number":"DEV-2026-0041","status":"sent","total_minor":48500,"client_snapshot":{"display_name":"Hôtel Les Tilleuls"},
   "document_date":"2026-12-02","valid_until":"2027-01-02","title":"Buffet de fin d’année"},
  {"id":3,"document_number":"DEV-2026-0043","status":"to_validate","total_minor":"1999","client_snapshot":{"display_name":"Traiteur Janssens"},
   "document_date":"2026-12-05","valid_until":null,"title":"Plateaux sandwichs"},
  {"id":4,"document_number":"DEV-2026-0044","status":"accepted","total_minor":12345650,"client_snapshot":{"display_name":"Hôtel Les Tilleuls"},
   "document_date":"2026-11-20","valid_until":"2026-12-20"},
  {"id":5,"document_number":"DEV-2026-0045","status":"rejected","total_minor":null,"client_snapshot":{"display_name":"Marie Lambert"},"document_date":"2026-11-02"},
  {"id":6,"document_number":"DEV-2026-0046","status":"expired","total_minor":-250,"document_date":"2026-09-15"},
  {"id":7}],"meta":{"last_page":1,"total":6}})";

// Varies what a survey may lack: a document, a type, a date, a title, or a French name when only
// "nl" is given. Its total of 4 is awaited as "4 relevés".
const char* kShotSurveys = R"({"data":[
  {"id":301,"title":"Relevé cuisine","workflow_status":"ready_for_pricing","surveyed_at":"2026-12-08",
   "document":{"document_number":"REL-2026-0301","client_snapshot":{"display_name":"Café du Marché"}},
   "type":{"key":"photovoltaique","name":{"fr":"Installation photovoltaïque"},"trade":{"name":{"fr":"Électricité"}}}},
  {"id":302,"title":"Relevé terrasse","workflow_status":"office_review","surveyed_at":"2026-12-01","type":{"name":{"nl":"Terras"}}},
  {"id":303,"title":"Relevé fournil","workflow_status":"field_draft","document":{"document_number":"REL-2026-0303"}},
  {"id":304,"title":null,"workflow_status":"quote_created","surveyed_at":"2026-11-18"}],"meta":{"total":4}})";

// The answer for survey 301. Quantities come as a whole number, as text and as 1.5, rooms are
// named either directly or through their reference, and the last room has no equipment.
const char* kShotSurvey = R"({"data":{"id":301,"title":"Relevé cuisine","workflow_status":"ready_for_pricing","surveyed_at":"2026-12-08",
  "desired_work_date":"2027-02-15","document":{"document_number":"REL-2026-0301","client_snapshot":{"display_name":"Café du Marché"}},
  "type":{"key":"photovoltaique","name":{"fr":"Installation photovoltaïque"},"trade":{"name":{"fr":"Électricité"}}},
  "photos":[{},{},{}],"general_notes":"Toiture plate accessible par l’escalier de service.","access_constraints":"Livraisons avant 9 h.",
  "rooms":[{"custom_name":"Cuisine principale","notes":"Hotte à remplacer.","equipment":[{"designation":"Four mixte","quantity":1},
    {"reference_item":{"name":{"fr":"Prise 32 A"}},"quantity":"3"},{"designation":"Câble 6 mm²","quantity":1.5}]},
    {"reference_item":{"name":{"fr":"Réserve"}},"is_options":true,"equipment":[{"designation":"Éclairage LED","quantity":4}]},
    {"custom_name":"Terrasse","equipment":[]}]}})";

// Opens the answer editor with a sample answer and a save callback that does nothing. It stays
// suspended until the editor closes, so the host has to outlive it.
QCoro::Task<void> shotEditor(QWidget* host)
{
    co_await editSurveyAnswer(host, {}, QStringLiteral("Caméras"),
                              json::parse(R"({"cameras":[{"name":"Entrée","existing":true,"height":2.5}],"notes":"Vérifier le réseau"})"),
                              [](Json) -> QCoro::Task<void> { co_return; });
}

class DevisScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/quotes", 200, kShotQuotes);
        backend.on("GET", "/g/surveys", 200, kShotSurveys);
        backend.on("GET", "/g/surveys/301", 200, kShotSurvey);
    }
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded());
        // Lets pending events run while the configuration and the theme of this run are still set.
        kit::settle(5);
        AppConfig::unload();
        TiskrelTheme::apply(false);
    }
    // Saves under a name made of the screen and the theme, such as "devis-quotes-narrow-dark.png",
    // so the runs do not overwrite each other. A save that fails, for instance in a folder that
    // cannot be written, fails the test.
    void shot(QWidget* widget, const QString& name)
    {
        kit::settle(5);
        EXPECT_TRUE(widget->grab().save(devisShotsFolder() + QStringLiteral("/devis-%1-%2.png").arg(name, GetParam() ? u"dark" : u"light")));
    }

    FakeBackend backend;
    TestSession session;
};

TEST_P(DevisScreenshots, ListsAndSurvey)
{
    // One width on each side of 700, the limit that also chooses the file name. The page is built
    // anew each time, so the narrow picture does not start from the wide layout.
    for (const int width : {1100, 560}) {
        DevisPage page;
        page.resize(width, 760);
        page.show();
        // The count appears only once the answer has been read; a picture taken earlier would show
        // the list still loading.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("6 devis")); }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"devis-search", "devis-status", "devis-list"}));
        shot(&page, width < 700 ? QStringLiteral("quotes-narrow") : QStringLiteral("quotes"));
    }
    {
        RelevesPage page;
        page.resize(1100, 700);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("4 relevés")); }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"releves-search", "releve-step", "filters-apply", "releves-0"}));
        shot(&page, QStringLiteral("surveys"));
    }
    {
        // The id must be the one in the route "/g/surveys/301" registered by SetUp.
        ReleveDetailPage page(QStringLiteral("301"));
        page.resize(900, 1200);
        page.show();
        // The button serves as the sign that the survey has arrived and its actions are on screen.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("releve-create-quote"), true); }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"releve-summary", "releve-actions", "releve-create-quote", "releve-duplicate",
                                                      "releve-pv-design"}));
        shot(&page, QStringLiteral("survey"));
    }
    QWidget host;
    host.resize(1000, 800);
    host.show();
    // Launched, not awaited: the task ends only when the dialog closes, and this function still
    // has to photograph it and press cancel.
    launch(&host, shotEditor(&host));
    ASSERT_TRUE(kit::waitUntil([&] { return host.findChild<SurveyAnswerDialog*>(); }));
    shot(&host, QStringLiteral("answer-editor"));
    kit::click(kit::byKey(&host, QStringLiteral("survey-answer-cancel"), true));
    // The dialog must be gone before the host, a local variable, is destroyed at the end of the
    // test.
    ASSERT_TRUE(kit::waitUntil([&] { return !host.findChild<SurveyAnswerDialog*>(); }));
}

// The name function gives the runs the suffixes "light" and "dark" in place of an index.
INSTANTIATE_TEST_SUITE_P(Themes, DevisScreenshots, ::testing::Bool(), [](const auto& info) { return info.param ? "dark" : "light"; });

} // namespace
