/*
 * Tests the orders and stock check panels on their own, each placed in a bare host widget and fed
 * by a fake backend, without the page and its tabs. A panel hands its loading to a loader, so the
 * tests wait on that loader and then compare the exact query strings, request bodies and label
 * texts. The stock check tests follow a count from the text field through its reading to the
 * request body, including the texts that must be refused before anything is sent. The reading
 * itself is also tested alone, without any widget.
 */
#include "core/config/app_config.h"
#include "core/ui/snack_bar.h"
#include "webshop/webshop_loader.h"
#include "webshop/webshop_orders_panel.h"
#include "webshop/webshop_stock_checks_panel.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Keeps the panel under test inside "host", and the service that panels and tiles share. As in any
// GoogleTest fixture, each test gets its own set.
class WebshopPanelsTest : public ::testing::Test {
protected:
    // Both addresses lead to the same fake backend and differ by prefix: "/w" for the webshop and
    // "/g" for the messages that the order page reads.
    void SetUp() override { AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/w\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        // An opened order page is a window of its own, not a child of the host, so resetting the
        // host would leave it alive. It must go before the check that the requests have ended.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("webshop-order-page"))
                delete window;
        host.reset();
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    // Builds any panel that takes a service, an optional shop, an identity and a parent. The host
    // owns the panel, so the returned pointer is valid until the next call or TearDown. A shop of
    // std::nullopt means every shop.
    template <typename Panel>
    Panel* show(WebshopService::Shop shop)
    {
        host = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(host.get());
        auto* panel = new Panel(service, shop, QStringLiteral("pane"), host.get());
        column->addWidget(panel);
        host->resize(900, 700);
        host->show();
        return panel;
    }
    // Needs content as well as an idle loader: a load that failed is idle too, but does not count
    // as loaded.
    static bool loaded(WebshopLoader* loader) { return loader && !loader->isLoading() && loader->content(); }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::shared_ptr<WebshopService> service = std::make_shared<WebshopService>();
    std::unique_ptr<QWidget> host;
};

} // namespace

// Separates what the user has entered from what is asked for: entering a text or picking a status
// sends nothing, and only the filter button or a refresh does.
TEST_F(WebshopPanelsTest, OrdersLoadWithTheFiltersOfFiltrerOnly)
{
    backend.on("GET", "/w/pilotage/orders", 200, R"({"data":[]})");
    auto* panel = show<WebshopOrdersPanel>(std::nullopt);
    ASSERT_TRUE(kit::waitUntil([panel] { return loaded(panel->loader()); }));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Aucune commande pour ces filtres.")));
    ASSERT_EQ(backend.requests().size(), 1);
    // With no shop, status or search the parameters are left out entirely instead of being sent
    // empty.
    EXPECT_EQ(backend.requests()[0].query, QStringLiteral("page=1"));

    // Typing and Enter load nothing.
    auto* search = kit::byKey<QLineEdit>(host.get(), "webshop-orders-search");
    // The spaces around the name are deliberate: the query expected below is "q=Dupont", so the
    // text is trimmed before it is sent.
    kit::typeText(search, QStringLiteral("  Dupont  "));
    QTest::keyClick(search, Qt::Key_Return);
    kit::settle();
    EXPECT_EQ(backend.requests().size(), 1);
    // A pull-down (F5) after typing loads with the typed text.
    panel->loader()->refreshAction()->trigger();
    ASSERT_TRUE(kit::waitUntil([this] { return backend.requests().size() == 2; }));
    EXPECT_EQ(backend.requests()[1].query, QStringLiteral("q=Dupont&page=1"));

    // "Avec SAV" then "Filtrer": a new pane with "status" = "sav".
    ASSERT_TRUE(kit::waitUntil([panel] { return loaded(panel->loader()); }));
    // The filter button replaces the loader, and a QPointer can still be compared after the old
    // one is deleted. It also means that the loader must be read from the panel again, not kept in
    // a variable.
    QPointer<WebshopLoader> before = panel->loader();
    auto* status = kit::byKey<QComboBox>(host.get(), "webshop-orders-status");
    // The test picks entries by position, 0 for "Toutes" and 6 for the after-sales one, so the
    // number of entries is pinned first.
    ASSERT_EQ(status->count(), 7);
    EXPECT_EQ(status->itemText(0), QStringLiteral("Toutes"));
    status->setCurrentIndex(6);
    // setCurrentIndex does not emit activated(), which Qt keeps for a choice made by the user, so
    // the test emits it to act as a real choice.
    emit status->activated(6);
    kit::settle();
    EXPECT_EQ(backend.requests().size(), 2);
    kit::click(kit::byKey(host.get(), "webshop-orders-filter"));
    ASSERT_TRUE(kit::waitUntil([this] { return backend.requests().size() == 3; }));
    EXPECT_EQ(backend.requests()[2].query, QStringLiteral("status=sav&q=Dupont&page=1"));
    EXPECT_NE(panel->loader(), before.data());
    // "Toutes" again: no "status".
    status->setCurrentIndex(0);
    emit status->activated(0);
    search->clear();
    kit::click(kit::byKey(host.get(), "webshop-orders-filter"));
    ASSERT_TRUE(kit::waitUntil([this] { return backend.requests().size() == 4; }));
    EXPECT_EQ(backend.requests()[3].query, QStringLiteral("page=1"));
    ASSERT_TRUE(kit::waitUntil([panel] { return loaded(panel->loader()); }));
}

