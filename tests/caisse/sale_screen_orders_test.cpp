/*
 * Checks how customer orders enter and leave the till's current sale, first on the plain rules
 * (counterOrderUuid, orderCart, orderBannerText), then through a sale screen shown in a window.
 * The fixture registers canned server answers, stores a catalog with its version and mounts the
 * router; a test adds its own answers and, where it needs a draft, calls seedCart before open,
 * because the screen picks its cart while it loads. After that menu and pressKey drive the
 * controls. Results are read in three places that must agree: the screen's cart, the carts in the
 * database and the requests the backend recorded.
 */
#include "caisse/caisse_app.h"
#include "caisse/core/caisse_router.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/features/sales/data/catalog_sync.h"
#include "caisse/features/sales/presentation/payment/payment_rules.h"
#include "caisse/features/sales/presentation/sale/sale_orders_rules.h"
#include "caisse/features/sales/presentation/sale/sale_screen.h"
#include "caisse/features/sales/presentation/orders/store_orders_sheet.h"
#include "caisse_app_kit.h"
#include "core/platform/platform_channels.h"
#include "core/ui/page_stack.h"
#include "support/request_kit.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The name is built from the uuid, so "kg" becomes "Produit kg". Leaving perKg out gives a product
// without a per-kilogram price, which is how the "pc" product below differs from "kg".
Product ordersProduct(const char* uuid, qint64 ht, qint64 ttc, std::optional<qint64> perKg = std::nullopt)
{
    Product product;
    product.uuid = QString::fromUtf8(uuid);
    product.name = QStringLiteral("Produit ") + product.uuid;
    product.unitHtMinor = ht;
    product.unitTtcMinor = ttc;
    product.pricePerKgMinor = perKg;
    return product;
}

} // namespace

// A version 5 UUID is a hash of its input, so the same scope and cart id must give the same order
// id on any run or machine. The fixed values pin the exact bytes that are hashed: changing how
// they are joined would give an existing cart a second identity.
TEST(SaleOrdersRules, CounterIdsAreVersion5UrlUuids)
{
    EXPECT_EQ(counterOrderUuid(R"(["live","b","st-1","till-1"])", "cart-1"), "6fec3ba6-8ee0-5c43-84a3-951633ab2c10");
    // A letter outside ASCII pins the encoding as well: é is two bytes in UTF-8 and one in
    // Latin-1, and the two would hash to different ids.
    EXPECT_EQ(counterOrderUuid(QString::fromUtf8("é"), "c"), "6f1f3c58-af80-5449-be50-e542766905a0");
}

