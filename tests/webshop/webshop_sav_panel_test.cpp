/*
 * Drives the after-sales panel against a fake HTTP backend and checks what it shows and which
 * requests it sends. The fixture points the configuration at the backend, registers empty default
 * answers and builds a panel inside a host window; a test then clicks widgets found by key and
 * waits until the requests and widgets reach the state it expects. Tests that need other data
 * register the same path again before the panel loads it. Three tests stay outside the fixture and
 * feed JSON straight to the functions and bars that build titles, cards and figures. Teardown
 * destroys the widgets before it checks that no request is left over.
 */
#include "core/config/app_config.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_route.h"
#include "webshop/webshop_loader.h"
#include "webshop/webshop_manual_case_form.h"
#include "webshop/webshop_sav_panel.h"
#include "webshop/webshop_sav_stats_panel.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Pages such as the case page open as windows of their own, so a search below the host would not
// find them. Hidden windows with the same name are passed over. Null means not open yet, which
// lets callers poll this inside kit::waitUntil.
QWidget* savPanelTopLevel(const char* name)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String(name) && window->isVisible())
            return window;
    return nullptr;
}

// Shops 12 and 16 carry a JSON true, shop 15 the text "true". Tests rely on that difference and on
// the order: once 15 is dropped, 16 sits at index 1.
const char* const kSavPanelShops = R"({"data":[{"id":12,"name":"Boutique Nord","sav_enabled":true},{"id":15,"name":"Boutique Sud","sav_enabled":"true"},
  {"id":16,"name":"Boutique Est","sav_enabled":true}]})";

// Each test gets a fresh backend, session and service. The panel itself is made by show(), so a
// test can still change the answers between SetUp and the first request.
class WebshopSavPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The base address comes from the running fake backend and ends in /w, which is why the
        // registered paths begin with /w. It has to be loaded before a panel sends its first
        // request.
        AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/w\n").arg(backend.baseUrl()));
        backend.on("GET", "/w/pilotage/sav", 200, R"({"data":[]})");
        backend.on("GET", "/w/pilotage/sav/statistiques", 200, R"({"data":{}})");
    }
    void TearDown() override
    {
        // The host owns the panel, so this destroys the panel and its loaders while the backend
        // and the configuration still exist.
        host.reset();
        // Case pages are top-level windows that do not go away with the host. Any page a test
        // leaves behind, for instance after a failed ASSERT, is deleted here so the next test
        // cannot find it by name.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("webshop-sav-case-page"))
                delete window;
        // This comes after the widgets are gone, so a request that outlives its widget makes the
        // test fail.
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    // Builds a panel in a visible host of the given width; std::nullopt stands for no particular
    // shop. The host owns the returned pointer, which dangles after host.reset() or a second call
    // to show(). The host must really be shown, because the tests ask isVisible() on its children.
    WebshopSavPanel* show(WebshopService::Shop shop, int width = 900)
    {
        host = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(host.get());
        auto* panel = new WebshopSavPanel(service, shop, QStringLiteral("sav-"), host.get());
        column->addWidget(panel);
        host->resize(width, 800);
        host->show();
        return panel;
    }
    // True once a list pane has finished loading and has content. The statistics segment has no
    // loader on the panel, so the null check comes first and the result there is false.
    static bool listed(WebshopSavPanel* panel) { return panel->loader() && !panel->loader()->isLoading() && panel->loader()->content(); }
    // Gives the whole query string of each list request in the order received. Comparing it with
    // "scope=active" therefore also shows that no shop filter was added.
    QStringList scopesAsked() const
    {
        QStringList scopes;
        for (const RecordedRequest& request : backend.requests("GET", "/w/pilotage/sav"))
            scopes << request.query;
        return scopes;
    }

    // Members are destroyed in reverse order: the host first, then the service, and the backend
    // last, so nothing that talks to the backend outlives it.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::shared_ptr<WebshopService> service = std::make_shared<WebshopService>();
    std::unique_ptr<QWidget> host;
};

} // namespace

