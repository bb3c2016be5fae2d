/*
 * Drives the sale screen in a shown window and reads what reaches two local listeners, one for
 * receipts and one for labels. The fixture's constructor scripts the backend's answers, puts the
 * listeners' ports into the till configuration and places the router's view in the window. A test
 * then calls open(), which stores one product and goes to the sale page. Its result is null when
 * another page is on top, so it is checked before use.
 */
#include "caisse/caisse_app.h"
#include "caisse/core/caisse_router.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/features/printing/price_label_sheet.h"
#include "caisse/features/printing/printer_settings_sheet.h"
#include "caisse/features/sales/data/catalog_sync.h"
#include "caisse/features/sales/presentation/complete/sale_complete_screen.h"
#include "caisse/features/sales/presentation/sale/sale_screen.h"
#include "caisse_app_kit.h"
#include "core/platform/platform_channels.h"
#include "core/ui/page_stack.h"
#include "printer_listener.h"
#include "ticket_kit.h"
#include "support/request_kit.h"

#include <QListView>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// The till's printing as the sale screen reaches it: the printer dialog from
// the actions menu, the price label dialog from a product sheet, and the
// sale complete page on the till's router.
namespace {

const RegisterContext kPrintingTill{"boulangerie-dupont", "st-1", "Centre", "till-1", "Caisse 1", "Marie Dupont"};

class TillPrintingTest : public caisse_kit::CaisseScreenTest {
protected:
    TillPrintingTest()
    {
        CaisseApp::addRoutes(*providers);
        providers->api().setAccessToken(QStringLiteral("seller-token"));
        backend.on("GET", "/api/v1/terminal/shifts/current", 200, R"({"data":null})");
        // %1 takes the receipt listener's port and %2 the label listener's, so a job sent to the
        // wrong printer shows up in the wrong stream. The two copies are the number the label
        // dialog is expected to offer.
        backend.on("GET", "/api/v1/terminal/config", 200,
                   QStringLiteral(R"({"data":{"settings":{"display":{"sort_by_best_sellers":false},"printer":{"enabled":true,"host":"127.0.0.1","port":%1},)"
                                  R"("labels":{"enabled":true,"host":"127.0.0.1","port":%2,"copies":2}}}})")
                       .arg(receipts.port())
                       .arg(labels.port())
                       .toUtf8());
        // 304 means the catalogue has not changed and brings no body, so the product that open()
        // stores is what the grid shows.
        backend.on("GET", "/api/v1/terminal/catalog/snapshot", 304, "");
        backend.on("GET", "/api/v1/terminal/terminal-payments/unattached", 200, R"({"data":[]})");
        backend.on("GET", "/api/v1/terminal/tax-rules", 200, R"({"data":[]})");
        backend.on("GET", "/api/v1/terminal/products/*", 200, R"({"data":{"physical":4,"available":4,"can_adjust":false}})");
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(providers->router().view());
        window.resize(1300, 800);
        window.show();
    }
    ~TillPrintingTest() override
    {
        // The router is disposed before the check, so that a request still running after its pages
        // are let go is caught. The providers come last, once nothing is under way.
        providers->router().dispose();
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        kit::await(providers->dispose());
    }

    SaleScreen* open()
    {
        // The amounts agree with the 6 % rate: 113 * 1.06 = 119.78, which rounds to 120 cents.
        Product bread = Product::fromJson(Json{{"uuid", "p-1"}, {"name", "Baguette"}, {"barcode", "5400000000001"}, {"unit_ht_minor", 113},
                                               {"unit_ttc_minor", 120}, {"vat_rate", 6}});
        // The catalogue and its version are both written before the navigation, so the screen
        // finds them at its first reading. Both are filed under the till's scope and would be
        // missed under another one.
        kit::await(providers->database().replaceCatalog(kPrintingTill.scope(), {bread}));
        kit::await(SecureStorage::write(CatalogSync::versionKey(kPrintingTill.scope()), QStringLiteral("v1")));
        providers->router().go(QStringLiteral("/vente"), kPrintingTill);
        auto* screen = qobject_cast<SaleScreen*>(providers->router().view()->top());
        // The cast gives null for another page, and the && then skips the wait, so nothing is read
        // through a null pointer.
        EXPECT_TRUE(screen && kit::waitUntil([screen] { return !screen->loading(); }));
        return screen;
    }

    // The order of these members counts: the window is built from the providers, and as
    // destruction runs backwards, the window goes first and the listeners outlive both.
    caisse_kit::PrinterListener receipts;
    caisse_kit::PrinterListener labels;
    std::shared_ptr<CaisseProviders> providers = makeProviders();
    CaisseProviderScope window{providers};
};

} // namespace

