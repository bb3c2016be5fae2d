/*
 * Drives the webshop page through its tabs, shop chips and panes against a fake backend whose
 * answers are set by path, with fake storage standing behind the remembered shop. Opening a page
 * starts two things side by side: the overview is read for the list of shops, and the visible pane
 * loads its own data. A shop choice, restored or clicked, then replaces the pane with one whose
 * requests carry "integration_id". The tests observe that through the recorded requests, the
 * widget keys and the stored value. Nearly every step is asynchronous, so a test waits for a state
 * before it checks or destroys anything.
 */
#include "core/config/app_config.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/section_tabs.h"
#include "webshop/webshop_loader.h"
#include "webshop/webshop_orders_panel.h"
#include "webshop/webshop_overview_panel.h"
#include "webshop/webshop_page.h"
#include "webshop/webshop_sav_panel.h"
#include "webshop/webshop_pages.h"
#include "webshop/webshop_stock_checks_panel.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Shop 12 carries a full set of figures and a mixed-case colour. Shop 15 is the sparse one: no
// "orders", no "sav", a null colour and "sav_enabled" as a text instead of a boolean, so it
// exercises the defaults.
const QByteArray kTwoShops = R"({"data":[
  {"id":12,"name":"Boutique Nord","color":"#1a2B3c","orders":{"to_pick":4,"picking":1,"packed":2,"blocked":1,"picked_today":7,"shipped_today":5},
   "sav_enabled":true,"sav":{"to_review":2,"awaiting":1,"to_settle":0,"refunds_to_pay":1,"stock_checks":3},
   "pickers_today":[{"name":"Léa","orders":6}]},
  {"id":15,"name":"Boutique Sud","color":null,"sav_enabled":"true"}]})";

// Holds one backend, session, storage and page per test; GoogleTest builds a new fixture for each
// test, so neither stored values nor recorded requests pass from one test to the next.
class WebshopPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to run before a page is built, since the requests go to this address. The "/w"
        // suffix is why the paths registered below begin with "/w".
        AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/w\n").arg(backend.baseUrl()));
        backend.on("GET", "/w/pilotage/overview", 200, kTwoShops);
        // The answer echoes the shop asked for as the order id: "integration_id=15" gives order
        // 15, no shop gives order 1. A tile keyed "webshop-order-15" therefore proves which
        // request filled the pane.
        backend.on("GET", "/w/pilotage/orders", [](const RecordedRequest& request) {
            const QString shop = request.queryValue("integration_id");
            return FakeResponse::json(200, QStringLiteral(R"({"data":[{"id":%1,"order_number":"CMD-%1","lines":[]}]})")
                                               .arg(shop.isEmpty() ? QStringLiteral("1") : shop)
                                               .toUtf8());
        });
        backend.on("GET", "/w/pilotage/stock-checks", 200, R"({"data":[]})");
        backend.on("GET", "/w/pilotage/sav", 200, R"({"data":[]})");
    }
    void TearDown() override
    {
        // The page goes first, so that it can start no further request while the check waits for
        // the running ones; the configuration is unloaded last.
        page.reset();
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    // The new page is built before the assignment destroys the old one. Tests that open several
    // pages reset the pointer first, so two pages never live side by side. The fixture keeps
    // ownership of the returned page.
    WebshopPage* open(int tab)
    {
        page = std::make_unique<WebshopPage>(tab);
        page->resize(1000, 760);
        page->show();
        return page.get();
    }
    // The orders asked for, by their "integration_id" ("" for every shop).
    QStringList ordersAsked() const
    {
        QStringList shops;
        // Kept in order of arrival with repeats, so comparing the whole list checks how many
        // requests were made as well as for which shops.
        for (const RecordedRequest& request : backend.requests("GET", "/w/pilotage/orders"))
            shops << request.queryValue("integration_id");
        return shops;
    }
    // False while the pane is not built yet, while its loader is busy, and when loading ended
    // without any content, so it also tells a failed load from a finished one.
    bool loaded(int tab) const
    {
        auto* loader = page->pane(tab) ? page->pane(tab)->findChild<WebshopLoader*>() : nullptr;
        return loader && !loader->isLoading() && loader->content();
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    // Declared last and so destroyed first: even without TearDown the page would go before the
    // backend, session and storage it works with.
    std::unique_ptr<WebshopPage> page;
};

} // namespace

