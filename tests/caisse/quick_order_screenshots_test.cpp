/*
 * Drives the order-taking window against canned HTTP answers and takes pictures at chosen stops.
 * The first test clicks its way from the seller to the products and then abandons the order; the
 * last one opens an existing order and carries it through to the done view. Between them, the
 * products step is laid out alone, without the app or any answers, to measure its tiles and basket
 * at two widths. Since answers and redraws arrive through the event loop, the tests wait for a
 * state or a control before acting on it.
 */
#include "caisse/features/enrollment/pin_pad.h"
#include "caisse/features/enrollment/seller_unlock_panel.h"
#include "caisse/features/sales/presentation/clients/client_dialogs.h"
#include "caisse/quick_order/order_date_picker.h"
#include "caisse/quick_order/quick_order_app.h"
#include "caisse/quick_order/quick_order_products_step.h"
#include "caisse/quick_order/quick_order_weight_dialog.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/json.h"
#include "caisse/features/sales/presentation/sale/sale_screen_rules.h"
#include "caisse_app_kit.h"
#include "support/screen_checks.h"
#include "core/ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// The steps of order-taking in both schemes, written as PNG files for a
// look by eye; the closed day of the date step cannot be picked.
namespace {

// The parameter is true for the dark scheme. The theme belongs to the whole application, so it is
// applied before a test builds its widgets and set back to light afterwards, or later tests would
// inherit the dark one.
class QuickOrderScreenshots : public caisse_kit::CaisseScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { TiskrelTheme::apply(GetParam()); }
    void TearDown() override { TiskrelTheme::apply(false); }
    // Ends the picture names, so the two runs don't overwrite each other.
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
};

// Days are counted from today, which keeps the closed day and the shortcut in the future whenever
// the test runs.
QString isoIn(int days) { return QDate::currentDate().addDays(days).toString(Qt::ISODate); }

} // namespace