// The six lines cover the shapes an order line can take here: weighed, by the piece, without a
// quantity, a weighable product ordered by the piece, and two products the local catalog does not
// know. The second half changes the header fields, and a badly typed quantity ends the test.
TEST(SaleOrdersRules, AnOrderBecomesACart)
{
    const QMap<QString, Product> local{{"kg", ordersProduct("kg", 500, 530, 1000)}, {"pc", ordersProduct("pc", 100, 121)}};
    const Json order = Json::parse(R"({"uuid":"o-1","order_number":"C-7","for_date":"2026-03-14",
        "customer":{"id":"c-9","name":null},"customer_name":"Anne","deposit_method":null,
        "lines":[{"product_uuid":"kg","estimated_weight_kg":0.35,"quantity":2},
                 {"product_uuid":"pc","quantity":2},
                 {"product_uuid":"pc"},
                 {"product_uuid":"kg","quantity":1},
                 {"product_uuid":42,"description":"Tarte du jour","estimated_weight_kg":1.0},
                 {"product_uuid":"gone"}]})");
    const Cart cart = orderCart(order, local, "scope");
    ASSERT_EQ(cart.lines().size(), 6);
    // Quantities are thousandths. A weight wins over the quantity beside it, so 0.35 kg with
    // quantity 2 gives 350; quantity 2 gives 2000; a line with neither counts as one, 1000.
    QList<qint64> millis;
    for (const CartLine& line : cart.lines())
        millis << line.quantityMillis();
    EXPECT_EQ(millis, (QList<qint64>{350, 2000, 1000, 1000, 1000, 1000}));
    // Weighed: the per-kilogram prices; by the piece: the unit prices.
    EXPECT_EQ(cart.lines()[0].product().unitHtMinor, 1000);
    // The product has a per-kilogram price before tax only, so the price with tax keeps the ratio
    // of the unit prices: 1000 × 530 / 500 = 1060. The line then costs 1060 × 350 / 1000 = 371.
    EXPECT_EQ(cart.lines()[0].product().unitTtcMinor, 1060);
    EXPECT_EQ(cart.lines()[0].ttcMinor(), 371);
    // The same product as the first line, ordered without a weight: it falls back to its unit
    // price although it has a per-kilogram one.
    EXPECT_EQ(cart.lines()[3].product().unitTtcMinor, 530);
    // A product absent from the local catalog still gets its line, at price zero, so the seller
    // sees that something was ordered. The numeric uuid 42 is turned into text, and the
    // description serves as the name.
    const Product& placeholder = cart.lines()[4].product();
    EXPECT_EQ(placeholder.uuid, "42");
    EXPECT_EQ(placeholder.name, "Tarte du jour");
    EXPECT_EQ(placeholder.unitTtcMinor, 0);
    EXPECT_EQ(placeholder.saleMode, "piece");
    // Without a description either, the line gets the generic name.
    EXPECT_EQ(cart.lines()[5].product().name, "Produit");
    EXPECT_EQ(cart.lines()[0].discountBasisPoints(), 0);

    EXPECT_EQ(cart.clientUuid(), "c-9");
    // The customer object has a null name here, so the order's own customer_name is used.
    EXPECT_EQ(cart.clientName(), "Anne");
    EXPECT_EQ(cart.orderUuid(), "o-1");
    EXPECT_EQ(cart.orderNumber(), "C-7");
    // An absent deposit reads as zero, and a null method as no method at all rather than as an
    // empty text.
    EXPECT_EQ(cart.depositMinor(), 0);
    EXPECT_FALSE(cart.depositMethod().has_value());
    EXPECT_EQ(cart.status(), "draft");
    EXPECT_EQ(cart.scope(), "scope");
    // Each conversion makes a cart with a new id, so taking the same order twice does not
    // overwrite the first cart.
    EXPECT_NE(orderCart(order, local, "scope").id(), cart.id());
    // 14 March 2026 is a Saturday; the weekday is worked out from for_date, as the order does not
    // carry it.
    EXPECT_EQ(orderBannerText(cart), "Commande C-7 · Anne · pour samedi 14 mars");

    Json other = order;
    // A date that cannot be read is tolerated: the banner below simply loses its "pour …" part.
    other["for_date"] = "bientôt";
    // customer_name still holds the earlier name, so this shows that the name inside the customer
    // object comes first when it has one.
    other["customer"] = {{"id", "c-1"}, {"name", "Marc"}};
    // Amounts are whole cents: the fraction is cut off, not rounded, so 500.7 gives 500 and not
    // 501.
    other["deposit_minor"] = 500.7;
    other["deposit_method"] = "card";
    const Cart second = orderCart(other, local, "scope");
    EXPECT_EQ(second.clientName(), "Marc");
    EXPECT_EQ(second.depositMinor(), 500);
    EXPECT_EQ(second.depositMethod(), "card");
    EXPECT_EQ(orderBannerText(second), "Commande C-7 · Marc");

    // A quantity sent as text is refused outright. Reading it as absent would silently turn an
    // order for two into an order for one.
    other["lines"] = Json::parse(R"([{"product_uuid":"pc","quantity":"2"}])");
    EXPECT_THROW(orderCart(other, local, "scope"), FormatException);
}