// The first answer is a refusal and the second a success, so the retry button has something to
// recover to. The text shown comes from the "errors" object of the 422 answer.
TEST_F(WebshopPanelsTest, OrdersOfAShopAndAFailure)
{
    backend.onSequence("GET", "/w/pilotage/orders",
                       {FakeResponse::json(422, R"({"errors":{"q":["Recherche trop courte."]}})"), FakeResponse::json(200, R"({"data":[]})")});
    auto* panel = show<WebshopOrdersPanel>(12);
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byKey(host.get(), "webshop-loader-error", true); }));
    EXPECT_EQ(backend.requests()[0].query, QStringLiteral("integration_id=12&page=1"));
    EXPECT_EQ(kit::byKey<QLabel>(host.get(), "webshop-loader-message")->text(), QStringLiteral("Recherche trop courte."));
    kit::click(kit::byKey(host.get(), "webshop-loader-retry"));
    ASSERT_TRUE(kit::waitUntil([this, panel] { return loaded(panel->loader()) && kit::byText(host.get(), QStringLiteral("Aucune commande pour ces filtres.")); }));
}

TEST_F(WebshopPanelsTest, OrderTiles)
{
    // In the first case 2 and "3" make 5 ordered, 1 picked and 1 unavailable make 2 handled, and
    // the stray 7 adds nothing: "2/5". A quantity of 1.5 is not whole and counts as 0. The label
    // is the order number, else the external reference, else "#" and the id, but an empty order
    // number is kept as it is. Half a cent rounds up, so 4.515 gives 4,52, and an amount that is
    // no number gives 0,00. An unknown after-sales status is shown as received.
    const struct {
        const char* order;
        const char* label;
        const char* amount;
        const char* muted;
    } cases[] = {
        {R"({"id":42,"total_paid":59.9,"lines":[{"quantity_ordered":2,"quantity_picked":1,"quantity_unavailable":1},{"quantity_ordered":"3"},7]})",
         "#42", "59,90\u00a0€", "2/5 article(s)"},
        {R"({"id":1,"order_number":"CMD-1","external_reference":"EXT","total_paid":"59.90","integration":{"name":"Boutique Nord"},"sav_status":"decided"})",
         "CMD-1", "59,90\u00a0€", "Boutique Nord · 0/0 article(s) · SAV : À régler"},
        {R"({"id":2,"order_number":null,"external_reference":"EXT-2","total_paid":4.515,"lines":[{"quantity_ordered":1.5,"quantity_picked":"1"}]})",
         "EXT-2", "4,52\u00a0€", "1/0 article(s)"},
        {R"({"id":3,"order_number":"","total_paid":"0.125","sav_status":"lost"})", "", "0,13\u00a0€", "0/0 article(s) · SAV : lost"},
        {R"({"id":4,"total_paid":"beaucoup","integration":{"name":null},"sav_status":null})", "#4", "0,00\u00a0€", "0/0 article(s)"},
        {R"({"id":5,"total_paid":1234.565})", "#5", "1\u202f234,57\u00a0€", "0/0 article(s)"},
        // Counts past a whole number are left out, never wrapped.
        {R"({"id":6,"total_paid":1,"lines":[{"quantity_ordered":9223372036854775807},{"quantity_ordered":1}]})", "#6", "1,00\u00a0€", ""},
        {R"({"id":7,"total_paid":1,"lines":[{"quantity_ordered":2,"quantity_picked":9223372036854775807,"quantity_unavailable":1}]})", "#7",
         "1,00\u00a0€", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        const Json order = Json::parse(c.order);
        WebshopOrderTile tile(order, service);
        // The expected texts hold characters of several bytes, such as the no-break spaces and the
        // euro sign, so they must be read as UTF-8; fromLatin1 would split them.
        EXPECT_EQ(kit::byKey<QLabel>(&tile, "webshop-order-label")->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(kit::byKey<QLabel>(&tile, "webshop-order-amount")->text(), QString::fromUtf8(c.amount));
        EXPECT_EQ(kit::byKey<QLabel>(&tile, "webshop-order-muted")->text(), QString::fromUtf8(c.muted));
    }
    // The customer name and the status label are checked apart from the table. A null name gives
    // the general word "Client" instead of a blank line.
    WebshopOrderTile named(Json::parse(R"({"id":6,"customer_name":"Anne Lenoir","status_internal":"blocked"})"), service);
    EXPECT_EQ(kit::byKey<QLabel>(&named, "webshop-order-customer")->text(), QStringLiteral("Anne Lenoir"));
    EXPECT_EQ(kit::byKey<QLabel>(&named, "webshop-order-status-label")->text(), QStringLiteral("Bloquée"));
    WebshopOrderTile nameless(Json::parse(R"({"id":7,"customer_name":null})"), service);
    EXPECT_EQ(kit::byKey<QLabel>(&nameless, "webshop-order-customer")->text(), QStringLiteral("Client"));
}

// Opening an order must leave the list behind it untouched: still loaded, and not asked for again
// once the order is closed.
TEST_F(WebshopPanelsTest, ATileOpensTheOrderAndTheListStays)
{
    backend.on("GET", "/w/pilotage/orders", 200, R"({"data":[{"id":42,"order_number":"CMD-42"}]})");
    // The opened page reads the order itself and its messages, so both need an answer here beside
    // the list.
    backend.on("GET", "/w/pilotage/orders/42", 200, R"({"data":{"id":42,"order_number":"CMD-42"}})");
    backend.on("GET", "/g/communication/messages", 200, R"({"data":[]})");
    auto* panel = show<WebshopOrdersPanel>(std::nullopt);
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byKey(host.get(), "webshop-order-42", true); }));
    kit::click(kit::byKey(host.get(), "webshop-order-42", true));
    QWidget* opened = nullptr;
    // The order page is searched for among the top-level windows, since it is not inside the host;
    // it counts only once visible.
    ASSERT_TRUE(kit::waitUntil([&opened] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("webshop-order-page") && window->isVisible())
                opened = window;
        return opened != nullptr;
    }));
    EXPECT_TRUE(kit::byText(opened, QStringLiteral("Commande webshop")));
    ASSERT_TRUE(kit::waitUntil([opened] { return kit::byKey(opened, "webshop-order-label", true); }));
    opened->close();
    kit::settle();
    // Still the single load from the start. The request for order 42 has a longer path and is not
    // part of this count.
    EXPECT_EQ(backend.count("GET", "/w/pilotage/orders"), 1);
    EXPECT_TRUE(loaded(panel->loader()));
}

