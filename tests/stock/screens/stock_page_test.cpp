/*
 * Checks the stock page from its label helpers up to its requests. The plain tests call static
 * functions with JSON values. The fixture tests push the page onto a window, let it load from a
 * fake backend, press its filters and rows, and read the resulting query strings. The
 * parameterised suite walks through the levels, a product's sheet and the damaged goods journal in
 * the light and the dark theme, saving an image of each. Answers must be registered before the
 * page is opened, as it starts loading then, and the fixture closes the page before the backend
 * goes away.
 */
#include "inventory_wizard_fixture.h"

#include "core/ui/theme.h"
#include "core/widgets/error_view.h"
#include "core/widgets/paged_list.h"
#include "core/widgets/product_segments.h"
#include "stock/screens/quick_stock_editor.h"
#include "stock/screens/stock_page.h"
#include "support/screen_checks.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>

namespace {

// The two rows differ on purpose: the first has a uuid and quantities mostly given as strings, the
// second has no uuid, plain numbers and some quantities left out.
const char* kStockRows = R"({"data":[
  {"id":5,"uuid":"u-5","name":"Farine T65","sku":"FAR-65","physical_quantity":"12","available_quantity":"10","reserved_customer_quantity":"2","reserved_transfer_quantity":0,"in_transit_quantity":0},
  {"id":6,"name":"Levure","physical_quantity":0,"available_quantity":0,"reserved_customer_quantity":1}
],"meta":{"last_page":1,"total":2}})";

class StockPageTest : public InventoryWizardTest {
protected:
    void SetUp() override
    {
        InventoryWizardTest::SetUp();
        // One backend serves both services; the prefixes /p and /g keep their routes apart.
        AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/stock-levels", 200, kStockRows);
        backend.on("GET", "/p/categories", 200, R"({"data":[{"id":1,"name":"Épicerie"},{"id":2,"name":"Farines","parent_id":1}]})");
        backend.on("GET", "/p/brands", 200, R"({"data":[{"id":4,"name":"Moulins Dupont"}]})");
    }

    // Closes a page the test left open and waits for its task to end before the base fixture is
    // torn down. A test that closed its page itself, or opened none, skips this.
    void TearDown() override
    {
        if (opened && !closed->has_value()) {
            closePageWithResult(opened);
            kit::waitUntil([&] { return closed->has_value(); });
        }
        InventoryWizardTest::TearDown();
    }

    // The depots decide how the page starts: one active depot is chosen by itself, several leave
    // all of them listed. Their answer is registered before the page is built, so the first load
    // finds it.
    StockPage* openStock(const char* depots, int tab = 0)
    {
        backend.on("GET", "/p/warehouses", 200, depots);
        auto* stockPage = new StockPage(tab);
        opened = stockPage;
        launch(root, keep(pushPageForResult(root, stockPage), closed));
        kit::waitUntil([&] { return stockPage->isVisible(); });
        return stockPage;
    }

    // Null while another tab is current, since the cast only succeeds on the levels.
    StockLevels* levels(StockPage* stockPage) { return qobject_cast<StockLevels*>(stockPage->current()); }

    // Clears itself when the page is deleted, so TearDown never closes a dead page.
    QPointer<StockPage> opened;

    // The list must not be empty: wait for a request before calling this.
    RecordedRequest lastList() { return backend.requests("GET", "/g/stock-levels").last(); }
};

// Writes the image to the "stock" folder under TISKREL_ARTIFACTS, or under the temporary folder
// when that variable is unset or empty. The settling first lets pending layout and painting
// finish.
void saveStockShot(QWidget* widget, const QString& name)
{
    kit::settle(5);
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/stock");
    QDir().mkpath(folder);
    // Grabs the whole window, not only the widget passed in. An image that cannot be written fails
    // the test but does not stop it.
    EXPECT_TRUE(widget->window()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The parameter is true for the dark theme; it also ends each image's name, as in
// "stock-sheet-dark".
class StockPageShots : public StockPageTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        StockPageTest::SetUp();
        TiskrelTheme::apply(GetParam());
    }
    void TearDown() override
    {
        StockPageTest::TearDown();
        // The theme is set through a static call and outlives the page, so it goes back to light
        // for the tests that follow.
        TiskrelTheme::apply(false);
    }
    QString name(const char* what) const { return QStringLiteral("%1-%2").arg(QLatin1String(what), GetParam() ? "dark" : "light"); }
};

} // namespace