// Checks that an index outside 0 to 3 is brought to the nearest tab, that a pane is built only
// once its tab is shown, and that the tab argument reaches the page through the registry.
TEST_F(WebshopPageTest, TheTabIsClampedAndTheModulesOpenTheirTabs)
{
    // With four tabs, 7 becomes 3 and -1 becomes 0; 1 and 2 pass unchanged.
    const struct {
        int tab;
        int shown;
        const char* key;
    } cases[] = {{7, 3, "webshop-stock"}, {-1, 0, "webshop-overview"}, {1, 1, "webshop-orders"}, {2, 2, "webshop-sav"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        open(c.tab);
        EXPECT_EQ(page->selectedTab(), c.shown);
        EXPECT_EQ(page->findChild<TiskrelSectionTabs*>()->selectedIndex(), c.shown);
        ASSERT_TRUE(page->pane(c.shown));
        EXPECT_EQ(page->pane(c.shown)->objectName(), QString::fromLatin1(c.key));
        // The three tabs not shown must have no pane at all, not merely a hidden one.
        for (int other = 0; other < 4; ++other) {
            if (other != c.shown) {
                EXPECT_FALSE(page->pane(other)) << other;
            }
        }
        // Lets the overview answer arrive before the page is destroyed, so a case does not leave
        // its request to the next one.
        ASSERT_TRUE(kit::waitUntil([this] { return page->shopsLoaded(); }));
        page.reset();
    }
    // The after-sales tab is the after-sales panel, named after the shop.
    open(2);
    auto* sav = qobject_cast<WebshopSavPanel*>(page->pane(2));
    ASSERT_TRUE(sav);
    // An identity is a tab prefix, a dash and the shop id; nothing after the dash means every
    // shop.
    EXPECT_EQ(sav->identity(), QStringLiteral("sav-"));
    ASSERT_TRUE(kit::waitUntil([this, sav] { return page->shopsLoaded() && sav->shopsRead(); }));
    page.reset();

    // The registration must precede createPage, which finds the page by its name.
    registerWebshopPages();
    std::unique_ptr<QWidget> opened(PageRegistry::createPage(QStringLiteral("WebshopPage"), {{PageArg::tab, 3}}));
    // Only a view of the widget held by "opened"; it dangles after the reset below, so nothing may
    // use it from there on.
    auto* webshop = qobject_cast<WebshopPage*>(opened.get());
    ASSERT_TRUE(webshop);
    EXPECT_EQ(webshop->selectedTab(), 3);
    opened.reset();
}

// Follows a restored shop from storage to the pane: it can only be applied once the overview has
// confirmed the shop, and applying it must not write to storage.
TEST_F(WebshopPageTest, AStoredShopIsRestoredWithoutBeingWrittenAgain)
{
    // "012" reads as shop 12; writing it again would store "12".
    plugins.storage.insert(WebshopPage::kShopFilterKey, QStringLiteral("012"));
    // Holding the overview back keeps the page in the state before the shops are known, long
    // enough to observe the first load. Registered for the same path, it answers in place of the
    // one from SetUp.
    HeldAnswers overview;
    backend.on("GET", "/w/pilotage/overview", overview.hold(FakeResponse::json(200, kTwoShops)));
    open(1);
    // The visible pane first loads for every shop...
    ASSERT_TRUE(kit::waitUntil([this] { return ordersAsked() == QStringList{QString()}; }));
    // A QPointer turns null if the pane is deleted, so the later comparison never reads a dangling
    // address.
    QPointer<QWidget> first = page->pane(1);
    EXPECT_EQ(page->identityOf(1), QStringLiteral("orders-"));
    overview.release();
    // ...then a new pane loads for the stored shop.
    ASSERT_TRUE(kit::waitUntil([this] { return ordersAsked() == QStringList({QString(), QStringLiteral("12")}); }));
    EXPECT_EQ(page->selectedShop(), 12);
    EXPECT_EQ(page->identityOf(1), QStringLiteral("orders-12"));
    EXPECT_NE(page->pane(1), first.data());
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(1) && kit::byKey(page.get(), "webshop-order-12", true); }));
    auto* chip = kit::byKey<WebshopShopChip>(page.get(), "webshop-shop-12", true);
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->isSelected());
    EXPECT_FALSE(kit::byKey<WebshopShopChip>(page.get(), "webshop-shop-all")->isSelected());
    // Gives a late write the time to happen; without it the check could pass simply because it ran
    // too early.
    kit::settle();
    EXPECT_EQ(plugins.storage.value(WebshopPage::kShopFilterKey), QStringLiteral("012"));
}

