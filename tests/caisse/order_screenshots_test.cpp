/*
 * Opens the order dialogs of the till over a full CaisseApp and saves a picture of each, once per
 * colour scheme. The four sheets go through the same steps: start the coroutine, wait for a text
 * or key, check the named parts, save the shot, close the route, then await the coroutine. Replies
 * are registered before the app exists and the clock is pinned, so two runs show the same data.
 */
#include "caisse/caisse_app.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/printing/print_service.h"
#include "caisse/features/sales/presentation/orders/counter_orders_sheet.h"
#include "caisse/features/sales/presentation/orders/store_orders_sheet.h"
#include "caisse/features/sales/presentation/orders/store_pickups_sheet.h"
#include "caisse_app_kit.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "support/screen_checks.h"


#include <gtest/gtest.h>

// The order dialogs of the till in both schemes, written as PNG files for a look by eye.
namespace {

class OrderScreenshots : public caisse_kit::CaisseScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // Applied before the test body builds the app, so its widgets are created under the
        // scheme.
        TiskrelTheme::apply(GetParam());
        // Pinned so that the dates in the replies keep their meaning: order q-1 is for this very
        // day, 10 March, and q-2 for the day before.
        Clock::setForTesting(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    }
    void TearDown() override
    {
        // Clock and theme are not members of the fixture; left as they are, they would reach the
        // tests that run after.
        Clock::setForTesting(std::nullopt);
        TiskrelTheme::apply(false);
    }
    // Ends each picture's file name, so the dark run does not overwrite the light one.
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
    bool showing(QWidget* root, const char* key)
    {
        return kit::waitUntil([&] { return kit::byKey<QWidget>(root, key, true) != nullptr; });
    }
    // The route is used without a check, so call this only once the dialog is known to be shown.
    void closeRoute(QWidget* root, const char* key) { FocusRoute::of(kit::byKey<QWidget>(root, key, true))->close(); }
};

} // namespace