namespace {

// The store and till ids are those of the open shift the fixture answers with. The scope made from
// this context keys the stored catalog, the carts and the counter order ids.
const RegisterContext kOrdersTill{"boulangerie-dupont", "st-1", "Centre", "till-1", "Caisse 1", "Marie Dupont"};

// Prices before and after tax are equal, so no tax enters the amounts in these tests.
Json ordersCatalogProduct(const char* uuid, const char* name, qint64 ttc)
{
    return Json{{"uuid", uuid}, {"name", name}, {"unit_ht_minor", ttc}, {"unit_ttc_minor", ttc}};
}

// Opens the sale screen on a till with two products and an open shift. Seeding a cart and adding
// answers must come before open(), which already runs the loading; menu() and pressKey() wait for
// their control, so a test can chain them without pauses of its own.
class SaleScreenOrdersTest : public caisse_kit::CaisseScreenTest {
protected:
    SaleScreenOrdersTest()
    {
        // A known day, ahead of the order dates 12 and 14 March used below, so that the result
        // does not depend on the day the tests run.
        Clock::setForTesting(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
        CaisseApp::addRoutes(*providers);
        providers->api().setAccessToken(QStringLiteral("seller-token"));
        backend.on("GET", "/api/v1/terminal/shifts/current", 200,
                   R"({"data":{"id":"sh-1","store_uuid":"st-1","till_uuid":"till-1","opening_fund_minor":5000}})");
        backend.on("GET", "/api/v1/terminal/config", 200, R"({"data":{}})");
        backend.on("GET", "/api/v1/terminal/catalog/snapshot", 304, "");
        backend.on("GET", "/api/v1/terminal/terminal-payments/unattached", 200, R"({"data":[]})");
        backend.on("POST", "/api/v1/terminal/sales/quote", 503, R"({"message":"non"})");
        kit::await(providers->database().replaceCatalog(
            kOrdersTill.scope(), {Product::fromJson(ordersCatalogProduct("p-1", "Baguette", 120)),
                                  Product::fromJson(ordersCatalogProduct("p-2", "Croissant", 150))}));
        // The version belongs with the catalog stored just above: the snapshot's 304 answer means
        // "unchanged", which suits only a till that already holds a version.
        kit::await(SecureStorage::write(CatalogSync::versionKey(kOrdersTill.scope()), QStringLiteral("v1")));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(providers->router().view());
        window.resize(1300, 800);
        window.show();
    }
    ~SaleScreenOrdersTest() override
    {
        // The test clock is shared by the whole process, so it is given back before anything else.
        // The pages then go first, the requests they started are waited for, and the providers
        // close last, because that work may still use the database.
        Clock::setForTesting(std::nullopt);
        providers->router().dispose();
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        kit::await(providers->dispose());
    }

    // Returns a value, so it has to use EXPECT: the ASSERT macros work only in functions returning
    // void. A page of another type casts to null, and the wait then fails instead of reading
    // through the null pointer.
    SaleScreen* open()
    {
        providers->router().go(QStringLiteral("/vente"), kOrdersTill);
        auto* screen = qobject_cast<SaleScreen*>(providers->router().view()->top());
        EXPECT_TRUE(kit::waitUntil([screen] { return screen && !screen->loading(); }));
        return screen;
    }
    // A draft of one baguette and two croissants, stored before the screen opens.
    Cart seedCart()
    {
        CartFields fields;
        fields.lines = {CartLine(Product::fromJson(ordersCatalogProduct("p-1", "Baguette", 120)), 1000),
                        CartLine(Product::fromJson(ordersCatalogProduct("p-2", "Croissant", 150)), 2000)};
        const Cart cart(QStringLiteral("seeded"), kOrdersTill.scope(), fields);
        kit::await(providers->database().saveCart(cart));
        // Moves on by a second so that whatever the screen saves next is dated after this draft.
        Clock::advanceForTesting(1s);
        return cart;
    }
    // Runs an entry of the sale's menu. The entry must be enabled, so calling this also checks
    // that the cart's state allows it. A failed ASSERT leaves this helper alone; the test that
    // called it goes on.
    void menu(SaleScreen* screen, const char* entry)
    {
        ASSERT_TRUE(kit::waitUntil([&] { return !screen->busy(); }));
        QWidget* opener = kit::waitForControl(&window, "caisse-sale-menu");
        ASSERT_NE(opener, nullptr);
        kit::click(opener);
        QMenu* actions = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (actions = kit::byKey<QMenu>(&window, "caisse-sale-actions")) != nullptr; }));
        QAction* action = actions->findChild<QAction*>(QStringLiteral("caisse-action-") + entry);
        ASSERT_NE(action, nullptr) << entry;
        ASSERT_TRUE(action->isEnabled()) << entry;
        // The action outlives the closing of its menu, so it can be triggered afterwards; the
        // dialog it opens then does not compete with an open popup.
        actions->close();
        Clock::advanceForTesting(1s);
        action->trigger();
    }
    // Shown and enabled, as its new self when drawn again.
    QWidget* waitKey(const QString& key) { return kit::waitForControl(&window, key); }
    void pressKey(const QString& key)
    {
        QWidget* found = waitKey(key);
        ASSERT_NE(found, nullptr) << key.toStdString();
        kit::click(found);
    }
    QList<Cart> storedCarts() { return kit::await(providers->database().carts(kOrdersTill.scope())); }

    // The window is built from the providers, so they are declared first; members are destroyed in
    // reverse order, which takes the window down before its share of them.
    std::shared_ptr<CaisseProviders> providers = makeProviders();
    CaisseProviderScope window{providers};
};

} // namespace