// In each case the page must fall back to every shop: nothing selected, the "all" chip lit and an
// identity without an id.
TEST_F(WebshopPageTest, AStaleOrUnreadableStoredValueLeavesEveryShop)
{
    const struct {
        const char* name;
        // Optional, to tell a stored empty text from no stored value at all; the loop inserts the
        // key only when there is one.
        std::optional<QString> stored;
        bool fail;
    } cases[] = {
        {"gone shop", QStringLiteral("99"), false},
        {"not a number", QStringLiteral("Nord"), false},
        {"empty", QString(), false},
        {"nothing", std::nullopt, false},
        {"storage refuses", QStringLiteral("12"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Storage and its failure switch outlive the page, so both are set anew for each case. In
        // the last case "12" names a known shop, which leaves the refusal as the only reason to
        // ignore it.
        plugins.storage.clear();
        if (c.stored)
            plugins.storage.insert(WebshopPage::kShopFilterKey, *c.stored);
        plugins.failStorage = c.fail;
        open(0);
        ASSERT_TRUE(kit::waitUntil([this] { return page->shopsLoaded() && kit::byKey(page.get(), "webshop-shop-all", true); }));
        EXPECT_EQ(page->selectedShop(), std::nullopt);
        EXPECT_TRUE(kit::byKey<WebshopShopChip>(page.get(), "webshop-shop-all")->isSelected());
        EXPECT_EQ(page->identityOf(0), QStringLiteral("overview-"));
        page.reset();
    }
}

// With one shop or none there is nothing to choose between. Even an empty body or a refused
// overview must end with shopsLoaded() true, or the page would wait for its shops without end.
TEST_F(WebshopPageTest, ChipsOnlyForMoreThanOneShop)
{
    for (const QByteArray& answer : {QByteArray(R"({"data":[{"id":12,"name":"Seule"}]})"), QByteArray(R"({"data":[]})"), QByteArray("")}) {
        SCOPED_TRACE(answer.toStdString());
        backend.on("GET", "/w/pilotage/overview", 200, answer);
        open(1);
        ASSERT_TRUE(kit::waitUntil([this] { return page->shopsLoaded() && loaded(1); }));
        EXPECT_FALSE(kit::byKey(page.get(), "webshop-shop-chips", true));
        // Order 1 is what the backend gives when no "integration_id" is sent: a single shop is not
        // selected on the user's behalf.
        EXPECT_TRUE(kit::byKey(page.get(), "webshop-order-1", true));
        page.reset();
    }
    // A failed overview: no chips either, and the visible pane shows its own failure.
    backend.on("GET", "/w/pilotage/overview", 403, "");
    open(0);
    ASSERT_TRUE(kit::waitUntil([this] { return page->shopsLoaded() && kit::byKey(page.get(), "webshop-loader-error", true); }));
    EXPECT_FALSE(kit::byKey(page.get(), "webshop-shop-chips", true));
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "webshop-loader-message")->text(), QStringLiteral("Accès refusé par Webshop."));
}