// Walks through active, closed, statistics, active and statistics again. Each switch must build a
// new pane, and the add button must show on both lists but not on the statistics.
TEST_F(WebshopSavPanelTest, SegmentsMakeNewPanesAndTheAddButtonFollowsTheShops)
{
    backend.on("GET", "/w/pilotage/overview", 200, kSavPanelShops);
    auto* panel = show(std::nullopt);
    // The list and the shops come from two separate requests that may end in either order. The
    // button depends on the shops, so waiting for the list alone would make the checks below
    // unreliable.
    ASSERT_TRUE(kit::waitUntil([panel] { return listed(panel) && panel->shopsRead(); }));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Aucun dossier SAV.")));
    // Only the strict true counts: "true" as a text does not.
    ASSERT_EQ(panel->savShops().size(), 2);
    // Of shops 12, 15 and 16, the middle one is left out, so the second entry is 16.
    EXPECT_EQ(json::intOf(json::at(panel->savShops()[1], "id")), 16);
    EXPECT_TRUE(panel->addButton()->isVisible());
    const QString first = panel->listKey();

    // Scope 0 is the active list, 1 the closed list and 2 the statistics, as the queries collected
    // further down confirm.
    kit::click(kit::byKey(host.get(), "webshop-sav-scope-1"));
    ASSERT_TRUE(kit::waitUntil([panel] { return listed(panel); }));
    // The key names the current list pane. A different key shows that the closed list got its own
    // pane instead of reusing the active one.
    EXPECT_NE(panel->listKey(), first);
    EXPECT_TRUE(panel->addButton()->isVisible());

    kit::click(kit::byKey(host.get(), "webshop-sav-scope-2"));
    // There is no wait before this check: the statistics pane must already be in place when the
    // click returns, even though its data is still to come.
    ASSERT_TRUE(panel->statsPanel());
    EXPECT_FALSE(panel->loader());
    EXPECT_FALSE(panel->addButton()->isVisible());
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/pilotage/sav/statistiques") == 1; }));
    // A new statistics pane asks for 90 days until a period is chosen.
    EXPECT_EQ(backend.requests("GET", "/w/pilotage/sav/statistiques")[0].query, QStringLiteral("days=90"));
    // Another period, then the statistics again: back on 90 days.
    kit::click(kit::byKey(host.get(), "webshop-sav-period-365"));
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/pilotage/sav/statistiques") == 2; }));
    EXPECT_EQ(backend.requests("GET", "/w/pilotage/sav/statistiques")[1].query, QStringLiteral("days=365"));
    EXPECT_EQ(panel->statsPanel()->days(), 365);

    kit::click(kit::byKey(host.get(), "webshop-sav-scope-0"));
    ASSERT_TRUE(kit::waitUntil([panel] { return listed(panel); }));
    EXPECT_FALSE(panel->statsPanel());
    EXPECT_TRUE(panel->addButton()->isVisible());
    // Going back to the active list sends a third request. The first answer is not kept and shown
    // again.
    EXPECT_EQ(scopesAsked(), (QStringList{QStringLiteral("scope=active"), QStringLiteral("scope=closed"), QStringLiteral("scope=active")}));
    kit::click(kit::byKey(host.get(), "webshop-sav-scope-2"));
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/pilotage/sav/statistiques") == 3; }));
    // The 365 days chosen earlier belonged to the pane that was thrown away, so the new one starts
    // from 90 again.
    EXPECT_EQ(panel->statsPanel()->days(), 90);
    EXPECT_EQ(backend.requests("GET", "/w/pilotage/sav/statistiques")[2].query, QStringLiteral("days=90"));
    // Lets the last request finish, since TearDown checks that none is still running.
    ASSERT_TRUE(kit::waitUntil([panel] { return !panel->statsPanel()->loader()->isLoading(); }));
}