TEST_F(SaleScreenOrdersTest, AnOrderToPayFillsTheCartAndDetachingDropsIt)
{
    // The second line names a product the till does not have; it must arrive in the cart as a line
    // of its own, hence two lines below.
    backend.on("GET", "/api/v1/terminal/quick-orders/open", 200, R"({"data":[
        {"uuid":"o-1","order_number":"C-7","for_date":"2026-03-14","customer":{"id":"c-9","name":"Anne"},
         "deposit_minor":500,"deposit_method":"cash","lines":[{"product_uuid":"p-2","quantity":3},{"product_uuid":"x","description":"Tarte"}]}]})");
    SaleScreen* screen = open();
    ASSERT_TRUE(screen->cart()->lines().isEmpty());

    // An empty basket asks nothing.
    menu(screen, "storeOrders");
    pressKey("store-order-pay-o-1");
    ASSERT_TRUE(kit::waitUntil([&] { return screen->cart()->orderUuid().has_value(); }));
    // A copy, because the screen's cart is compared with it after later steps have had their
    // chance to change it.
    const Cart taken = *screen->cart();
    EXPECT_EQ(taken.lines().size(), 2);
    EXPECT_EQ(taken.lines()[0].product().name, "Croissant");
    EXPECT_EQ(taken.lines()[0].quantityMillis(), 3000);
    EXPECT_EQ(taken.depositMinor(), 500);
    ASSERT_NE(waitKey("caisse-order-banner-text"), nullptr);
    EXPECT_EQ(kit::byKey<QLabel>(&window, "caisse-order-banner-text", true)->text(),
              "Commande C-7 · Anne · pour samedi 14 mars");
    // Taking an order also saves it: a stored cart equal in every compared field must exist
    // already.
    const QList<Cart> stored = storedCarts();
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [&](const Cart& c) { return c == taken; }));

    // With lines, "Garder" keeps the cart.
    menu(screen, "storeOrders");
    pressKey("store-order-pay-o-1");
    ASSERT_NE(waitKey("order-ask-no"), nullptr);
    EXPECT_NE(kit::byText(&window, "Remplacer la vente en cours ?"), nullptr);
    pressKey("order-ask-no");
    ASSERT_TRUE(kit::waitUntil([&] {
        kit::dropDeleted();
        return !kit::byKey<QWidget>(&window, "order-ask-no", true) && !screen->busy();
    }));
    kit::deliverPosted(); // a replacement would start from a queued call: none comes
    EXPECT_EQ(screen->cart()->id(), taken.id());

    // Detaching removes what came with the order, namely its link, the deposit and the customer,
    // and leaves the lines, so the sale can go on as an ordinary one.
    pressKey("caisse-order-detach");
    ASSERT_TRUE(kit::waitUntil([&] { return !screen->busy() && !screen->cart()->orderUuid().has_value(); }));
    EXPECT_EQ(screen->cart()->depositMinor(), 0);
    EXPECT_FALSE(screen->cart()->clientUuid().has_value());
    EXPECT_EQ(screen->cart()->lines(), taken.lines());
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&window, "caisse-order-banner", true) == nullptr; }));
}

TEST_F(SaleScreenOrdersTest, AStoreOrderStartsANewCartAndTheOrderedOneIsNoLongerOpen)
{
    backend.on("GET", "/api/v1/terminal/quick-orders/config", 200, R"({"data":{"quick_order":{"ticket_copies":0}}})");
    backend.on("POST", "/api/v1/terminal/quick-orders", 201, R"({"data":{"uuid":"q-1","order_number":"C-8"}})");
    const Cart seeded = seedCart();
    SaleScreen* screen = open();
    ASSERT_EQ(screen->cart()->id(), seeded.id());
    menu(screen, "storeOrderNew");
    // The customer and the day are set on the dialog directly, which spares the test the customer
    // search and the calendar; saving still goes through the button.
    auto* dialog = qobject_cast<StoreOrderDialog*>(waitKey("store-order-dialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->setClient(Json::parse(R"({"id":"c-1","display_name":"Anne"})"));
    dialog->setDay(QDate(2026, 3, 12));
    pressKey("store-order-save");
    pressKey("store-order-done");
    ASSERT_TRUE(kit::waitUntil([&] { return screen->cart()->id() != seeded.id(); }));
    EXPECT_TRUE(screen->cart()->lines().isEmpty());
    const Json body = Json::parse(backend.requests("POST", "/api/v1/terminal/quick-orders").at(0).body.toStdString());
    EXPECT_EQ(body["store_uuid"], "st-1");
    EXPECT_EQ(body["seller_name"], "Marie Dupont");
    for (const Cart& cart : storedCarts())
        if (cart.id() == seeded.id())
            EXPECT_EQ(cart.status(), "ordered");

    // "Tickets en attente" no longer lists it.
    pressKey("caisse-sale-recall");
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(&window, "Aucun autre ticket en attente.") != nullptr; }));
}

