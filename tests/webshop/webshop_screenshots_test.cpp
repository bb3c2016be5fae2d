/*
 * Feeds a WebshopPage canned JSON and grabs it into image files at four points: tabs 0, 1 and 3,
 * then the dialog behind one stock row. SetUp sets the theme, the base address and three GET
 * answers before the test builds the page that loads them. The test then repeats one cycle: show a
 * tab, wait for its content, check that named widgets are drawn, save the picture. A wait that
 * fails stops the test, while a failed check or save lets the next picture be tried.
 */
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "webshop/webshop_loader.h"
#include "webshop/webshop_page.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

// The overview, orders and stock tabs in both schemes, written as PNG files
// for a look by eye, with the checks of what they drew.
namespace {

// The parameter is true for the dark scheme. Theme and configuration are set through static calls
// and outlive a test, so TearDown has to put them back.
class WebshopScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        // The "/w" is the prefix of the three paths registered below; they have to change
        // together.
        AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/w\n").arg(backend.baseUrl()));
        // Shop 12 fills the fields whose widgets the test looks up, while shop 15 has a null
        // colour and lacks the sav and picker fields, so both shapes are drawn.
        backend.on("GET", "/w/pilotage/overview", 200, R"({"data":[
          {"id":12,"name":"Boutique Nord","color":"#2E7D32","orders":{"to_pick":14,"picking":3,"packed":6,"blocked":1,"picked_today":27,"shipped_today":22},
           "sav_enabled":true,"sav":{"to_review":2,"awaiting":4,"to_settle":1,"refunds_to_pay":3,"stock_checks":2},
           "pickers_today":[{"name":"Léa Martin","orders":16},{"name":"Tom Girard","orders":11}]},
          {"id":15,"name":"Boutique Sud","color":null,"orders":{"to_pick":5,"picking":0,"packed":1,"blocked":0,"picked_today":8,"shipped_today":9}}]})");
        // Three shapes of order: 101 has its own label, colour and mixed line quantities; 102 has
        // another reference field and its total as a string; 103 has no customer, reference or
        // shop and an empty list of lines.
        backend.on("GET", "/w/pilotage/orders", 200, R"({"data":[
          {"id":101,"order_number":"NORD-1042","customer_name":"Anne Lenoir","status_internal":"blocked","total_paid":59.9,
           "status_presentation":{"label":"Bloquée : rupture","color":"#C62828"},"integration":{"name":"Boutique Nord"},
           "sav_status":"submitted","lines":[{"quantity_ordered":2,"quantity_picked":1,"quantity_unavailable":1},{"quantity_ordered":3}]},
          {"id":102,"external_reference":"AMZ-55-1201","customer_name":"Marc Dubois","status_internal":"picking","total_paid":"1234.5",
           "integration":{"name":"Boutique Sud"},"lines":[{"quantity_ordered":1,"quantity_picked":1}]},
          {"id":103,"status_internal":"imported","total_paid":12,"lines":[]}]})");
        backend.on("GET", "/w/pilotage/stock-checks", 200, R"({"data":[
          {"id":5,"product_name":"Tasse en grès bleue","quantity":2,"quantity_found":null,"order":{"order_number":"NORD-1042"}},
          {"id":6,"product_name":"Bol à soupe","quantity":1,"quantity_found":3,"order":{"order_number":"SUD-88"}}]})");
    }
    void TearDown() override
    {
        // The page goes first, so that requestsEnded judges what is left after its destruction and
        // the theme doesn't change under a live page.
        page.reset();
        EXPECT_TRUE(kit::requestsEnded());
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }

    // Returns false if the image can't be written, which also covers a folder that mkpath failed
    // to create. With TISKREL_ARTIFACTS unset, "orders" in the dark scheme becomes
    // webshop/webshop-orders-dark.png under the temporary folder.
    bool save(const QString& name)
    {
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/webshop");
        QDir().mkpath(folder);
        kit::settle(5);
        const QString scheme = GetParam() ? QStringLiteral("dark") : QStringLiteral("light");
        return page->grab().save(folder + QStringLiteral("/webshop-%1-%2.png").arg(name, scheme));
    }
    // Made for polling: a pane or loader that doesn't exist yet counts as not loaded instead of
    // being dereferenced.
    bool loaded(int tab) const
    {
        auto* loader = page->pane(tab) ? page->pane(tab)->findChild<WebshopLoader*>() : nullptr;
        return loader && !loader->isLoading() && loader->content();
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::unique_ptr<WebshopPage> page;
};

} // namespace

TEST_P(WebshopScreenshots, TheThreeTabs)
{
    page = std::make_unique<WebshopPage>(0);
    page->resize(1100, 900);
    page->show();
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(0) && kit::byKey(page.get(), "webshop-shop-all", true); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"webshop-shop-all", "webshop-shop-12", "webshop-shop-15", "webshop-shop-card-12",
                                                       "webshop-figure-12-to_pick", "webshop-figure-12-shipped_today",
                                                       "webshop-figure-12-sav-stock_checks", "webshop-pickers-heading"}));
    EXPECT_TRUE(save(QStringLiteral("overview")));

    page->_selectTab(1);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(1) && kit::byKey(page.get(), "webshop-order-103", true); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"webshop-orders-search", "webshop-orders-status", "webshop-orders-filter",
                                                       "webshop-order-101", "webshop-order-102", "webshop-order-103"}));
    EXPECT_TRUE(save(QStringLiteral("orders")));

    page->_selectTab(3);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(3) && kit::byKey(page.get(), "webshop-stock-6", true); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"webshop-stock-5", "webshop-stock-6", "webshop-stock-verified-5",
                                                       "webshop-stock-verified-6"}));
    EXPECT_TRUE(save(QStringLiteral("stock")));
    kit::click(kit::byKey(page.get(), "webshop-stock-verified-6", true));
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byKey(page.get(), "webshop-stock-quantity", true); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"webshop-stock-quantity", "webshop-stock-hint", "webshop-stock-cancel",
                                                       "webshop-stock-confirm"}));
    EXPECT_TRUE(save(QStringLiteral("stock-dialog")));
    // Leaves by cancel: SetUp registers GET answers only, so a write would find no answer here.
    kit::click(kit::byKey(page.get(), "webshop-stock-cancel", true));
}

INSTANTIATE_TEST_SUITE_P(Schemes, WebshopScreenshots, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