// The button depends on the panel's own shop when it has one, and otherwise on whether the shops
// that were read include one with after-sales on.
TEST_F(WebshopSavPanelTest, TheAddButtonOnlyWithAShopWhoseAfterSalesIsOn)
{
    // Shop 12 has a real true. Shop 15 has the text "true" and gets no button, although 12 and 16
    // in the same answer qualify. The last two rows have no chosen shop: one where the single shop
    // is switched off, one where the read fails.
    const struct {
        const char* overview;
        WebshopService::Shop shop;
        bool shown;
    } cases[] = {
        {kSavPanelShops, 12, true},
        {kSavPanelShops, 15, false},
        {R"({"data":[{"id":3,"sav_enabled":false}]})", std::nullopt, false},
        {nullptr, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overview ? c.overview : "failure");
        // A null overview marks the failing row, answered with status 500. The wait below still
        // expects shopsRead(), so a failed read must count as finished too.
        if (c.overview)
            backend.on("GET", "/w/pilotage/overview", 200, c.overview);
        else
            backend.on("GET", "/w/pilotage/overview", 500, R"({"message":"Panne."})");
        // The button starts to matter once the shops are read, so the visibility check has to
        // follow the wait.
        auto* panel = show(c.shop);
        ASSERT_TRUE(kit::waitUntil([panel] { return listed(panel) && panel->shopsRead(); }));
        EXPECT_EQ(panel->addButton()->isVisible(), c.shown);
        // The list loads all the same, for the panel's shop.
        EXPECT_EQ(backend.requests("GET", "/w/pilotage/sav").last().queryValue("integration_id"),
                  c.shop ? QString::number(*c.shop) : QString());
        // A failure says nothing.
        EXPECT_FALSE(kit::byText(host.get(), QStringLiteral("Panne.")));
        // The panel goes before the next row changes the overview answer, so two panels are never
        // alive across rows.
        host.reset();
    }
}

// Checks how a list card words a case, including incomplete and odd ones, without building a
// widget.
TEST(WebshopSavCaseCards, TitleDetailAndIcon)
{
    // The first title uses order_number although external_reference is there too; the second falls
    // back to the reference. The separator stays when the customer name is missing, giving "EXT-2
    // · ". Details join reason, status, resolution and the issues that are not cancelled: "Tasse"
    // wins over its note, "Carton" is a note standing in for a missing product name, and the stray
    // 5 is skipped. An unknown status such as "lost" appears as it is, whereas the unknown
    // resolution "gift" adds nothing.
    const struct {
        const char* savCase;
        const char* title;
        const char* detail;
        const char* icon;
    } cases[] = {
        {R"({"id":1,"origin":"delivery","reason_label":"Colis abîmé","status":"submitted","resolution":"voucher",
            "order":{"order_number":"CMD-1","external_reference":"EXT","customer_name":"Anne"},
            "issues":[{"status":"open","product_name":"Tasse","note":"fêlée"},{"status":"cancelled","product_name":"Bol"},{"status":"open","note":"Carton"},5]})",
         "CMD-1 · Anne", "Colis abîmé · Réclamation à examiner · Bon d’achat · Tasse · Carton", "local_shipping"},
        {R"({"id":2,"origin":"preparation","status":"resolved","resolution":"gift","order":{"external_reference":"EXT-2"},
            "issues":[{"status":"cancelled","product_name":"Bol"}]})",
         "EXT-2 · ", "Réglé", "qr_code_scanner"},
        {R"({"id":3,"status":"open","resolution":null,"order":null,"issues":null})", " · ", "Décision à prendre", "qr_code_scanner"},
        {R"({"id":4,"origin":"withdrawal","status":"lost","resolution":"none","order":{"order_number":"CMD-4","external_reference":"EXT"}})",
         "CMD-4 · ", "lost · Sans suite", "qr_code_scanner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savCase);
        const Json savCase = Json::parse(c.savCase);
        EXPECT_EQ(WebshopSavCaseCard::titleOf(savCase), QString::fromUtf8(c.title));
        EXPECT_EQ(WebshopSavCaseCard::detailOf(savCase), QString::fromUtf8(c.detail));
        EXPECT_EQ(WebshopSavCaseCard::iconOf(savCase), QString::fromUtf8(c.icon));
    }
}