TEST_P(QuickOrderScreenshots, StepsUpToTheDay)
{
    // Shortens the pause between typing and searching, so the wait for clients isn't spent on it.
    const ScopedTunable debounce(kClientSearchDebounce, 1ms);
    // The answers are registered before the app exists, so that its first requests already find
    // them.
    backend.on("GET", "/api/v1/terminal/users", 200, caisse_kit::sellersAnswer(3));
    backend.on("POST", "/api/v1/terminal/unlock", 200, caisse_kit::unlockAnswer());
    backend.on("POST", "/api/v1/terminal/lock", 200, R"({"data":null})");
    backend.on("GET", "/api/v1/terminal/quick-orders/stores", 200,
               R"({"data":[{"uuid":"a","name":"Boulangerie Centre","reseller":false},{"uuid":"b","name":"Épi de la Gare","reseller":true}]})");
    backend.on("GET", "/api/v1/terminal/quick-orders/config", 200,
               json::dump(Json{{"data",
                                {{"order_rules", {{"closed_days", Json::array({{{"date", json::str(isoIn(2))}, {"reason", "Inventaire"}}})}}},
                                 {"quick_order", {{"date_shortcuts", Json::array({{{"date", json::str(isoIn(5))}, {"label", "Fête"}}})}}}}}}));
    // The second client has neither email nor phone, so the picture also shows a row with just a
    // name.
    backend.on("GET", "/api/v1/terminal/clients/search", 200,
               R"({"data":[{"id":5,"display_name":"Paul Dubois","email":"paul@dubois.be","phone":"0475 98 76 54"},{"id":6,"display_name":"Duchesne SRL"}]})");
    QuickOrderApp app;
    app.resize(1000, 760);
    app.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, "caisse-seller-s-1", true) != nullptr; }));
    EXPECT_TRUE(caisse_kit::writeCaisseScreenshot(&app, "quick-order-seller-" + scheme()));
    kit::click(kit::byKey(&app, "caisse-seller-s-1", true));
    // The panel may not have its pad yet, hence the null test before asking whether it is visible.
    ASSERT_TRUE(kit::waitUntil([&] { return app.unlockPanel()->pinPad() && app.unlockPanel()->pinPad()->isVisible(); }));
    // Qt's digit keys have consecutive codes, so '4' becomes Qt::Key_0 + 4, Qt::Key_4. No
    // confirming key follows: the sixth digit is enough to unlock.
    for (const QChar digit : QStringLiteral("123456"))
        QTest::keyClick(app.unlockPanel()->pinPad(), Qt::Key(Qt::Key_0 + digit.digitValue()), Qt::NoModifier);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, "quick-order-store-b", true) != nullptr; }));
    EXPECT_TRUE(caisse_kit::writeCaisseScreenshot(&app, "quick-order-stores-" + scheme()));
    kit::click(kit::byKey(&app, "quick-order-store-b", true));
    ASSERT_TRUE(kit::waitUntil([&] { return app.state()._step == QuickOrderStep::customer; }));
    QWidget* search = kit::waitForControl(&app, "quick-order-client-search");
    ASSERT_NE(search, nullptr);
    kit::typeText(search, QStringLiteral("du"));
    // The keys count rows, not client ids: client-1 is the second row, and waiting for it means
    // that both are there for the picture. The row clicked below, client-0, is the client with id
    // 5.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, "quick-order-client-1", true) != nullptr; }));
    EXPECT_TRUE(caisse_kit::writeCaisseScreenshot(&app, "quick-order-customer-" + scheme()));
    kit::click(kit::byKey(&app, "quick-order-client-0", true));
    // The closed days come with the config answer, apart from the click that changes the step.
    // Waiting for the step alone could leave the day below still drawn as open.
    ASSERT_TRUE(kit::waitUntil([&] { return app.state()._step == QuickOrderStep::date && !app.state()._closedDays.isEmpty(); }));
    // The tiles drawn again with the closed days, shown.
    _DayButton* closed = nullptr;
    // Each try first drops the widgets already marked for deletion, so the key can't lead to a
    // tile of the previous drawing that dies before the click.
    ASSERT_TRUE(kit::waitUntil([&] {
        kit::dropDeleted();
        return (closed = kit::byKey<_DayButton>(&app, "order-date-day-" + isoIn(2), true)) != nullptr;
    }));
    EXPECT_EQ(closed->subtitle(), QStringLiteral("Fermé · Inventaire"));
    EXPECT_TRUE(caisse_kit::writeCaisseScreenshot(&app, "quick-order-date-" + scheme()));
    kit::click(closed);
    kit::deliverPosted(); // a choice would be handed on by a queued call: none comes
    EXPECT_EQ(app.state()._step, QuickOrderStep::date);
    EXPECT_EQ(app.state()._forDate, std::nullopt);
    // The same kind of click on an open day does move on, which shows that the closed tile refused
    // the choice and that clicks do reach the tiles.
    kit::click(kit::byKey(&app, "order-date-day-" + isoIn(1), true));
    ASSERT_TRUE(kit::waitUntil([&] { return app.state()._step == QuickOrderStep::products; }));
    EXPECT_EQ(app.state()._forDate->date(), QDate::currentDate().addDays(1));
    QWidget* cancel = kit::waitForControl(&app, "quick-order-cancel");
    ASSERT_NE(cancel, nullptr);
    kit::click(cancel);
    QWidget* confirm = nullptr;
    // The question may open in a window of its own, so it is searched for in all of them, and its
    // own window is what gets pictured.
    ASSERT_TRUE(kit::waitUntil([&] { return (confirm = caisse_kit::visibleInAnyWindow("quick-order-cancel-confirm")) != nullptr; }));
    EXPECT_TRUE(caisse_kit::writeCaisseScreenshot(confirm->window(), "quick-order-abandon-" + scheme()));
    kit::click(confirm);
    ASSERT_TRUE(kit::waitUntil([&] { return app.state()._step == QuickOrderStep::seller; }));
}