TEST_F(SaleScreenOrdersTest, CounterOrdersCarryTheCartIdAndACreationClearsTheCart)
{
    backend.on("GET", "/api/v1/terminal/orders", 200, R"({"data":[]})");
    backend.on("POST", "/api/v1/terminal/orders", 201, R"({"data":{}})");
    const Cart seeded = seedCart();
    SaleScreen* screen = open();
    // Worked out from the seeded cart before the screen replaces it, as the id depends on the
    // cart's own id.
    const QString expected = counterOrderUuid(kOrdersTill.scope(), seeded.id());
    // The first round opens the counter orders and closes them without reserving, the second
    // reserves. The reservation must still find the seeded cart, which shows that looking alone
    // changes nothing.
    for (int opening = 0; opening < 2; ++opening) {
        menu(screen, "counterOrders");
        // Counted before the close: the reload is recognised by this number rising, since
        // loading() alone may still be false just after the click.
        const int loads = backend.count("GET", "/api/v1/terminal/config");
        pressKey(opening == 0 ? "counter-orders-close" : "counter-orders-reserve");
        if (opening == 1) {
            // Closing while the reservation is under way would leave the cart.
            ASSERT_TRUE(kit::waitUntil([&] { return screen->cart()->id() != seeded.id(); }));
            pressKey("counter-orders-close");
        }
        // Closing reloads the screen.
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/config") > loads && !screen->loading(); }));
    }
    const Json body = Json::parse(backend.requests("POST", "/api/v1/terminal/orders").at(0).body.toStdString());
    // The id comes from the scope and the cart, so sending the same cart again would name the same
    // order. The lines go out in units: 1000 thousandths become 1.0 and 2000 become 2.0.
    EXPECT_EQ(json::qstr(body["order_uuid"].get<std::string>()), expected);
    EXPECT_EQ(body["lines"].dump(), R"([{"product_uuid":"p-1","quantity":1.0},{"product_uuid":"p-2","quantity":2.0}])");
    EXPECT_EQ(body["deposit_minor"], 0);
    ASSERT_TRUE(kit::waitUntil([&] { return screen->cart()->id() != seeded.id(); }));
    EXPECT_TRUE(screen->cart()->lines().isEmpty());
    EXPECT_NE(counterOrderUuid(kOrdersTill.scope(), screen->cart()->id()), expected);
    for (const Cart& cart : storedCarts())
        if (cart.id() == seeded.id())
            EXPECT_EQ(cart.status(), "ordered");
}