// Opening a case leaves the list alone; closing its page loads the same pane again.
TEST_F(WebshopSavPanelTest, ACaseOpensAndTheListReloadsWhenItCloses)
{
    backend.on("GET", "/w/pilotage/overview", 200, R"({"data":[]})");
    // The list also holds a bare text instead of an object, which must not stop case 56 from
    // getting its card.
    backend.on("GET", "/w/pilotage/sav", 200, R"({"data":[{"id":56,"status":"open","origin":"delivery","order":{"order_number":"CMD-8"}},"x"]})");
    backend.on("GET", "/w/pilotage/sav/56", 200, R"({"data":{"id":56,"status":"open","origin":"delivery"}})");
    auto* panel = show(std::nullopt);
    ASSERT_TRUE(kit::waitUntil([panel] { return listed(panel) && panel->shopsRead(); }));
    EXPECT_FALSE(panel->addButton()->isVisible());
    auto* card = kit::byKey<WebshopSavCaseCard>(host.get(), "webshop-sav-case-56", true);
    ASSERT_TRUE(card);
    EXPECT_EQ(kit::byKey<QLabel>(card, "webshop-sav-case-title")->text(), QStringLiteral("CMD-8 · "));
    // Kept to show at the end that the reload happened inside this pane and did not replace it.
    const QString key = panel->listKey();
    kit::click(card);
    QWidget* opened = nullptr;
    // The page appears some time after the click, so the lookup is repeated and the pointer is set
    // from inside the condition.
    ASSERT_TRUE(kit::waitUntil([&opened] { return (opened = savPanelTopLevel("webshop-sav-case-page")) != nullptr; }));
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/pilotage/sav/56") == 1; }));
    // Still one list request while the page is open, so the second one below can be put down to
    // the closing.
    EXPECT_EQ(backend.count("GET", "/w/pilotage/sav"), 1);
    closePageWithResult(opened);
    // The same pane loads again.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/pilotage/sav") == 2; }));
    ASSERT_TRUE(kit::waitUntil([panel] { return listed(panel); }));
    // An unchanged key here contrasts with a manual case, where the list gets a new key.
    EXPECT_EQ(panel->listKey(), key);
}

// Creating a case by hand replaces the list as soon as the form returns an id, and once more when
// the page of the new case closes. A form that returns no id changes nothing.
TEST_F(WebshopSavPanelTest, AManualCaseReloadsTheListBeforeAndAfterItsPage)
{
    backend.on("GET", "/w/pilotage/overview", 200, R"({"data":[{"id":12,"name":"Boutique Nord","sav_enabled":true}]})");
    backend.on("GET", "/w/pilotage/sav/77", 200, R"({"data":{"id":77,"status":"open","origin":"delivery"}})");
    auto* panel = show(std::nullopt);
    ASSERT_TRUE(kit::waitUntil([panel] { return listed(panel) && panel->addButton()->isVisible(); }));

    // Dismissed, then closed without an id: nothing reloads.
    for (const bool withoutId : {false, true}) {
        // The first round closes the form without a result, the second with a result whose id is
        // null. Both must leave the key and the request count as they were.
        const QString key = panel->listKey();
        kit::click(panel->addButton());
        WebshopManualCaseForm* form = nullptr;
        // Unlike the case page, the form sits inside the host window and is found as its
        // descendant.
        ASSERT_TRUE(kit::waitUntil([&] { return (form = host->findChild<WebshopManualCaseForm*>()) != nullptr; }));
        if (withoutId)
            FocusRoute::of(form)->closeWith(Json::parse(R"({"id":null})"));
        else
            FocusRoute::of(form)->close();
        ASSERT_TRUE(kit::waitUntil([this] { return host->findChild<WebshopManualCaseForm*>() == nullptr; }));
        // An unwanted reload would come a little later, so pending events get time to run before
        // its absence is checked.
        kit::settle();
        EXPECT_EQ(panel->listKey(), key);
        EXPECT_EQ(backend.count("GET", "/w/pilotage/sav"), 1);
    }

    const QString key = panel->listKey();
    kit::click(panel->addButton());
    WebshopManualCaseForm* form = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (form = host->findChild<WebshopManualCaseForm*>()) != nullptr; }));
    // The id arrives as the text "77" and must still open case 77.
    FocusRoute::of(form)->closeWith(Json::parse(R"({"id":"77","status":"open"})"));
    QWidget* opened = nullptr;
    ASSERT_TRUE(kit::waitUntil([&opened] { return (opened = savPanelTopLevel("webshop-sav-case-page")) != nullptr; }));
    // The second list request comes while the case page is still open, so the new case is already
    // listed behind it.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/pilotage/sav") == 2; }));
    const QString during = panel->listKey();
    EXPECT_NE(during, key);
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/pilotage/sav/77") == 1; }));
    closePageWithResult(opened);
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/pilotage/sav") == 3; }));
    // Closing the page makes yet another pane, so the key differs from the one seen while the page
    // was open.
    EXPECT_NE(panel->listKey(), during);
    // Waits for the third load to end before teardown looks for running requests.
    ASSERT_TRUE(kit::waitUntil([panel] { return listed(panel); }));
}