// Covers a complete row and a sparse one, then the text shown when a refresh finds nothing left to
// check.
TEST_F(WebshopPanelsTest, StockCheckRows)
{
    // A null "quantity_found" means not counted and shows a dash, while 0 is a real count and
    // shows 0. The second row lacks a product name and an order, which gives "Produit" and a
    // subtitle ending in an empty last part. Its quantity given as the text "1" is still read.
    backend.on("GET", "/w/pilotage/stock-checks", 200, R"({"data":[
      {"id":5,"product_name":"Tasse bleue","quantity":2,"quantity_found":null,"order":{"order_number":"CMD-9"}},
      {"id":6,"quantity":"1","quantity_found":0}]})");
    auto* panel = show<WebshopStockChecksPanel>(3);
    ASSERT_TRUE(kit::waitUntil([panel] { return loaded(panel->loader()); }));
    EXPECT_EQ(backend.requests()[0].query, QStringLiteral("integration_id=3"));
    QWidget* first = kit::byKey(host.get(), "webshop-stock-5", true);
    QWidget* second = kit::byKey(host.get(), "webshop-stock-6", true);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(kit::byKey<QLabel>(first, "webshop-stock-title")->text(), QStringLiteral("Tasse bleue"));
    EXPECT_EQ(kit::byKey<QLabel>(first, "webshop-stock-subtitle")->text(), QStringLiteral("Manquant : 2 · trouvé en rayon : — · CMD-9"));
    EXPECT_EQ(kit::byKey<QLabel>(second, "webshop-stock-title")->text(), QStringLiteral("Produit"));
    EXPECT_EQ(kit::byKey<QLabel>(second, "webshop-stock-subtitle")->text(), QStringLiteral("Manquant : 1 · trouvé en rayon : 0 · "));
    EXPECT_TRUE(kit::byText(first, QStringLiteral("Vérifié")));

    // From here the same path answers with an empty list, which the refresh below picks up.
    backend.on("GET", "/w/pilotage/stock-checks", 200, R"({"data":[]})");
    panel->loader()->refreshAction()->trigger();
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byText(host.get(), QStringLiteral("Tous les stocks signalés ont été contrôlés.")); }));
}

