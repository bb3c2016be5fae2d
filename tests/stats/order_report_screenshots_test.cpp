/*
 * Loads the store-order report page from one canned answer and saves a picture of it for each of
 * four variants, four widths and two themes, 32 images in all. The fixture points the app at a
 * local backend, pins the clock and prepares the output folder before the test touches a page. The
 * test then sets a query on the page, waits for the report to arrive, and resizes, grabs and
 * checks the window at each width. Config, clock and theme are process-wide, so the fixture puts
 * them back afterwards.
 */
#include "core/config/app_config.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "stats/sources/order_report_stats_source.h"
#include "stats/stats_pages.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Every form of the report at once; the source keeps the chosen variant's tables.
const QByteArray kOrderSample = R"({"data":{
  "kpis": {"orders": 14, "clients": 9, "total_minor": 4812350.5},
  "scope_label": "Commandes magasin à retirer ou livrer du 15/03/2025 au 15/03/2025.",
  "order_details": [
    {"date": "2025-03-15", "client_name": "Boulangerie de la Place et des Thermes de la vallée", "number": "CM-2025-0142",
     "note": "Retrait à 7 h, sonner à l’arrière.", "total_minor": 18450.5,
     "lines": [{"product_name": "Baguette tradition au levain", "category": "Pains", "quantity": 24, "unit": "pc", "unit_price_minor": 120, "total_minor": 3052.5},
               {"product_name": "Tarte aux pommes", "category": "Pâtisseries", "quantity": 1.5, "unit": "kg", "unit_price_minor": 1850, "total_minor": 2941}]},
    {"date": "2025-03-15", "client_name": "Restaurant Le Tilleul", "number": "CM-2025-0143", "total_minor": 5400,
     "lines": [{"product_name": "Pain de campagne", "quantity": 6, "unit": "pc", "unit_price_minor": 900, "total_minor": 5400}]}],
  "category_products": [
    {"category": "Pains", "client_name": "Restaurant Le Tilleul", "product_name": "Pain de campagne", "quantity": 6, "unit": "pc", "total_minor": 5400},
    {"category": "Pâtisseries", "client_name": "Boulangerie de la Place", "product_name": "Tarte aux pommes", "quantity": 1.5, "unit": "kg", "total_minor": 2941}],
  "product_quantities": [
    {"date": "2025-03-15", "category": "Pains", "product_name": "Baguette tradition", "quantity": 24, "unit": "pc", "estimated_weight_kg": 6},
    {"date": "2025-03-15", "category": "Pâtisseries", "product_name": "Tarte aux pommes", "quantity": 1.5, "unit": "kg", "estimated_weight_kg": 1.5}],
  "preparation": {"categories": ["Pains", "Pâtisseries"],
    "groups": [{"date": "2025-03-15", "category": "Pains",
                "lines": [{"product_name": "Baguette tradition", "quantity": 24, "unit": "pc", "weight_kg": 6,
                           "clients": [{"client_name": "Boulangerie de la Place", "quantity": 18}, {"client_name": "Restaurant Le Tilleul", "quantity": 6}]}]}]},
  "stores": [{"id": "s-1", "name": "Namur centre"}, {"id": "s-2", "name": "Liège Guillemins"}]
}})";

class OrderReportScreenshotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend's address is known only at run time, so the config is built from it here,
        // before a page can send a request.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        // Same day as the sample and the requested period, so nothing that reads this clock
        // depends on the day the test runs.
        Clock::setForTesting(QDateTime(QDate(2025, 3, 15), QTime(10, 0)));
        registerStatsPages();
        backend.on("GET", "/g/reports/orders", 200, kOrderSample);
        // With the variable unset, the images go to a stats folder under the system's temporary
        // directory.
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/stats");
        // Saving an image doesn't create missing folders, so without this each save would fail.
        QDir().mkpath(folder);
    }
    // These settings outlive the fixture; a dark theme or a fixed clock left behind would leak
    // into later tests of the same process.
    void TearDown() override
    {
        TiskrelTheme::apply(false);
        statsOrderReportContent() = nullptr;
        Clock::setForTesting(std::nullopt);
        AppConfig::unload();
    }
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    QString folder;
};

} // namespace

TEST_F(OrderReportScreenshotsTest, EachVariantAtFourWidthsInBothThemes)
{
    for (const bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        TiskrelPageStack stack;
        auto* page = new StatsPage(std::make_shared<OrderReportStatsSource>());
        stack.setRoot(page);
        stack.resize(1100, 1400);
        stack.show();
        // Start and end are the same midnight: the end names the last day included, so this is a
        // one-day period.
        const StatsPeriod today{StatsPreset::custom, QDateTime(QDate(2025, 3, 15), QTime(0, 0)), QDateTime(QDate(2025, 3, 15), QTime(0, 0))};
        for (const char* variant : {"clients", "categories", "quantities", "preparation"}) {
            SCOPED_TRACE(variant);
            page->_update(page->query().copyWith({.period = today, .filters = StatsTextMap{{"report", QString::fromLatin1(variant)}}}));
            // Leaves the whole test on a timeout, since the pictures that follow would show no
            // report.
            ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && page->report(); }));
            for (const int width : {320, 500, 700, 1100}) {
                stack.resize(width, 1400);
                kit::settle(5);
                // For example order-report-clients-320-light.png. The save comes before the layout
                // check, so a failed check still leaves its image to look at.
                EXPECT_TRUE(stack.grab().save(folder + QStringLiteral("/order-report-%1-%2-%3.png").arg(QString::fromLatin1(variant)).arg(width).arg(dark ? "dark" : "light")));
                EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"order-report-variants", "order-report-range", "order-report-pdf"}))
                    << width;
            }
        }
    }
}