// Bool() gives false and true, so each TEST_P of this fixture runs twice, including those defined
// further down: GoogleTest pairs tests with their values only when it starts up.
INSTANTIATE_TEST_SUITE_P(Schemes, QuickOrderScreenshots, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

TEST_P(QuickOrderScreenshots, ProductsStepWideAndNarrowAndTheWeightDialog)
{
    const auto product = [](const char* uuid, const char* name, qint64 ttc, std::function<void(Product&)> shape = {}) {
        Product p;
        p.uuid = QString::fromLatin1(uuid);
        p.name = QString::fromUtf8(name);
        p.unitHtMinor = ttc;
        p.unitTtcMinor = ttc;
        if (shape)
            shape(p);
        return p;
    };
    const Product plateau = product("p-3", "Plateau apéritif", 2120, [](Product& p) {
        p.saleMode = "weight_or_persons";
        p.gramsPerPerson = 150;
        p.pricePerKgMinor = 2000;
        p.unitHtMinor = 2000;
        p.personsMin = 4;
    });
    const auto catalog = std::make_shared<const QList<Product>>(QList<Product>{
        product("p-1", "Éclair au café", 240), product("p-2", "Bûche de Noël", 2650), plateau, product("p-4", "Pain de campagne", 350)});
    // The step receives pointers to these two lists, so they are declared outside the loop and
    // outlive each host that uses them.
    QList<QuickOrderLine> lines{QuickOrderLine::added(catalog->at(0), true, 18.0),
                                QuickOrderLine::added(plateau, false, 8.0, QStringLiteral("persons"))};
    QList<QuickCustomLine> customLines{QuickCustomLine{QStringLiteral("Gâteau d’anniversaire"), 2500, 1}};
    for (const int width : {1100, 700}) {
        QWidget host;
        host.resize(width, 720);
        // Owned by the host, which deletes it at the end of each turn of the loop.
        auto* step = new _ProductsStep(&host);
        step->resize(width, 720);
        QuickOrderProductsInputs inputs;
        inputs.lines = &lines;
        inputs.customLines = &customLines;
        inputs.catalog = catalog;
        // Just one product is late, so tiles with and without the hint stand side by side in the
        // picture.
        inputs.lateReason = [](const Product& p) {
            return p.uuid == "p-2" ? std::optional<QString>(QStringLiteral("Pas avant le sam. 19 déc.")) : std::nullopt;
        };
        step->setInputs(inputs);
        host.show();
        step->show();
        EXPECT_TRUE(caisse_kit::writeCaisseScreenshot(&host, QStringLiteral("quick-order-products-%1-").arg(width) + scheme()));
        SCOPED_TRACE(width);
        const bool wide = width >= _ProductsStep::kWideWidth;
        // The layout expected follows the step's own threshold, not the widths of the loop. A wide
        // step shows the basket's lines, total and next button; a narrow one has a basket control
        // and its own next button.
        const QStringList keys = wide ? QStringList{"caisse-search", "caisse-product-grid", "quick-order-basket-lines", "quick-order-basket-total",
                                                    "quick-order-basket-next"}
                                      : QStringList{"caisse-search", "caisse-product-grid", "quick-order-basket", "quick-order-products-next"};
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&host, keys));
        // Every tile's price has its room beside the badge, four tiles a row.
        auto* grid = kit::byKey<QListView>(&host, "caisse-product-grid");
        ASSERT_NE(grid, nullptr);
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
        // The price is measured here in a font built to match the tiles. If they draw it in
        // another size or weight, these figures must change too, or the check proves nothing.
        QFont priceFont = grid->font();
        priceFont.setPixelSize(17);
        priceFont.setWeight(QFont::ExtraBold);
        for (int row = 0; row < catalog->size(); ++row) {
            // The fixed parts take 74 pixels in all: a tile 180 wide leaves 106 for the price.
            const QRect tile = grid->visualRect(grid->model()->index(row, 0));
            // Inside the tile: its margins, the text padding and the badge.
            const int room = tile.width() - 10 - 24 - 40;
            EXPECT_LE(QFontMetrics(priceFont).horizontalAdvance(saleAmount(catalog->at(row).unitTtcMinor)), room) << row;
            // Sharing the top of the first tile means that the row did not wrap.
            EXPECT_EQ(tile.top(), grid->visualRect(grid->model()->index(0, 0)).top()) << row;
            EXPECT_LE(tile.right(), grid->viewport()->width()) << row;
        }
        if (!wide)
            continue;
        // The basket's buttons show whole inside its lines: no line is wider than the basket.
        for (const char* key : {"quick-order-remove-custom-0", "quick-order-line-less-0", "quick-order-line-quantity-0", "quick-order-line-more-0",
                                "quick-order-line-less-1", "quick-order-line-quantity-1", "quick-order-line-more-1"}) {
            // A control cut off by the scroll area has a shown part smaller than its full
            // rectangle, so equality means that nothing is clipped. The custom line and the
            // product lines are numbered apart, each from 0.
            QWidget* control = kit::byKey(&host, QString::fromLatin1(key), true);
            ASSERT_NE(control, nullptr) << key;
            EXPECT_EQ(kit::shownPart(&host, control), kit::rectIn(&host, control)) << key;
        }
        // From here to the end of the loop body `lines` is the scroll area, hiding the list of
        // order lines of the same name.
        auto* lines = kit::byKey<QScrollArea>(&host, "quick-order-basket-lines");
        ASSERT_NE(lines, nullptr);
        EXPECT_FALSE(lines->horizontalScrollBar()->isVisible());
        EXPECT_LE(lines->widget()->width(), lines->viewport()->width());
        // The dialog is a coroutine that finishes only once it is closed, so it is started without
        // waiting for it. The test closes it through its route and then awaits the task, which
        // lets it end while the host, its parent, still exists.
        QCoro::Task<std::optional<_WeightChoice>> asking = showWeightSaleDialog(&host, plateau, QStringLiteral("persons"), 8.0);
        QWidget* dialog = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (dialog = caisse_kit::visibleInAnyWindow("quick-order-weight-dialog")) != nullptr; }));
        EXPECT_TRUE(caisse_kit::writeCaisseScreenshot(dialog->window(), "quick-order-weight-" + scheme()));
        FocusRoute::of(dialog)->close();
        kit::await(std::move(asking));
    }
}