TEST_P(StockPageShots, TheLevelsTheSheetAndTheJournal)
{
    backend.on("GET", "/g/stock-levels/u-5", 200, R"({"warehouses":[{"warehouse_id":7,"warehouse_name":"Réserve","physical":12,"available":10,"reserved_customer":2}]})");
    backend.on("GET", "/g/damaged-goods", 200, R"({"data":[{"product_name":"Farine T65","occurred_on":"2026-12-09","origin":"manual","total_cost_minor":1890}],
        "totals":{"count":1,"quantity":1,"cost_minor":1890,"unvalued":0},"meta":{"can_manage":true}})");
    StockPage* stockPage = openStock(R"({"data":[{"id":7,"name":"Stock Réserve","code":"RES"}]})");
    ASSERT_TRUE(shown(QStringLiteral("quick-5-7")));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"stock-search", "stock-warehouse-7", "stock-availability", "stock-filter-brand", "stock-row-5"}));
    saveStockShot(&stack, name("stock-levels"));
    // The narrow width serves one image only; the size is put back so that the sheet and the
    // journal are drawn wide.
    stack.resize(420, 800);
    kit::settle(5);
    saveStockShot(&stack, name("stock-levels-narrow"));
    stack.resize(1100, 800);

    kit::click(shown(QStringLiteral("stock-row-5")));
    ASSERT_TRUE(shown(QStringLiteral("stock-sheet-7")));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"stock-sheet-7"}));
    saveStockShot(&stack, name("stock-sheet"));
    kit::click(shown(QStringLiteral("focus-close")));
    // The sheet must be gone before the tab changes, or it would still cover the journal.
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&stack, QStringLiteral("stock-sheet"), true); }));

    stockPage->_select(1);
    ASSERT_TRUE(shown(QStringLiteral("damaged-line-0")));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"filters-apply", "damaged-add", "damaged-export", "damaged-totals", "damaged-line-0"}));
    saveStockShot(&stack, name("damaged-journal"));
}

INSTANTIATE_TEST_SUITE_P(Schemes, StockPageShots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });

TEST(StockLevelTexts, QuantitiesStatusesAndCounts)
{
    // Whole numbers show no decimals, others show two. 1.999 gives "2,00" and not "2": it is
    // rounded for display but was not whole. Text that is no number and null both give "0".
    for (const auto& [value, text] : QList<std::pair<Json, QString>>{{3, "3"}, {2.5, "2,50"}, {"abc", "0"}, {Json(), "0"}, {1.999, "2,00"}})
        EXPECT_EQ(StockLevels::_quantity(value), text) << json::dump(value).toStdString();
    // An empty stock wins over its reservations; 3 reserved with 0 available is still "Rupture".
    EXPECT_EQ(StockLevels::statusLabel(Json::parse(R"({"available_quantity":0,"reserved_customer_quantity":3})")), "Rupture");
    // A transfer reservation is enough for "Réservé", and quantities given as strings count as
    // numbers.
    EXPECT_EQ(StockLevels::statusLabel(Json::parse(R"({"available_quantity":"4","reserved_transfer_quantity":"1"})")), "Réservé");
    EXPECT_EQ(StockLevels::statusLabel(Json::parse(R"({"available_quantity":5,"reserved_customer_quantity":0,"reserved_transfer_quantity":0})")),
              "Disponible");
    // Zero takes the singular, as French does.
    EXPECT_EQ(StockLevels::countLabel(0), "0 produit");
    EXPECT_EQ(StockLevels::countLabel(1), "1 produit");
    EXPECT_EQ(StockLevels::countLabel(12), "12 produits");
    // Only a leading "Stock " with its capital is cut; the two names after it come back unchanged,
    // trailing space included.
    EXPECT_EQ(StockLevels::depotLabel(Json{{"name", "Stock Centre"}}), "Centre");
    EXPECT_EQ(StockLevels::depotLabel(Json{{"name", "stock Centre"}}), "stock Centre");
    EXPECT_EQ(StockLevels::depotLabel(Json{{"name", "Réserve Stock "}}), "Réserve Stock ");
}

TEST(StockLevelTexts, TheSheetAddsZeroRecordsForMissingDepotsButWebShops)
{
    const QList<Json> depots{Json::parse(R"({"id":1,"name":"Boutique","type":"store"})"),
                             Json::parse(R"({"id":2,"name":"Réserve","code":"RES"})"),
                             Json::parse(R"({"id":3,"name":"Web","type":"webshop"})")};
    // The string "1" matches depot 1, so it gets no second record, and the bare 7 is dropped
    // because it is no record. Depot 2 is missing and gets zeros; web shop 3 is missing and is
    // left out. That makes two.
    const QList<Json> records = StockLevels::sheetRecords(Json::parse(R"({"warehouses":[{"warehouse_id":"1","physical":4},7]})"), depots);
    ASSERT_EQ(records.size(), 2);
    // The backend's own records come first, the added ones after them.
    EXPECT_EQ(records[0]["physical"], 4);
    EXPECT_EQ(records[1]["warehouse_id"], 2);
    EXPECT_EQ(records[1]["warehouse_code"], "RES");
    EXPECT_EQ(records[1]["unsellable"], 0);
    // A web shop the backend gives is kept.
    EXPECT_EQ(StockLevels::sheetRecords(Json::parse(R"({"warehouses":[{"warehouse_id":3}]})"), depots).size(), 3);
    // With neither records nor depots there is nothing to add.
    EXPECT_EQ(StockLevels::sheetRecords(Json::object(), {}).size(), 0);
}