// Walks one page through several choices in a row, so each step starts from the selection, the
// panes and the request counts left by the step before.
TEST_F(WebshopPageTest, ChoosingAShopStoresItAndBuildsThePanesAgain)
{
    open(1);
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byKey(page.get(), "webshop-shop-15", true) && loaded(1); }));
    // Visit the stock tab, back to the orders.
    page->_selectTab(3);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(3); }));
    page->_selectTab(1);
    // One request so far, from the first visit; this is the base for the total of two checked
    // further down.
    EXPECT_EQ(backend.count("GET", "/w/pilotage/stock-checks"), 1);

    kit::click(kit::byKey(page.get(), "webshop-shop-15", true));
    // Checked without waiting: the selection changes during the click, while the write to storage
    // may end later and is waited for.
    EXPECT_EQ(page->selectedShop(), 15);
    ASSERT_TRUE(kit::waitUntil([this] { return plugins.storage.value(WebshopPage::kShopFilterKey) == QStringLiteral("15"); }));
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(1) && kit::byKey(page.get(), "webshop-order-15", true); }));
    // The hidden stock pane was dropped with the old shop and is not built again until its tab is
    // visited.
    EXPECT_FALSE(page->pane(3));

    // The same shop again: stored again, the visible pane keeps its data.
    QPointer<QWidget> visible = page->pane(1);
    const int asked = backend.count("GET", "/w/pilotage/orders");
    // Removing the key makes the second write visible. With "15" still in place the wait below
    // would succeed even if nothing were written.
    plugins.storage.remove(WebshopPage::kShopFilterKey);
    kit::click(kit::byKey(page.get(), "webshop-shop-15", true));
    ASSERT_TRUE(kit::waitUntil([this] { return plugins.storage.value(WebshopPage::kShopFilterKey) == QStringLiteral("15"); }));
    EXPECT_EQ(page->pane(1), visible.data());
    EXPECT_EQ(backend.count("GET", "/w/pilotage/orders"), asked);
    // The stock tab visited before loads again, for the shop.
    page->_selectTab(3);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(3); }));
    const QList<RecordedRequest> checks = backend.requests("GET", "/w/pilotage/stock-checks");
    // One load for every shop at the first visit, one for shop 15 now; the last request must carry
    // the id.
    ASSERT_EQ(checks.size(), 2);
    EXPECT_EQ(checks.last().queryValue("integration_id"), QStringLiteral("15"));

    // "Toutes" stores the empty text.
    kit::click(kit::byKey(page.get(), "webshop-shop-all", true));
    // The default "?" stands for a missing key, which is not empty. The wait therefore ends only
    // when an empty text was really stored, not when the key was removed.
    ASSERT_TRUE(kit::waitUntil([this] { return plugins.storage.value(WebshopPage::kShopFilterKey, QStringLiteral("?")).isEmpty(); }));
    EXPECT_EQ(page->selectedShop(), std::nullopt);
    // A storage that refuses the write changes nothing on screen.
    plugins.failStorage = true;
    kit::click(kit::byKey(page.get(), "webshop-shop-12", true));
    EXPECT_EQ(page->selectedShop(), 12);
    // The stock tab is still the visible one, so its empty list text shows that the pane was built
    // and loaded for shop 12 despite the refused write.
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(3) && kit::byText(page.get(), QStringLiteral("Tous les stocks signalés ont été contrôlés.")); }));
}

// A colour is six hexadecimal digits in either case, with at most one leading "#", and comes out
// opaque: "1a2b3c" gives 0xFF1A2B3C. Short forms, colour names, a wrong digit, null and a missing
// field give no colour, as does shop 42, which is not in the list.
TEST_F(WebshopPageTest, ShopColours)
{
    backend.on("GET", "/w/pilotage/overview", 200, R"({"data":[
      {"id":1,"color":"#1a2b3c"},{"id":2,"color":"#1A2B3C"},{"id":3,"color":"1a2b3c"},{"id":4,"color":"#abc"},
      {"id":5,"color":"red"},{"id":6,"color":null},{"id":7},{"id":8,"color":"#1a2b3g"},{"id":9,"color":"##1a2b3c"}]})");
    open(0);
    ASSERT_TRUE(kit::waitUntil([this] { return page->shopsLoaded() && !page->shops().isEmpty(); }));
    const struct {
        qint64 shop;
        std::optional<QRgb> rgb;
    } cases[] = {{1, 0xFF1A2B3C}, {2, 0xFF1A2B3C}, {3, 0xFF1A2B3C}, {4, std::nullopt}, {5, std::nullopt},
                 {6, std::nullopt}, {7, std::nullopt}, {8, std::nullopt}, {9, std::nullopt}, {42, std::nullopt}};
    for (const auto& c : cases) {
        const std::optional<QColor> color = page->_shopColor(c.shop);
        // Compared as a 32-bit value, because two QColor objects can show the same colour and
        // still differ in how they store it.
        EXPECT_EQ(color ? std::optional<QRgb>(color->rgba()) : std::nullopt, c.rgb) << c.shop;
    }
}