TEST_P(QuickOrderScreenshots, TheReviewTheTicketPreviewAndTheDoneView)
{
    const auto product = [](const char* uuid, const char* name, qint64 ttc) {
        Product p;
        p.uuid = QString::fromLatin1(uuid);
        p.name = QString::fromUtf8(name);
        p.unitHtMinor = ttc;
        p.unitTtcMinor = ttc;
        return p.toJson();
    };
    backend.on("GET", "/api/v1/terminal/users", 200, caisse_kit::sellersAnswer(1));
    backend.on("POST", "/api/v1/terminal/unlock", 200, caisse_kit::unlockAnswer());
    backend.on("POST", "/api/v1/terminal/lock", 200, R"({"data":null})");
    backend.on("GET", "/api/v1/terminal/quick-orders/stores", 200, R"({"data":[{"uuid":"a","name":"Boulangerie Centre","reseller":false}]})");
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200,
               json::dump(Json{{"data", Json::array({product("p-1", "Éclair au café", 240), product("p-2", "Tarte au sucre", 1450)})},
                               {"version", "v1"}}));
    // The second delivery point has no address, and the discount limit of 10 is exactly what is
    // typed in later, so the picture shows a discount at its limit.
    backend.on("GET", "/api/v1/terminal/quick-orders/config", 200, json::dump(Json{{"data", {
        {"quick_order", {{"ticket_copies", 2}, {"delivery_points", Json::array({{{"label", "Salle paroissiale"}, {"address", "Rue de l’Église 4"}},
                                                                                  {{"label", "Gare"}}})}}},
        {"limits", {{"discount_max_percent", 10}}},
        {"payments", {{"methods", {"cash", "card"}}}},
        {"receipt_identity", {{"legal_name", "Boulangerie Dupont SRL"}, {"address", "Rue Haute 12\n1000 Bruxelles"}, {"vat_number", "BE0123456789"}}}}}}));
    backend.on("POST", "/api/v1/terminal/quick-orders", 200, json::dump(Json{{"data", {
        {"uuid", "u-1"}, {"order_number", "CMD-0109"}, {"store_name", "Boulangerie Centre"},
        {"daily_order", {{"message", "Ajoutée à la commande du jour du magasin."}}}}}}));
    backend.on("GET", "/api/v1/terminal/quick-orders/u-1/delivery", 200,
               R"({"data":{"channels":{"email":{"recipient":"paul@dubois.be"},"sms":{"recipient":"0475 98 76 54"}}}})");
    // The three lines cover three shapes: a catalog product, an assortment with a unit price and
    // components, and a free line with just a total. The last two have no product_uuid of their
    // own and become the two custom lines awaited below.
    const Json order{{"id", "1"},
                     {"metadata", {{"store_uuid", "a"}, {"customer_client_id", "5"}, {"customer_name", "Paul Dubois"}, {"customer_phone", "0475 98 76 54"}}},
                     {"customer_note", "Sans noix, bien cuit"},
                     {"lines", Json::array({{{"product_uuid", "p-1"}, {"quantity", 18}},
                                            {{"quantity", 1}, {"unit_price_minor", 1690}, {"description", "Assortiment du dimanche"},
                                             {"metadata", {{"components", Json::array({{{"product_uuid", "p-2"}, {"quantity", 1}},
                                                                                       {{"product_uuid", "p-1"}, {"quantity", 2}}})}}}},
                                            {{"quantity", 1}, {"total_minor", 2500}, {"description", "Gâteau d’anniversaire"}}})}};
    QuickOrderApp app(order, true);
    app.resize(1000, 760);
    app.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, "caisse-seller-s-1", true) != nullptr; }));
    kit::click(kit::byKey(&app, "caisse-seller-s-1", true));
    ASSERT_TRUE(kit::waitUntil([&] { return app.unlockPanel()->pinPad() && app.unlockPanel()->pinPad()->isVisible(); }));
    for (const QChar digit : QStringLiteral("123456"))
        QTest::keyClick(app.unlockPanel()->pinPad(), Qt::Key(Qt::Key_0 + digit.digitValue()), Qt::NoModifier);
    // The lines need the order and the delivery points need the config, so both are awaited before
    // anything is changed.
    ASSERT_TRUE(kit::waitUntil([&] { return app.state()._customLines.size() == 2 && app.state()._deliveryPoints.size() == 2; }));
    // The fields are set through the app's own methods, since the picture matters here and not the
    // clicks. The delivery point is chosen by its label, which must match one from the config, and
    // only after delivery is switched on.
    app._pickDay(QDate::currentDate().addDays(1));
    app._go(QuickOrderStep::note);
    app._switchDelivery(true);
    app._chooseDeliveryPoint(QStringLiteral("Salle paroissiale"));
    app._setDiscount(QStringLiteral("10"));
    app._setDeposit(QStringLiteral("5"));
    // The typed fields redraw nothing of their own.
    app._go(QuickOrderStep::note);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, "quick-order-deposit-method", true) != nullptr; }));
    EXPECT_TRUE(caisse_kit::writeCaisseScreenshot(&app, "quick-order-review-" + scheme()));
    kit::click(kit::byKey(&app, "quick-order-ticket-preview", true));
    QWidget* paper = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (paper = caisse_kit::visibleInAnyWindow("quick-order-ticket-paper")) != nullptr; }));
    EXPECT_TRUE(caisse_kit::writeCaisseScreenshot(paper->window(), "quick-order-ticket-preview-" + scheme()));
    FocusRoute::of(paper)->close();
    // The preview has to be gone before the order is sent, or it could still stand in front of the
    // submit button.
    ASSERT_TRUE(kit::waitUntil([&] { return caisse_kit::visibleInAnyWindow("quick-order-ticket-paper") == nullptr; }));
    QWidget* submit = kit::waitForControl(&app, "quick-order-submit");
    ASSERT_NE(submit, nullptr);
    kit::click(submit);
    // Reaching the done step isn't enough for the picture: the print status is set separately, and
    // the email button waits for the delivery answer, requested under the uuid u-1 that the
    // creation answer gave.
    ASSERT_TRUE(kit::waitUntil([&] { return app.state()._step == QuickOrderStep::done && app.state()._printStatus.has_value(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, "quick-order-send-email", true) != nullptr; }));
    EXPECT_TRUE(caisse_kit::writeCaisseScreenshot(&app, "quick-order-done-" + scheme()));
}