TEST_F(SaleScreenOrdersTest, TheOrderEntriesFollowTheCart)
{
    backend.on("GET", "/api/v1/terminal/quick-orders/open", 200,
               R"({"data":[{"uuid":"o-1","order_number":"C-7","lines":[{"product_uuid":"p-1","quantity":1}]}]})");
    // Lists which of the four order entries are enabled, in the fixed order of the loop, so the
    // whole state compares as one list. The actions are read before the menu closes.
    const auto states = [&](SaleScreen* screen) {
        EXPECT_TRUE(kit::waitUntil([&] { return !screen->busy() && !screen->loading(); }));
        QWidget* opener = kit::waitForControl(&window, "caisse-sale-menu");
        EXPECT_NE(opener, nullptr);
        kit::click(opener);
        QMenu* actions = nullptr;
        EXPECT_TRUE(kit::waitUntil([&] { return (actions = kit::byKey<QMenu>(&window, "caisse-sale-actions")) != nullptr; }));
        QStringList enabled;
        for (const char* entry : {"storePickups", "storeOrderNew", "storeOrders", "counterOrders"})
            if (actions->findChild<QAction*>(QStringLiteral("caisse-action-") + entry)->isEnabled())
                enabled << entry;
        actions->close();
        return enabled;
    };
    SaleScreen* screen = open();
    // With an empty cart there is nothing to order for a date, so storeOrderNew is off while the
    // three entries that consult existing orders stay on.
    EXPECT_EQ(states(screen), (QStringList{"storePickups", "storeOrders", "counterOrders"}));
    menu(screen, "storeOrders");
    pressKey("store-order-pay-o-1");
    ASSERT_TRUE(kit::waitUntil([&] { return screen->cart()->orderUuid().has_value(); }));
    // A cart that carries an order cannot be ordered again.
    EXPECT_EQ(states(screen), (QStringList{"storePickups", "storeOrders", "counterOrders"}));
    pressKey("caisse-order-detach");
    ASSERT_TRUE(kit::waitUntil([&] { return !screen->busy() && !screen->cart()->orderUuid().has_value(); }));
    // Once detached, the lines remain and the order link is gone: the two conditions for a new
    // order are met.
    EXPECT_EQ(states(screen), (QStringList{"storePickups", "storeOrderNew", "storeOrders", "counterOrders"}));
}

// A cart whose payments are already taken (a gift card debited, cash) is
// never closed as an order: the store order is refused with its reason
// before anything is sent, and the counter orders offer no reservation of
// it. The payments stay with the cart, nothing is credited or recorded.
TEST_F(SaleScreenOrdersTest, ACartWithPaymentsTakenIsNeverClosedAsAnOrder)
{
    backend.on("GET", "/api/v1/terminal/orders", 200, R"({"data":[]})");
    const Cart seeded = seedCart();
    // 1250 on the card and 5 in cash make 1255, the "12,55 €" expected in the refusal. The two
    // methods also show that the amount told is the sum, not the first payment.
    const QList<PaymentFraction> taken{
        PaymentFraction{.method = "gift_card",
                        .amountMinor = 1250,
                        .giftCard = GiftCardPayment{"GC-25", "int-1", "pay-1", 1250}},
        PaymentFraction{.method = "cash", .amountMinor = 5}};
    // Stored before the screen opens, so it meets the payments as a restarted till would, from the
    // database.
    kit::await(providers->database().setCartPayments(seeded, keptFractions(taken)));
    SaleScreen* screen = open();
    ASSERT_EQ(screen->cart()->id(), seeded.id());
    const QString told = SaleScreen::kPaymentsKeptText.arg("12,55\u00A0€");
    for (const char* way : {"storeOrderNew", "counterOrders"}) {
        SCOPED_TRACE(way);
        menu(screen, way);
        ASSERT_TRUE(kit::waitUntil([&] { return screen->error() == told; }));
        if (QString::fromLatin1(way) == u"counterOrders") {
            ASSERT_NE(waitKey("counter-orders-close"), nullptr);
            EXPECT_EQ(kit::byKey<QWidget>(&window, "counter-orders-reserve", true), nullptr);
            pressKey("counter-orders-close");
            ASSERT_TRUE(kit::waitUntil([&] { return !screen->loading() && !screen->busy(); }));
        } else {
            // Lets calls already queued run first; a dialog opened from one of them would
            // otherwise appear just after the check that it is absent.
            kit::deliverPosted();
            EXPECT_EQ(kit::byKey<QWidget>(&window, "store-order-dialog", true), nullptr);
        }
    }
    // The recorded requests are read once all have ended, so a late one cannot escape the loop.
    ASSERT_TRUE(kit::requestsEnded());
    // Nothing recorded, nothing credited: only the price preview is asked.
    for (const RecordedRequest& sent : backend.requests())
        if (sent.method != "GET")
            EXPECT_EQ(sent.path, "/api/v1/terminal/sales/quote");
    EXPECT_EQ(screen->cart()->id(), seeded.id());
    // The payments make the round trip through the database, card details included, and must come
    // back equal to what was put in.
    EXPECT_EQ(keptFractionsFrom(kit::await(providers->database().cartPayments(seeded.scope(), seeded.id()))), taken);
    for (const Cart& cart : storedCarts())
        if (cart.id() == seeded.id())
            EXPECT_EQ(cart.status(), "draft");
}
