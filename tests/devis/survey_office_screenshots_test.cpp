/*
 * Drives a SurveyOfficePage in a page stack against a fake backend holding one finalized survey
 * and its roof design. SetUp applies the theme, then points the configuration at the backend and
 * registers the two answers, so both are ready before the test builds the page. The test goes
 * through tabs 0 to 3, waits for what each one shows, checks it and grabs the whole stack, then
 * opens and closes the photo dialog over the first tab. The theme and the configuration outlive a
 * test, so TearDown puts them back for the next one.
 */
#include "core/config/app_config.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "devis/pv_design_page.h"
#include "devis/survey_office_page.h"
#include "devis/survey_photo_viewer.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

// The survey office page's four tabs and its photo dialog, light and dark,
// each checked for what it draws, then to PNG files for a look by eye: under
// $TISKREL_ARTIFACTS/devis when set, else the temporary folder.
namespace {

QString officeShotsFolder()
{
    // Unset and set but empty both read as an empty array, so either one leads to the temporary
    // folder.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-devis-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/devis");
    // Creates missing parents too and accepts a folder that already exists. If it can't be made,
    // the failed save in shot() reports it.
    QDir().mkpath(base);
    return base;
}

// The totals agree with the one priced work: 4 × 2875 = 11500 purchase, 4 × 4590 less 5 % = 17442
// sale, 5942 margin, 3 h × 5200 = 15600 labour, 33042 together. Change a line and its totals must
// follow. The second room's work has no materials or labours at all.
const char* kOfficeShotSurvey = R"j({"data":{"id":9,"title":"Relevé terrasse","type":{"key":"photovoltaique"},"finalized_at":"2026-12-09T10:00:00",
  "desired_work_date":"2027-03-01","general_notes":"Terrasse couverte de 40 m².","access_constraints":"Accès par la cour arrière.",
  "answers":[{"id":1,"question_key":"surface_terrasse","value":{"value":40,"unit":"m²"}},{"id":2,"question_key":"etat_tableau","value":"Bon"}],
  "photos":[{"id":21,"caption":"Façade côté cour"},{"id":22,"original_name":"compteur.png"}],
  "rooms":[{"id":31,"custom_name":"Terrasse","works":[
     {"id":41,"title":"Éclairage extérieur","description":"Quatre appliques","is_option":true,
      "materials":[{"id":61,"designation":"Applique LED IP65","quantity":4,"unit_price_minor":4590,"purchase_price_minor":2875,"discount_percent":5}],
      "labours":[{"id":71,"trade_label":"Électricien","hours":3,"hourly_rate_minor":5200}]}],
     "equipment":[{"id":51,"designation":"Projecteur 30 W","quantity":2}]},
   {"id":32,"reference_item":{"name":{"fr":"Local technique"}},"works":[{"id":42,"title":"Tableau divisionnaire"}],"equipment":[]}]},
  "capabilities":{"manage":true},
  "totals":{"purchase_minor":11500,"sale_minor":17442,"margin_minor":5942,"labour_minor":15600,"total_minor":33042,"hours":3,"note":"texte"}})j";

// The parameter is the theme: true for dark, false for light.
class SurveyOfficeScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/surveys/9/workspace", 200, kOfficeShotSurvey);
        backend.on("GET", "/g/surveys/9/pv-design", 200,
                   R"({"data":{"survey":{"document_number":"REL-2026-0009"},"faces":[{"name":"Versant sud","orientation":"sud","width_m":9.6,
                       "length_on_slope_m":5.2,"slope_deg":35}],"groups":{"modules":[],"inverters":[]},"tax_rules":[]}})");
    }
    void TearDown() override
    {
        // The stack is local to the test body, so its pages are already gone when this runs.
        EXPECT_TRUE(kit::requestsEnded());
        kit::settle(5);
        AppConfig::unload();
        TiskrelTheme::apply(false);
    }
    void shot(QWidget* widget, const QString& name)
    {
        kit::settle(5);
        // The suffix picks the PNG format, and a file from an earlier run is overwritten. The
        // light grab of the first tab is survey-office-releve-light.png.
        EXPECT_TRUE(widget->grab().save(officeShotsFolder() + QStringLiteral("/survey-office-%1-%2.png").arg(name, GetParam() ? u"dark" : u"light")));
    }

    FakeBackend backend;
    TestSession session;
};

TEST_P(SurveyOfficeScreenshots, TabsAndPhoto)
{
    TiskrelPageStack stack;
    // A blank page goes underneath, so the survey page is not the bottom of the stack.
    stack.push(new QWidget);
    auto* page = new SurveyOfficePage(QStringLiteral("9"), WorkspaceService());
    stack.push(page);
    stack.resize(1100, 820);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page, QStringLiteral("survey-office-tabs"), true); }));
    const QStringList tabs{"survey-office-tab-0", "survey-office-tab-1", "survey-office-tab-2", "survey-office-tab-3"};
    // The tab keys are part of each tab's check, so a tab bar that vanishes after a switch fails
    // the test.
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, tabs + QStringList{"survey-info", "survey-answer", "survey-photo-row"}));
    shot(&stack, QStringLiteral("releve"));
    page->setTab(1);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, tabs + QStringList{"survey-preparation-locked", "survey-room", "survey-work", "survey-equipment"}));
    shot(&stack, QStringLiteral("preparation"));
    page->setTab(2);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, tabs + QStringList{"survey-pricing-heading", "survey-pricing-work", "survey-material",
                                                                   "survey-labour", "survey-totals"}));
    shot(&stack, QStringLiteral("pricing"));
    page->setTab(3);
    // This tab has a form with its own loading state. The pointer is tested first because
    // pvDesign() may still be null on the early turns.
    ASSERT_TRUE(kit::waitUntil([&] { return page->pvDesign() && page->pvDesign()->form().isLoaded() && !page->pvDesign()->isBusy(); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, tabs + QStringList{"pv-steps", "pv-roof", "pv-face-0", "pv-continue"}));
    shot(&stack, QStringLiteral("photovoltaique"));
    page->setTab(0);

    QImage photo(320, 240, QImage::Format_RGB32);
    photo.fill(QColor(0x2f, 0x6f, 0xb5));
    {
        // The inner block ends the painter before the image is handed on; an image should not be
        // used elsewhere while a painter is active on it.
        QPainter painter(&photo);
        painter.fillRect(40, 120, 240, 100, Qt::white);
        painter.setBrush(QColor(0x8a, 0x4b, 0x2a));
        painter.drawPolygon(QPolygon({QPoint(30, 120), QPoint(160, 40), QPoint(290, 120)}));
    }
    // Launched rather than waited for, so the test can look at the dialog while it is open.
    launch(page, showSurveyPhoto(page, photo));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, QStringLiteral("survey-photo-view"), true); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"survey-photo-view"}));
    shot(&stack, QStringLiteral("photo"));
    FocusRoute::of(kit::byKey(&stack, QStringLiteral("survey-photo-view")))->close();
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&stack, QStringLiteral("survey-photo-view"), true); }));
}

INSTANTIATE_TEST_SUITE_P(Themes, SurveyOfficeScreenshots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

} // namespace