// Covers number formatting and the fallback for each of the six key figures.
TEST(WebshopSavStats, CardsFromTheTotals)
{
    // Numbers given as text count as numbers: "3" reads as 3 and "1005" cents as 10,05 €. A null
    // amount becomes 0,00 €, while a null rate or delay becomes a dash. The missing "refused"
    // reads as 0. One decimal is kept, so 2.45 shows as 2,5 and 1.25 as 1,3.
    const Json data = Json::parse(R"({"totals":{"cases":12,"active":"3","sav_rate":2.45,"shipped_orders":490,"compensated_minor":123456,
      "refunded_minor":"1005","waiting_refund_minor":null,"resolution_rate":null,"resolved":8,"average_decision_days":1.25,
      "average_settlement_days":null}})");
    // Each card becomes one line, so a single comparison covers titles, values, details and their
    // order. The expected texts contain no-break spaces before the units and a narrow one between
    // thousands; ordinary spaces would not match.
    QStringList got;
    for (const WebshopSavStatsPanel::Card& card : WebshopSavStatsPanel::cardsOf(data))
        got << card.title + QStringLiteral(" | ") + card.value + QStringLiteral(" | ") + card.detail;
    EXPECT_EQ(got, (QStringList{
                       QStringLiteral("Dossiers SAV | 12 | 3 encore ouverts"),
                       QStringLiteral("Taux de SAV | 2,5\u00a0% | 12 sur 490 commandes expédiées"),
                       QStringLiteral("Montant compensé | 1\u202f234,56\u00a0€ | Dont 10,05\u00a0€ remboursés"),
                       QStringLiteral("Virements en attente | 0,00\u00a0€ | Coordonnées reçues"),
                       QStringLiteral("Taux de résolution | — | 8 réglés · 0 refusés"),
                       QStringLiteral("Délai moyen | 1,3\u00a0j | Décision, puis — pour régler"),
                   }));
    // No totals at all: zeros and dashes.
    const QList<WebshopSavStatsPanel::Card> empty = WebshopSavStatsPanel::cardsOf(Json::parse(R"({"totals":[1]})"));
    EXPECT_EQ(empty[0].value, QStringLiteral("0"));
    EXPECT_EQ(empty[1].detail, QStringLiteral("0 sur 0 commandes expédiées"));
    EXPECT_EQ(empty[2].value, QStringLiteral("0,00\u00a0€"));
}