// Forces the order that could put old data on screen: the request for every shop starts first and
// is answered last, after the pane for shop 15 is complete.
TEST_F(WebshopPageTest, AnAnswerArrivingAfterAShopChangeIsNotShown)
{
    HeldAnswers everyShop;
    backend.on("GET", "/w/pilotage/orders", [held = everyShop.hold(FakeResponse::json(200, R"({"data":[{"id":1,"order_number":"ANCIENNE"}]})"))](
                                                const RecordedRequest& request) {
        // Only the request without a shop is held back; the one for shop 15 is answered at once
        // and so overtakes it.
        if (request.queryValue("integration_id").isEmpty())
            return held(request);
        return FakeResponse::json(200, R"({"data":[{"id":15,"order_number":"NOUVELLE"}]})");
    });
    open(1);
    // The old request must already be waiting at the backend before the shop changes, otherwise
    // there would be no late answer to test.
    ASSERT_TRUE(kit::waitUntil([&] { return everyShop.waiting() == 1 && kit::byKey(page.get(), "webshop-shop-15", true); }));
    kit::click(kit::byKey(page.get(), "webshop-shop-15", true));
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(1) && kit::byKey(page.get(), "webshop-order-15", true); }));
    everyShop.release();
    ASSERT_TRUE(kit::waitUntil([&] { return everyShop.answered() == 1; }));
    // The late answer has to be fully handled and the replaced widgets gone before the checks.
    // Otherwise the old text could still appear afterwards, or a loader due for deletion could be
    // counted.
    ASSERT_TRUE(kit::requestsEnded());
    kit::settle();
    kit::dropDeleted();
    EXPECT_FALSE(kit::byText(page.get(), QStringLiteral("ANCIENNE"), false));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("NOUVELLE")));
    EXPECT_EQ(page->findChildren<WebshopLoader*>().size(), 1);
}

// Checks the figures of a full and a sparse shop, then how the cards follow the selected shop and
// a manual refresh.
TEST_F(WebshopPageTest, TheOverviewCards)
{
    open(0);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(0) && kit::byKey(page.get(), "webshop-shop-card-15", true); }));
    // Keys are built from the shop id and the field name, with "sav-" in between for after-sales
    // figures. Shop 15 sends no "orders", and its figures must read 0 rather than be absent.
    const struct {
        const char* key;
        const char* value;
    } figures[] = {{"webshop-figure-12-to_pick", "4"},       {"webshop-figure-12-shipped_today", "5"},
                   {"webshop-figure-12-sav-stock_checks", "3"}, {"webshop-figure-12-sav-to_settle", "0"},
                   {"webshop-figure-15-to_pick", "0"},       {"webshop-figure-15-blocked", "0"}};
    for (const auto& f : figures) {
        QWidget* tile = kit::byKey(page.get(), QString::fromLatin1(f.key), true);
        ASSERT_TRUE(tile) << f.key;
        EXPECT_EQ(kit::byKey<QLabel>(tile, "webshop-figure-value")->text(), QString::fromLatin1(f.value)) << f.key;
    }
    QWidget* south = kit::byKey(page.get(), "webshop-shop-card-15", true);
    // "sav_enabled" given as a text: no after-sales figures.
    EXPECT_FALSE(kit::byKey(south, "webshop-sav-heading"));
    EXPECT_FALSE(kit::byKey(south, "webshop-figure-15-sav-to_review"));
    EXPECT_FALSE(kit::byKey(south, "webshop-pickers-heading"));
    QWidget* north = kit::byKey(page.get(), "webshop-shop-card-12", true);
    EXPECT_TRUE(kit::byKey(north, "webshop-sav-heading"));
    EXPECT_EQ(kit::byKey<QLabel>(north, "webshop-picker-orders")->text(), QStringLiteral("6 commande(s)"));
    EXPECT_EQ(kit::byKey(north, "webshop-figure-12-sav-to_review")->findChild<QLabel*>("webshop-figure-label")->text(),
              QStringLiteral("À examiner"));

    // A selected shop absent from the overview: the empty text.
    page->_selectShop(99, false);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(0) && kit::byText(page.get(), QStringLiteral("Aucune boutique active pour cette société.")); }));
    page->_selectShop(12, false);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(0) && kit::byKey(page.get(), "webshop-shop-card-12", true); }));
    // With shop 12 selected, only its card remains although the answer still lists both shops.
    EXPECT_FALSE(kit::byKey(page.get(), "webshop-shop-card-15", true));
    // F5: loaded again.
    const int asked = backend.count("GET", "/w/pilotage/overview");
    page->pane(0)->findChild<WebshopLoader*>()->refreshAction()->trigger();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/w/pilotage/overview") == asked + 1 && loaded(0); }));
}