TEST_P(OrderScreenshots, OrderDialogs)
{
    // o-1 has a client, an expired reservation and a deposit, with 45900 - 10000 = 35900 left; o-2
    // has none of these, so both forms of an order are in the picture.
    backend.on("GET", "/api/v1/terminal/orders", 200, R"({"data":[
        {"uuid":"o-1","order_number":"MC-0041","customer_name":"Luc Renard","total_minor":45900,"deposit_minor":10000,"balance_minor":35900,"reservation_expired":true},
        {"uuid":"o-2","order_number":"MC-0042","total_minor":12900,"balance_minor":12900}]})");
    backend.on("GET", "/api/v1/terminal/quick-orders/config", 200,
               R"({"data":{"quick_order":{"date_shortcuts":[{"date":"2026-03-20","label":"Fête du pain"}]}}})");
    // Quantities 2 and 1.5 give a whole and a fractional line, and q-2 has no lines at all, so an
    // order with an empty list is drawn too.
    backend.on("GET", "/api/v1/terminal/quick-orders/open", 200, R"({"data":[
        {"uuid":"q-1","order_number":"CMD-0107","customer_name":"Sophie Lenoir","for_date":"2026-03-10","note":"Emballage cadeau",
         "lines":[{"quantity":2,"description":"Planche chêne"},{"quantity":1.5,"description":"Tasseau"}]},
        {"uuid":"q-2","order_number":"CMD-0108","customer_name":"Paul Dubois","for_date":"2026-03-09","lines":[]}]})");
    backend.on("GET", "/api/v1/terminal/store-pickups", 200, R"({"data":[
        {"id":1,"order_number":"W-2201","customer_name":"Claire Fontaine","shop":"Boutique en ligne","this_store":true},
        {"id":2,"order_number":"W-2202","customer_name":"Hugo Lambert","shop":"Boutique en ligne","store_name":"Dépôt de Namur"}]})");
    CaisseApp app;
    app.resize(1200, 800);
    app.show();
    CaisseApi& api = app.providers()->api();
    CaisseConfig config;
    config.minimumDepositPercent = 20;

    // The dialog runs while the test goes on. Its task is kept in a local and awaited after
    // closeRoute(), so it has ended before app is destroyed.
    QCoro::Task<void> counter = openCounterOrdersSheet(
        &app, api, config, Json::parse(R"([{"product_uuid":"p","quantity":1.0}])"), std::nullopt, std::nullopt, 42000,
        QStringLiteral("id"), [] () -> QCoro::Task<void> { co_return; });
    // The order comes with the backend's reply; waiting for its text keeps the shot from showing a
    // list still empty.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "MC-0041 · Luc Renard") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"counter-orders-dialog", "counter-orders-form", "counter-orders-deposit", "counter-orders-method",
                                                 "counter-orders-reserve", "counter-order-pickup-o-1",
                                                 "counter-order-cancel-o-1", "counter-orders-close"}));
    EXPECT_TRUE(caisse_kit::saveShot(&app, "orders-counter-" + scheme()));
    closeRoute(&app, "counter-orders-dialog");
    kit::await(std::move(counter));

    CartFields fields;
    Product door;
    door.uuid = QStringLiteral("p");
    door.name = QStringLiteral("Porte intérieure chêne");
    door.unitHtMinor = 34711;
    door.unitTtcMinor = 42000;
    fields.lines = {CartLine(door, 1000)};
    QCoro::Task<bool> creation = openStoreOrderCreation(&app, api, config, Cart(QStringLiteral("c"), QStringLiteral("s"), fields),
                                                        app.providers()->printService(), QStringLiteral("Marie"), QStringLiteral("Atelier"),
                                                        QStringLiteral("st"));
    ASSERT_TRUE(showing(&app, "store-order-dialog"));
    auto* dialog = kit::byKey<StoreOrderDialog>(&app, "store-order-dialog", true);
    // Client and day are set straight on the dialog, so the shot shows a filled-in form without a
    // walk through the pickers.
    dialog->setClient(Json::parse(R"({"id":1,"display_name":"Sophie Lenoir","email":"sophie@exemple.be"})"));
    dialog->setDay(QDate(2026, 3, 14));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"store-order-dialog", "store-order-client", "store-order-date", "store-order-deposit",
                                                 "store-order-deposit-method", "store-order-note", "store-order-cancel", "store-order-save"}));
    EXPECT_TRUE(caisse_kit::saveShot(&app, "orders-store-order-" + scheme()));
    kit::click(kit::byKey<QWidget>(&app, "store-order-date", true));
    // The shortcut 2026-03-20 of the quick-orders config, shown as its label and then the day.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "Fête du pain · 20/03/2026") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"store-order-date-dialog", "order-date-scroll", "order-date-shortcut-2026-03-20", "order-date-other"}));
    EXPECT_TRUE(caisse_kit::saveShot(&app, "orders-store-order-day-" + scheme()));
    closeRoute(&app, "store-order-date-dialog");
    // The day dialog lies over the order dialog and has no task here to await, so the test waits
    // for it to go before closing the one below.
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey<QWidget>(&app, "store-order-date-dialog", true); }));
    closeRoute(&app, "store-order-dialog");
    kit::await(std::move(creation));

    QCoro::Task<std::optional<Json>> toPay = openStoreOrdersToPay(&app, api);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "CMD-0107 · Sophie Lenoir") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"store-orders-dialog", "store-orders-search", "store-order-q-1", "store-order-pay-q-1",
                                                 "store-order-q-2", "store-orders-close"}));
    EXPECT_TRUE(caisse_kit::saveShot(&app, "orders-to-pay-" + scheme()));
    closeRoute(&app, "store-orders-dialog");
    kit::await(std::move(toPay));

    QCoro::Task<void> pickups = openStorePickupsSheet(&app, api);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "W-2201 · Claire Fontaine") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"store-pickups-dialog", "store-pickups-search", "store-pickup-1", "store-pickup-deliver-1",
                                                 "store-pickup-2", "store-pickups-refresh", "store-pickups-close"}));
    EXPECT_TRUE(caisse_kit::saveShot(&app, "orders-pickups-" + scheme()));
    closeRoute(&app, "store-pickups-dialog");
    kit::await(std::move(pickups));
}

// Bool() gives false, then true. The names light and dark let a failing scheme be read from the
// test's name.
INSTANTIATE_TEST_SUITE_P(Schemes, OrderScreenshots, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