// Covers the text beside a bar, its filled part and the value the trend bars are divided by.
TEST(WebshopSavStats, BarsAndTrendDivisor)
{
    // The parts are cases, share and amount: 4505 cents become 45,05 €. In the next line the share
    // is missing and shows a dash, not zero percent.
    EXPECT_EQ(WebshopSavBars::figuresOf(Json::parse(R"({"cases":4,"share":45.45,"compensated_minor":4505})")), QStringLiteral("4 · 45,5\u00a0% · 45,05\u00a0€"));
    EXPECT_EQ(WebshopSavBars::figuresOf(Json::parse(R"({"label":"Autre"})")), QStringLiteral("0 · — · 0,00\u00a0€"));
    {
        WebshopSavBars bars({Json::parse(R"({"label":"Autre","cases":1})"), Json::parse(R"({"label":"Casse","cases":2,"share":"62.5"})")});
        const QList<WebshopSavBar*> shown = bars.findChildren<WebshopSavBar*>();
        ASSERT_EQ(shown.size(), 2);
        // A missing share draws an empty bar. The text "62.5" is read as a number and divided by
        // 100, giving 0.625.
        EXPECT_EQ(shown[0]->fill(), 0.0);
        EXPECT_DOUBLE_EQ(shown[1]->fill(), 0.625);
        EXPECT_TRUE(kit::byText(&bars, QStringLiteral("2 · 62,5\u00a0% · 0,00\u00a0€"), false));
    }
    // An empty list shows a sentence in place of bars.
    WebshopSavBars none({});
    EXPECT_TRUE(kit::byText(&none, QStringLiteral("Aucune donnée sur la période."), false));

    const auto rows = [](const char* text) { return WebshopSavStatsPanel::_rows(Json::parse(text), "trend"); };
    // The divisor is the largest case count but at least 1, so a trend of zeros never divides by
    // zero. Rows without cases count as 0, and the 7 is no row at all.
    EXPECT_EQ(WebshopSavStatsPanel::trendDivisor(rows(R"({"trend":[{"cases":0},{"label":"x"},7]})")), 1);
    // The largest of 3, "8" and 2.9 is 8, so a count given as text takes part as well.
    EXPECT_EQ(WebshopSavStatsPanel::trendDivisor(rows(R"({"trend":[{"cases":3},{"cases":"8"},{"cases":2.9}]})")), 8);
    EXPECT_EQ(WebshopSavStatsPanel::trendDivisor(rows(R"({"trend":"no"})")), 1);
}