// Goes through the dialog three ways: confirmed or abandoned, refused by the server, and refused
// before sending. One panel serves the whole test, so each part begins with the list loaded and no
// dialog open, except the last, which goes on in the dialog left open by the refusal.
TEST_F(WebshopPanelsTest, ConfirmingACheck)
{
    // Check 5 was never counted, so its field starts empty; check 6 was counted as 3, so its field
    // starts with "3".
    backend.on("GET", "/w/pilotage/stock-checks", 200,
               R"({"data":[{"id":5,"product_name":"Tasse bleue","quantity":2,"quantity_found":null},{"id":6,"product_name":"Bol","quantity":1,"quantity_found":3}]})");
    // The star stands for the check id, so one answer serves both checks; the id actually used is
    // verified from the recorded request.
    backend.on("POST", "/w/pilotage/stock-checks/*", 200, R"({"message":"Stock contrôlé."})");
    auto* panel = show<WebshopStockChecksPanel>(std::nullopt);
    ASSERT_TRUE(kit::waitUntil([panel] { return loaded(panel->loader()); }));

    // typed: what the field holds at "Valider" (set as a paste would); none: "Annuler"; escape: Escape.
    const struct {
        const char* name;
        const char* check;
        const char* prefilled;
        // std::nullopt leaves the field as the dialog filled it, whereas an empty text is really
        // set before confirming.
        std::optional<QString> typed;
        bool escape;
        QByteArray sent; // "" when nothing is sent
    } cases[] = {
        {"empty", "5", "", QString(), false, "{}"},
        {"four", "5", "", QStringLiteral("4"), false, R"({"quantity":4})"},
        {"spaced four", "5", "", QStringLiteral("  4 "), false, R"({"quantity":4})"},
        {"zero", "5", "", QStringLiteral("0"), false, R"({"quantity":0})"},
        {"prefilled", "6", "3", std::nullopt, false, R"({"quantity":3})"},
        {"cancel", "6", "3", std::nullopt, false, ""},
        {"escape", "5", "", std::nullopt, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the counts below concern this case alone: one POST and one new
        // read of the list, or nothing at all.
        backend.clearRequests();
        ASSERT_TRUE(kit::waitUntil([&] { return loaded(panel->loader()) && kit::byKey(host.get(), QStringLiteral("webshop-stock-verified-") + c.check, true); }));
        kit::click(kit::byKey(host.get(), QStringLiteral("webshop-stock-verified-") + c.check, true));
        ASSERT_TRUE(kit::waitUntil([this] { return kit::byKey(host.get(), "webshop-stock-quantity", true); }));
        auto* field = kit::byKey<QLineEdit>(host.get(), "webshop-stock-quantity", true);
        EXPECT_EQ(field->text(), QString::fromLatin1(c.prefilled));
        EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Stock réel de ") + (QByteArray(c.check) == "5" ? "Tasse bleue" : "Bol")));
        if (c.typed)
            field->setText(*c.typed);
        // Tested on the expected body, not on the typed text: confirming an empty field does send
        // a request, with the body "{}" and no quantity.
        const bool sends = !c.sent.isEmpty();
        if (c.escape)
            QTest::keyClick(field, Qt::Key_Escape);
        else
            kit::click(kit::byKey(host.get(), QString::fromLatin1(sends ? "webshop-stock-confirm" : "webshop-stock-cancel"), true));
        ASSERT_TRUE(kit::waitUntil([this] { return !kit::byKey(host.get(), "webshop-stock-quantity", true); }));
        if (sends) {
            // Sent, then the list is read again.
            ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/w/pilotage/stock-checks") == 1; }));
            const QList<RecordedRequest> posts = backend.requests("POST", QStringLiteral("/w/pilotage/stock-checks/") + c.check);
            ASSERT_EQ(posts.size(), 1);
            EXPECT_EQ(posts[0].body, c.sent);
        } else {
            // Waits a moment before checking that nothing was sent, since a request started late
            // would otherwise go unnoticed.
            kit::settle();
            EXPECT_TRUE(backend.requests().isEmpty());
        }
    }

    // A refusal: the dialog tells it and keeps the quantity, the check stays and nothing is read again.
    backend.on("POST", "/w/pilotage/stock-checks/*", 409, R"({"message":"Contrôle déjà fait."})");
    backend.clearRequests();
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(panel->loader()); }));
    // Remembered to show that the refusal leaves the very same list widget in place, not an equal
    // one built again.
    QPointer<QWidget> content = panel->loader()->content();
    kit::click(kit::byKey(host.get(), "webshop-stock-verified-5", true));
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byKey(host.get(), "webshop-stock-quantity", true); }));
    kit::byKey<QLineEdit>(host.get(), "webshop-stock-quantity", true)->setText(QStringLiteral("4"));
    kit::click(kit::byKey(host.get(), "webshop-stock-confirm", true));
    // The message is searched for inside the dialog and not in the whole host, which also proves
    // that the dialog is still open.
    ASSERT_TRUE(kit::waitUntil([this] {
        QWidget* dialog = kit::byKey(host.get(), "webshop-stock-dialog", true);
        return dialog && kit::byText(dialog, QStringLiteral("Contrôle déjà fait."));
    }));
    EXPECT_EQ(kit::byKey<QLineEdit>(host.get(), "webshop-stock-quantity", true)->text(), QStringLiteral("4"));
    kit::settle();
    EXPECT_EQ(backend.count("GET", "/w/pilotage/stock-checks"), 0);
    EXPECT_EQ(panel->loader()->content(), content.data());
    EXPECT_TRUE(kit::byKey(host.get(), "webshop-stock-5", true));

    // A decimal, letters (as a paste gives them) or twenty digits are refused
    // in the dialog, as typed, never sent as "nothing counted".
    const int posts = backend.count("POST", "/w/pilotage/stock-checks/5");
    // Typed key by key, as a user types: no key is dropped on the way, so
    // "1e3" is never sent as 13 nor "-5" as 5.
    for (const auto& [typed, refusal] : QList<std::pair<QString, QString>>{{"2.5", "Stock réel : nombre entier attendu."},
                                                                            {"abc", "Stock réel : nombre attendu."},
                                                                            {"1e3", "Stock réel : nombre attendu."},
                                                                            {"-5", "Stock réel : nombre positif attendu."},
                                                                            {"0,004", "Stock réel : nombre entier attendu."},
                                                                            {"12345678901234567890", "Stock réel : nombre attendu."}}) {
        // The dialog stays open from one text to the next. Note that "0,004" is refused as a
        // decimal: the comma is a decimal mark, not a separator of thousands that would turn it
        // into 4.
        SCOPED_TRACE(typed.toStdString());
        // "Valider" is offered again after each refusal, even one told at once.
        ASSERT_TRUE(kit::waitUntil([this] { return kit::byKey(host.get(), "webshop-stock-confirm", true)->isEnabled(); }));
        auto* quantity = kit::byKey<QLineEdit>(host.get(), "webshop-stock-quantity", true);
        // Removes the text refused before, which the dialog keeps; otherwise the new keys would be
        // added to it.
        quantity->clear();
        QTest::keyClicks(quantity, typed);
        kit::click(kit::byKey(host.get(), "webshop-stock-confirm", true));
        // A plain copy, because before C++20 a lambda cannot portably capture a structured binding
        // such as "refusal".
        const QString told = refusal;
        ASSERT_TRUE(kit::waitUntil([&] {
            QWidget* dialog = kit::byKey(host.get(), "webshop-stock-dialog", true);
            return dialog && kit::byText(dialog, told);
        }));
        // The refused text must remain exactly as typed, so the user can correct it instead of
        // starting again.
        EXPECT_EQ(kit::byKey<QLineEdit>(host.get(), "webshop-stock-quantity", true)->text(), typed);
    }
    // Compared with the count taken before the loop: none of the six texts may have led to a
    // request.
    EXPECT_EQ(backend.count("POST", "/w/pilotage/stock-checks/5"), posts);
}

