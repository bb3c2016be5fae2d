/*
 * Renders four pages against canned JSON answers and saves each one as a PNG, at widths 1100 and
 * 420 and in both colour schemes. The boolean parameter picks the scheme: SetUp applies it, fixes
 * the clock and registers the answers before a page is built, and TearDown puts the clock and
 * theme back. The test body waits for a page's data where it has some to load, then hands the page
 * to shoot, which checks the layout and writes the image. A full run leaves sixteen files: four
 * pages, two widths, two schemes.
 */
#include "gestion_test_support.h"

#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "gestion/chantier_create_page.h"
#include "gestion/chantier_detail_page.h"
#include "gestion/chantiers_page.h"
#include "gestion/sav_page.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QScrollArea>

// Draws the work-site and after-sales screens, light and dark, to PNG files
// for a look by eye: under $TISKREL_ARTIFACTS/chantiers when set, else a
// folder of the temporary directory.
namespace {

using namespace gestion_test;

QString chantierShotsFolder()
{
    // An unset variable and one set to nothing both read as an empty array, so both fall back to
    // the temporary directory.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-chantier-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/chantiers");
    // Saving an image does not create missing folders, so the folder has to exist first; mkpath
    // also succeeds when it is already there.
    QDir().mkpath(base);
    return base;
}

class ChantierScreenshots : public BackendTest, public ::testing::WithParamInterface<bool> {
    // Chips speak the documents' words, as in the program.

protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        TiskrelTheme::apply(GetParam());
        // The same month as the visits below, so what the pages derive from today is the same on
        // every run.
        Clock::setForTesting(QDateTime(QDate(2025, 3, 18), QTime(10, 0)));
        // The rows differ in what they leave out: the second has no reference, the third no title,
        // reference or client. Amounts are in minor units, so 1845000 is 18 450,00.
        backend.on("GET", "/g/chantiers", 200,
                   R"({"data":[{"id":3,"title":"Rénovation toiture Dupont","reference":"CH-2025-003","status":"en_cours",)"
                   R"("client_snapshot":{"display_name":"Dupont SPRL"},"accepted_quotes_total_minor":1845000,"issued_invoices_total_minor":920000},)"
                   R"({"id":4,"title":"Cuisine Martin","status":"en_preparation","client_snapshot":{"display_name":"Martin"},)"
                   R"("accepted_quotes_total_minor":640000,"issued_invoices_total_minor":0},)"
                   R"({"id":5,"status":"termine","accepted_quotes_total_minor":120000,"issued_invoices_total_minor":120000}],"meta":{"last_page":1,"total":3}})");
        // The margin figures agree: 1845000 accepted less 920000 invoiced leaves 925000 to
        // invoice, and 920000 less a cost of 610000 leaves 310000.
        backend.on("GET", "/g/chantiers/3", 200,
                   R"({"data":{"id":3,"title":"Rénovation toiture Dupont","reference":"CH-2025-003","status":"en_cours",)"
                   R"("client_snapshot":{"display_name":"Dupont SPRL"},"margin":{"accepted_quotes_total_minor":1845000,"reel_revenue_minor":920000,)"
                   R"("reste_a_facturer_minor":925000,"reel_cost_minor":610000,"reel_margin_minor":310000,"previsionnel_material_margin_minor":450000},)"
                   R"("quotes":{"data":[{"document_number":"D-2025-014","document_date":"2025-02-11","total_minor":1845000,"status":"accepted"}]},)"
                   R"("invoices":[{"document_number":"F-2025-031","document_date":"2025-03-01","total_minor":920000,"status":"issued"}],)"
                   R"("supplier_purchases":[{"reference":"ACH-88","ordered_at":"2025-02-20","total_amount_minor":610000,"billing_status":"paid"}],)"
                   R"("interventions":[{"title":"Pose des tuiles","scheduled_at":"2025-03-10"}]}})");
        // Money is in whole units with decimals here, not minor units. The totals match the rows:
        // 95 + 30 = 125 minutes, 187.9 + 55 = 242.9.
        backend.on("GET", "/g/sav", 200,
                   R"({"rows":[{"date":"2025-03-12","time":"09:15","status":"Validée","client":"Dupont SPRL","chantier":"Rénovation toiture Dupont",)"
                   R"("technician":"Luc Lambert","work_description":"Remplacement d’un velux qui fuyait.","materials":"Joint, mastic",)"
                   R"("total_minutes":95,"distance_km":18.4,"purchase_amount":42.5,"cost":187.9,"intervention_id":12},)"
                   R"({"date":"2025-03-14","client":"Martin","technician":"Anne Dubois","total_minutes":30,"distance_km":6,"cost":55}],)"
                   R"("totals":{"count":2,"total_minutes":125,"cost":242.9},"technicians":[{"keycloak_id":"kc-1","name":"Luc Lambert"}]})");
    }
    void TearDown() override
    {
        Clock::setForTesting(std::nullopt);
        TiskrelTheme::apply(false);
        BackendTest::TearDown();
    }

    void shoot(QWidget& page, const char* name, int width, const QStringList& keys)
    {
        page.resize(width, 900);
        page.show();
        kit::settle(10);
        // A window does not shrink below its layout's minimum, so at 420 this catches content too
        // wide for a narrow screen.
        EXPECT_EQ(page.width(), width) << name;
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, keys)) << name;
        // The first call fills %1 to %3 together and the width takes %4, as in sav-dark-420.png.
        const QString file = QStringLiteral("%1/%2-%3-%4.png").arg(chantierShotsFolder(), QString::fromLatin1(name),
                                                                   GetParam() ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(width);
        EXPECT_TRUE(page.grab().save(file)) << file.toStdString();
    }
};

TEST_P(ChantierScreenshots, ListDetailCreationAndSav)
{
    // Each page has its own block, so it is destroyed before the next one is shown.
    for (int width : {1100, 420}) {
        {
            ChantiersPage list;
            list.resize(width, 900);
            list.show();
            ASSERT_TRUE(kit::waitUntil([&] { return list.list()->model()->rowCount() == 3; }));
            shoot(list, "chantiers", width, {"chantiers-search", "chantiers-status", "filters-apply", "chantier-new"});
        }
        {
            ChantierDetailPage detail(QStringLiteral("3"), GestionService());
            detail.resize(width, 900);
            detail.show();
            ASSERT_TRUE(kit::waitUntil([&] { return detail.chantier().has_value(); }));
            shoot(detail, "chantier-detail", width, {"chantier-status", "chantier-client"});
        }
        {
            ChantierCreatePage create{GestionService()};
            shoot(create, "chantier-create", width, {"gestion-client-search", "chantier-title", "chantier-save"});
        }
        {
            SavPage sav;
            sav.resize(width, 900);
            sav.show();
            // The request count is checked too, since a page that has not begun to load is not
            // loading either.
            ASSERT_TRUE(kit::waitUntil([&] { return !sav.isLoading() && backend.count("GET", "/g/sav") >= 1; }));
            // The second wait holds the picture back while a load started by the new period runs.
            sav._setPeriod(SavPage::thisMonth(QDate(2025, 3, 18)));
            ASSERT_TRUE(kit::waitUntil([&] { return !sav.isLoading(); }));
            shoot(sav, "sav", width, {"sav-technician", "sav-period", "sav-this-month", "sav-last-month", "sav-reset"});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, ChantierScreenshots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

} // namespace