// Loads the statistics twice, first with full data and then with sparse data, and compares what is
// drawn.
TEST_F(WebshopSavPanelTest, TheStatisticsView)
{
    backend.on("GET", "/w/pilotage/overview", 200, R"({"data":[]})");
    // The 30-day answer has one shop, no reasons, no products and an all-zero trend. Other periods
    // get the full answer, so the period button alone decides which data the view shows.
    backend.on("GET", "/w/pilotage/sav/statistiques", [](const RecordedRequest& request) {
        if (request.queryValue("days") == QLatin1String("30"))
            return FakeResponse::json(200, R"({"data":{"by_reason":[],"trend":[{"label":"déc.","cases":0},{"label":"nov."}],
              "by_shop":[{"name":"Nord","cases":2,"compensated_minor":500}]}})");
        return FakeResponse::json(200, R"({"data":{"totals":{"cases":3},"by_reason":[{"label":"Casse","cases":3,"share":100,"compensated_minor":1005}],
          "trend":[{"label":"nov.","cases":1,"compensated_minor":500},{"label":"déc.","cases":4,"compensated_minor":505}],
          "top_products":[{"name":"Tasse","quantity":2,"cases":1}],
          "by_shop":[{"name":"Nord","cases":2,"compensated_minor":500},{"name":"Sud","cases":1,"compensated_minor":505}]}})");
    });
    auto* panel = show(std::nullopt, 760);
    kit::click(kit::byKey(host.get(), "webshop-sav-scope-2"));
    ASSERT_TRUE(kit::waitUntil([panel] { return panel->statsPanel() && panel->statsPanel()->loader()->content(); }));
    auto* grid = kit::byKey<WebshopSavStatGrid>(host.get(), "webshop-sav-stat-grid");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->findChildren<WebshopSavStatCard*>().size(), 6);
    // The columns follow the width the list gives the cards.
    for (const auto& [width, columns] : {std::pair{719, 2}, std::pair{720, 3}, std::pair{1200, 3}, std::pair{400, 2}}) {
        grid->resize(width, grid->height());
        EXPECT_EQ(grid->columns(), columns) << width;
    }
    EXPECT_TRUE(kit::byKey(host.get(), "webshop-sav-by-shop", true));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("2 u · 1 dossier(s)")));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("1 dossier(s) · 5,05\u00a0€")));
    QList<WebshopSavBar*> bars;
    // Other sections use the same bar class, so the object name picks out those of the trend.
    for (WebshopSavBar* bar : host->findChildren<WebshopSavBar*>(QStringLiteral("webshop-sav-trend-bar")))
        bars << bar;
    ASSERT_EQ(bars.size(), 2);
    // The divisor is 4, the larger count: 1 / 4 = 0.25 and 4 / 4 = 1.
    EXPECT_DOUBLE_EQ(bars[0]->fill(), 0.25);
    EXPECT_DOUBLE_EQ(bars[1]->fill(), 1.0);
    EXPECT_FALSE(kit::byText(host.get(), QStringLiteral("Aucun produit signalé sur la période.")));

    // One shop only hides the shares; an all-zero trend draws empty bars.
    kit::click(kit::byKey(host.get(), "webshop-sav-period-30"));
    // The product sentence was absent with the first answer, so finding it proves that the 30-day
    // content is on screen and not just that its request was sent.
    ASSERT_TRUE(kit::waitUntil([this, panel] {
        return backend.count("GET", "/w/pilotage/sav/statistiques") == 2 && panel->statsPanel()->loader()->content() &&
               kit::byText(host.get(), QStringLiteral("Aucun produit signalé sur la période."));
    }));
    EXPECT_FALSE(kit::byKey(host.get(), "webshop-sav-by-shop", true));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Aucune donnée sur la période.")));
    bars.clear();
    // Bars of the previous period may still exist below the host. Counting just those that would
    // show keeps them out.
    for (WebshopSavBar* bar : host->findChildren<WebshopSavBar*>(QStringLiteral("webshop-sav-trend-bar")))
        if (bar->isVisibleTo(host.get()))
            bars << bar;
    ASSERT_EQ(bars.size(), 2);
    // Both counts are zero, one of them because it is missing. With a divisor of 1 the fill is 0 /
    // 1 = 0.
    EXPECT_EQ(bars[0]->fill(), 0.0);
    EXPECT_EQ(bars[1]->fill(), 0.0);
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("0 · 0,00\u00a0€")));
}

// Narrow or wide, every key figure shows whole: its card is never cut and
// its texts fit, large amounts included.
TEST_F(WebshopSavPanelTest, TheKeyFiguresStayWholeAtNarrowWidths)
{
    backend.on("GET", "/w/pilotage/overview", 200, R"({"data":[]})");
    // The totals are long on purpose: 123456789 cents print as an amount above one million euros,
    // the hardest text to fit in a narrow card.
    backend.on("GET", "/w/pilotage/sav/statistiques", 200,
               R"({"data":{"totals":{"cases":1234,"shipped_orders":98765,"sav_rate":1.25,"compensated_minor":123456789,
                   "refunded_minor":98765432,"waiting_refund_minor":1234567,"resolution_rate":87.5,"resolved":1000,"refused":234,
                   "average_decision_days":2.5,"average_settlement_days":11},"by_reason":[],"trend":[]}})");
    auto* panel = show(std::nullopt, 900);
    kit::click(kit::byKey(host.get(), "webshop-sav-scope-2"));
    ASSERT_TRUE(kit::waitUntil([panel] { return panel->statsPanel() && panel->statsPanel()->loader()->content(); }));
    // One panel is resized through all the widths, so the cards must lay themselves out again each
    // time. The largest width comes first and each later step takes room away.
    for (const int width : {900, 720, 560, 440, 360}) {
        SCOPED_TRACE(width);
        host->resize(width, 1400);
        // EXPECT lets the remaining widths run after a failure, and the trace above tells which
        // width went wrong.
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(host.get(), {"webshop-sav-stat-grid"}, true));
    }
}