TEST_F(TillPrintingTest, TheMenuAndTheProductSheetOpenThePrinterDialogs)
{
    SaleScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // The till configuration's printers are in force.
    ASSERT_TRUE(kit::waitUntil([&] { return providers->printService().config().enabled(); }));
    QWidget* opener = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        kit::dropDeleted(); // the header's controls are made again on each redraw
        opener = kit::byKey<QWidget>(&window, "caisse-sale-menu");
        return opener && opener->isVisible() && opener->isEnabled() && !screen->busy();
    }));
    kit::click(opener);
    QMenu* menu = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (menu = kit::byKey<QMenu>(&window, "caisse-sale-actions")) != nullptr; }));
    QAction* printer = menu->findChild<QAction*>(QStringLiteral("caisse-action-printer"));
    ASSERT_NE(printer, nullptr);
    // The action is fired directly, not by a press on its entry. The menu is closed first because
    // an open popup keeps hold of the mouse and keyboard.
    menu->close();
    printer->trigger();
    PrinterSettingsDialog* dialog = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = window.findChild<PrinterSettingsDialog*>()) && dialog->isVisible(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(dialog, "caisse-printer-test", true); }));
    kit::click(kit::byKey<QWidget>(dialog, "caisse-printer-test", true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(dialog, "Ticket de test envoyé."); }));
    // A closed connection means the job has arrived whole, so the stream can be read without
    // racing the sender.
    ASSERT_TRUE(kit::waitUntil([&] { return receipts.closed == 1; }));
    // The comparison stops after the five opening bytes, so the ticket's text may change without
    // touching this test.
    EXPECT_TRUE(receipts.streams[0].startsWith(QByteArray("\x1b\x40\x1b\x74\x10")));
    kit::click(kit::byKey<QWidget>(dialog, "caisse-printer-close", true));
    // The wait is for the dialog to be destroyed, not merely hidden, before the grid behind it is
    // pressed.
    ASSERT_TRUE(kit::waitUntil([&] { return !window.findChild<PrinterSettingsDialog*>(); }));

    auto* grid = kit::byKey<QListView>(&window, "caisse-product-grid");
    // The tile laid out inside the grid: a press on it lands.
    ASSERT_TRUE(kit::waitUntil([&] {
        // The row arrives with the catalogue, and index(0, 0) has no tile to measure before that.
        if (!grid->isVisible() || grid->model()->rowCount() != 1)
            return false;
        const QRect place = grid->visualRect(grid->model()->index(0, 0));
        return !place.isEmpty() && grid->viewport()->rect().contains(place.center());
    }));
    const QRect tile = grid->visualRect(grid->model()->index(0, 0));
    // The press lands near the tile's top right corner, 29 pixels in from its last column. For a
    // tile 200 wide placed at 0,0, right() is 199 and the point is 170,29. This spot leads to the
    // product sheet.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(tile.right() - 29, tile.top() + 29));
    QWidget* priceLabel = kit::waitForControl(&window, "caisse-sheet-price-label");
    ASSERT_NE(priceLabel, nullptr);
    kit::click(priceLabel);
    PriceLabelDialog* label = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (label = window.findChild<PriceLabelDialog*>()) && label->isVisible(); }));
    EXPECT_EQ(label->code(), "5400000000001");
    EXPECT_EQ(kit::byKey<QLineEdit>(label, "caisse-price-label-copies")->text(), "2");
    kit::click(kit::byKey<QWidget>(label, "caisse-price-label-print"));
    ASSERT_TRUE(kit::waitUntil([&] { return labels.closed == 1; }));
    // The product's name is looked for as a complete ZPL field, between ^FD and ^FS, so a longer
    // name that merely contains it would not match.
    EXPECT_TRUE(labels.streams[0].contains("^FDBaguette^FS"));
}

TEST_F(TillPrintingTest, TheSaleCompletePageIsPushedAndLeftByNouvelleVente)
{
    SaleScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // openSaleCompleteScreen ends only when the page is left, so awaiting it here would block the
    // test before it could press a key. It is started through drive instead, and this shared state
    // tells when it is done.
    auto state = std::make_shared<kit::detail::AwaitState<void>>();
    // One empty coroutine serves as both callbacks, since this test looks at nothing but the
    // page's arrival and departure.
    std::function<QCoro::Task<void>()> nothing = []() -> QCoro::Task<void> { co_return; };
    QCoro::Task<void> running = kit::detail::drive<void>(
        openSaleCompleteScreen(screen, providers->api(), nothing, TicketPrintOutcome::printed, nothing, ticket_kit::bareTicket()), state);
    ASSERT_TRUE(kit::waitUntil([&] { return providers->router().topName() == "/vente-terminee"; }));
    auto* page = qobject_cast<SaleCompleteScreen*>(providers->router().view()->top());
    ASSERT_NE(page, nullptr);
    // keyClick delivers to the widget it is given whether or not it has the focus, so the focus is
    // checked apart: a real key press needs it.
    ASSERT_TRUE(kit::waitUntil([&] { return page->isVisible() && page->hasFocus(); }));
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("sale-complete-two-columns")));
    QTest::keyClick(page, Qt::Key_Return);
    ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
    // The very same screen object must be back on top, not a new sale page.
    EXPECT_EQ(providers->router().view()->top(), screen);
}