// Calls the static reading directly, which allows many more texts than the dialog test and pins
// the limits.
TEST(WebshopStockQuantity, ReadFromTheField)
{
    // Empty sends no count; a typo is refused, never sent as "nothing counted".
    const struct {
        const char* text;
        // Empty both for a blank field and for a refused text; only the refusal tells the two
        // apart, so the caller must look at it before sending.
        std::optional<qint64> quantity;
        QString refusal;
    } cases[] = {
        {"", std::nullopt, {}},
        {"  ", std::nullopt, {}},
        {"4", 4, {}},
        {" 4 ", 4, {}},
        {"0", 0, {}},
        {"007", 7, {}},
        {"1 234", 1234, {}},
        {"999999999", 999999999, {}},
        {"2.5", std::nullopt, QStringLiteral("Stock réel : nombre entier attendu.")},
        {"2,5", std::nullopt, QStringLiteral("Stock réel : nombre entier attendu.")},
        {"abc", std::nullopt, QStringLiteral("Stock réel : nombre attendu.")},
        {"1e3", std::nullopt, QStringLiteral("Stock réel : nombre attendu.")},
        {"-3", std::nullopt, QStringLiteral("Stock réel : nombre positif attendu.")},
        {"1000000000", std::nullopt, QStringLiteral("Stock réel : au plus 999999999.")},
        {"1234567890", std::nullopt, QStringLiteral("Stock réel : au plus 999999999.")},
        // Past 19 digits: no number anyone means, refused all the same.
        {"12345678901234567890", std::nullopt, QStringLiteral("Stock réel : nombre attendu.")},
    };
    // Both halves of the reading are compared each time. "1 234" drops its inner space and gives
    // 1234, and "007" gives 7. 999999999 is the largest count accepted: 1000000000, one more, is
    // told the limit, while a text of twenty digits is refused as not being a number.
    for (const auto& c : cases) {
        const typed::Reading reading = WebshopStockChecksPanel::quantityOf(QString::fromLatin1(c.text));
        EXPECT_EQ(reading.whole(), c.quantity) << c.text;
        EXPECT_EQ(reading.refusal(), c.refusal) << c.text;
    }
}