TEST_F(StockPageTest, OneActiveDepotIsChosenAndEveryRowHoldsItsEditor)
{
    // Both false and 0 make a depot inactive, which leaves depot 7 alone.
    StockPage* stockPage = openStock(R"({"data":[{"id":7,"name":"Stock Réserve","code":"RES","active":true},
        {"id":8,"name":"Ancien","active":false},{"id":9,"name":"Vieux","active":0}]})");
    // Two requests: the list is first asked before the depots are known, then again once depot 7
    // has been chosen.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/stock-levels") == 2; }));
    EXPECT_EQ(backend.requests("GET", "/g/stock-levels").first().queryValue("warehouse_id"), "");
    EXPECT_EQ(lastList().queryValue("warehouse_id"), "7");
    auto* editor = shown<QuickStockEditor>(QStringLiteral("quick-5-7"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->base(), 12);
    EXPECT_TRUE(shown(QStringLiteral("quick-6-7")));
    // With a depot chosen the row holds an editor in place of its figures, so their caption is
    // gone.
    EXPECT_FALSE(kit::byText(stockPage, QStringLiteral("Physique")));
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("stock-warehouse-7"))->text(), "Réserve");
    EXPECT_TRUE(shown(QStringLiteral("stock-warehouse-null")));
    EXPECT_FALSE(kit::byKey(stockPage, QStringLiteral("stock-warehouse-8")));
    EXPECT_FALSE(kit::byKey(stockPage, QStringLiteral("stock-warehouse-9")));

    // "Tous les entrepôts": the figures come back.
    kit::click(shown(QStringLiteral("stock-warehouse-null")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/stock-levels") == 3 && kit::byText(stockPage, QStringLiteral("Physique")); }));
    EXPECT_FALSE(kit::byKey(stockPage, QStringLiteral("quick-5-7")));
}

// Filters that did not load say so, whichever failed, and "Réessayer" asks again.
TEST_F(StockPageTest, FiltersThatDidNotLoadSaySoAndAreAskedAgain)
{
    const QByteArray depots = R"({"data":[{"id":7,"name":"Stock Réserve","active":true},{"id":8,"name":"Atelier","active":true}]})";
    const QByteArray categories = R"({"data":[{"id":1,"name":"Épicerie"}]})";
    // One round for each request that can fail; answer is what that same path gives once it works
    // again.
    for (const auto& [failing, answer] : {std::pair{"/p/warehouses", depots}, std::pair{"/p/categories", categories}}) {
        SCOPED_TRACE(failing);
        backend.on("GET", "/p/warehouses", 200, depots);
        backend.on("GET", "/p/categories", 200, categories);
        // Registered last, so it takes the place of the good answer given to the same path just
        // above.
        backend.on("GET", failing, 500, R"({"message":"Panne"})");
        auto* stockPage = new StockPage(0);
        opened = stockPage;
        // A fresh result for each round: the previous one is already filled and would end the
        // closing wait at once.
        closed = std::make_shared<std::optional<QVariant>>();
        launch(root, keep(pushPageForResult(root, stockPage), closed));
        ASSERT_TRUE(kit::waitUntil([&] { return levels(stockPage) && levels(stockPage)->filtersNotice()->isVisible(); }));
        auto* message = kit::byKey<QLabel>(stockPage, QStringLiteral("stock-filters-message"));
        ASSERT_NE(message, nullptr);
        // Only the start is compared, as the cause follows it.
        EXPECT_TRUE(message->text().startsWith(QStringLiteral("Les filtres n’ont pas pu être chargés : "))) << message->text().toStdString();

        backend.on("GET", failing, 200, answer);
        kit::click(shown<QPushButton>(QStringLiteral("stock-filters-retry")));
        ASSERT_TRUE(kit::waitUntil([&] {
            return !levels(stockPage)->filtersNotice()->isVisible() && kit::byKey(stockPage, QStringLiteral("stock-warehouse-8"));
        }));
        closePageWithResult(opened);
        ASSERT_TRUE(kit::waitUntil([&] { return closed->has_value(); }));
    }
}

TEST_F(StockPageTest, TheFiltersGiveTheirQueryKeys)
{
    // No depot is chosen when two are active, so the list is asked once and the counts below start
    // from 1.
    StockPage* stockPage = openStock(R"({"data":[{"id":1,"name":"Boutique"},{"id":2,"name":"Réserve"}]})");
    StockLevels* tab = levels(stockPage);
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/stock-levels") == 1 && !tab->list()->isLoading(); }));
    auto* brands = shown<QComboBox>(QStringLiteral("stock-filter-brand"));
    // The "Toutes les marques" entry and the one brand.
    ASSERT_TRUE(kit::waitUntil([&] { return brands->count() == 2; }));
    // Waits for the total since the test began, so each step names the number of the request it
    // causes.
    const auto listed = [&](int count) { return kit::waitUntil([&] { return backend.count("GET", "/g/stock-levels") == count; }); };

    kit::click(shown(QStringLiteral("stock-availability-low")));
    ASSERT_TRUE(listed(2));
    EXPECT_EQ(lastList().queryValue("low_stock"), "1");
    kit::click(shown(QStringLiteral("stock-availability-all")));
    ASSERT_TRUE(listed(3));
    for (const char* key : {"low_stock", "out_of_stock", "has_reservation"})
        EXPECT_FALSE(lastList().query.contains(QString::fromLatin1(key))) << key;
    kit::click(shown(QStringLiteral("stock-availability-reserved")));
    ASSERT_TRUE(listed(4));
    EXPECT_EQ(lastList().queryValue("has_reservation"), "1");
    // One availability replaces another; they do not add up in the query.
    EXPECT_FALSE(lastList().query.contains(QStringLiteral("low_stock")));

    // A brand that is not listed shows "Toutes les marques" but stays in the query.
    tab->_setBrand(99);
    ASSERT_TRUE(listed(5));
    EXPECT_EQ(lastList().queryValue("brand_id"), "99");
    EXPECT_EQ(brands->currentText(), "Toutes les marques");

    // Two quick keystrokes send one request after the delay; the clear button sends one at once.
    ScopedTunable delay(kStockSearchDelay, std::chrono::milliseconds(150));
    auto* search = shown<QLineEdit>(QStringLiteral("stock-search"));
    // The second key restarts the delay, so "f" is never sent alone.
    QTest::keyClicks(search, QStringLiteral("fa"));
    ASSERT_TRUE(listed(6));
    kit::settle();
    EXPECT_EQ(backend.count("GET", "/g/stock-levels"), 6);
    EXPECT_EQ(lastList().queryValue("q"), "fa");
    kit::click(shown(QStringLiteral("stock-search-clear")));
    ASSERT_TRUE(listed(7));
    // The key itself must be gone, not just its value.
    EXPECT_FALSE(lastList().query.contains(QStringLiteral("q=")));
}

TEST_F(StockPageTest, ARowOpensItsStockPerDepotAndAFailedEditReloads)
{
    backend.on("GET", "/g/stock-levels/u-5", 200, R"({"warehouses":[{"warehouse_id":1,"warehouse_name":"Boutique","physical":3,"available":3}]})");
    // The backend gives a record for depot 1 only: the sheet adds depot 2 and leaves out the web
    // shop.
    StockPage* stockPage = openStock(R"({"data":[{"id":1,"name":"Boutique"},{"id":2,"name":"Réserve"},{"id":3,"name":"Web","type":"webshop"}]})");
    StockLevels* tab = levels(stockPage);
    kit::click(shown(QStringLiteral("stock-row-5")));
    ASSERT_TRUE(shown(QStringLiteral("stock-sheet")));
    EXPECT_TRUE(shown(QStringLiteral("stock-sheet-1")));
    EXPECT_TRUE(shown(QStringLiteral("stock-sheet-2")));
    EXPECT_FALSE(kit::byKey(&stack, QStringLiteral("stock-sheet-3")));

    // Counted just before the error, so that only the reload it causes is measured.
    const int before = backend.count("GET", "/g/stock-levels");
    tab->_stockError(QStringLiteral("Stock modifié entre-temps."));
    EXPECT_EQ(snack(), "Stock non modifié : Stock modifié entre-temps.");
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/stock-levels") == before + 1; }));
}

TEST_F(StockPageTest, TheInitialTabIsClamped)
{
    // The tabs are 0 and 1, so 5 comes down to the last one.
    EXPECT_EQ(openStock(R"({"data":[]})", 5)->tab(), 1);
}
