/*
 * Opens the printer, price label, gift card and return dialogs one after another in one window,
 * then the sale complete page at two widths, and does all of it once per colour scheme. Every step
 * is alike: wait for a control that shows the content has arrived, check that the named widgets
 * are drawn well, save a picture. Each dialog is closed and its task awaited before the next one
 * opens, so that no two overlap. The server is a fake backend and the print callbacks do nothing,
 * so nothing is sold or printed.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/storage/app_database.h"
#include "caisse_app_kit.h"
#include "caisse/features/printing/price_label_sheet.h"
#include "caisse/features/printing/printer_settings_sheet.h"
#include "caisse/features/returns/presentation/return_sheet.h"
#include "caisse/features/sales/presentation/gift_cards/gift_card_sale_sheet.h"
#include "caisse/features/sales/presentation/complete/sale_complete_screen.h"
#include "core/ui/theme.h"
#include "support/screen_checks.h"
#include "support/widget_kit.h"
#include "ticket_kit.h"
#include "support/request_kit.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QPixmap>

#include <gtest/gtest.h>

// The printer and label dialogs and the sale complete page with a sample
// receipt, in both schemes, written as PNG files for a look by eye: under
// $TISKREL_ARTIFACTS/caisse when set, else a temporary folder.
namespace {

// False when the widget gave no picture or the file could not be written. A picture of the same
// name is replaced, which is why callers put the scheme in the name.
bool savePrintingShot(QWidget* widget, const QString& name)
{
    // An unset variable and an empty one both read as empty here, and both lead to the temporary
    // folder.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-caisse-shots")
                                               : QString::fromLocal8Bit(artifacts) + QStringLiteral("/caisse");
    // The result is not looked at: if the folder cannot be made, the save below fails and the
    // caller sees that.
    QDir().mkpath(folder);
    // Must come before grab(), which takes the widget just as it is at that moment.
    kit::settle(5);
    const QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The dialogs open as the till opens them, under its container, so they take its scheme.
class PrintingScreenshots : public caisse_kit::CaisseScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    // Applied before the test body builds its widgets, so they are created in the scheme under
    // test.
    PrintingScreenshots() { TiskrelTheme::apply(GetParam()); }
    ~PrintingScreenshots() override
    {
        // The theme is shared by the whole process, so the light one is put back for the tests
        // that follow.
        TiskrelTheme::apply(false);
        // Checked before the providers are disposed, so it is about what the test itself left
        // running.
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        kit::await(providers->dispose());
    }
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }

    std::shared_ptr<CaisseProviders> providers = makeProviders();
};

} // namespace

TEST_P(PrintingScreenshots, DialogsAndTheSaleCompletePage)
{
    PrinterConfig config;
    config.kind = PrinterKind::networkEscpos;
    config.host = QStringLiteral("192.168.1.40");
    // Nothing in this test presses a print button, so these printers need not exist; their
    // addresses are only there to be drawn.
    config.labels = LabelPrinterConfig{.enabled = true, .host = QStringLiteral("192.168.1.41"), .copies = 2};
    // Declared before the window, so the window and the dialogs under it are destroyed first.
    PrintService service([this]() -> AppDatabase& { return providers->database(); }, std::nullopt, config, true);
    CaisseProviderScope window(providers);
    window.resize(700, 560);
    window.show();

    // The task starts running at the call, which opens the dialog. It is kept so that its end can
    // be awaited after the close button is pressed.
    QCoro::Task<void> printerShowing = printerSettingsSheet(&window, service);
    // The test button belongs to the body shown once the settings are known, so it tells that the
    // loading state is over.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&window, "caisse-printer-test", true); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&window, {"caisse-printer-dialog", "caisse-printer-test", "caisse-printer-drawer",
                                                    "caisse-printer-label-test", "caisse-printer-close"}));
    EXPECT_TRUE(savePrintingShot(&window, QStringLiteral("printer-dialog-") + scheme()));
    kit::click(kit::byKey<QWidget>(&window, "caisse-printer-close", true));
    kit::await(std::move(printerShowing));

    Product product;
    product.name = QStringLiteral("Pain de campagne au levain");
    product.barcode = QStringLiteral("5412345000100");
    product.unitTtcMinor = 450;
    product.unitHtMinor = 425;
    QCoro::Task<void> labelShowing = openPriceLabelSheet(&window, service, product, true);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&window, "caisse-price-label-print", true); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&window, {"caisse-price-label-dialog", "caisse-price-label-copies", "caisse-price-label-print"}));
    EXPECT_TRUE(savePrintingShot(&window, QStringLiteral("price-label-dialog-") + scheme()));
    kit::click(kit::byText(&window, "Annuler"));
    kit::await(std::move(labelShowing));

    // Registered before the sheet opens, because the wait for the shop control further down
    // depends on this answer.
    backend.on("GET", "/api/v1/terminal/gift-card-shops", 200, R"({"data":[{"name":"Cartes cadeaux de la boutique","integration_uuid":"i-1"}]})");
    providers->api().setAccessToken(QStringLiteral("seller-token"));
    // Only there to satisfy the signature: the sheet is cancelled before any sale.
    GiftCardSalePrint noPrint = [](QString, qint64, QList<GiftCardPrint>) -> QCoro::Task<void> { co_return; };
    QCoro::Task<void> giftShowing = openGiftCardSaleSheet(&window, providers->api(), true, {"cash", "card"}, noPrint);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&window, "caisse-gift-sale-shop", true); }));
    // Gives the picture a filled form instead of an empty one.
    kit::byKey<QLineEdit>(&window, "caisse-gift-sale-amount", true)->setText(QStringLiteral("25"));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&window, {"caisse-gift-card-sale", "caisse-gift-sale-amount", "caisse-gift-sale-shop",
                                                    "caisse-gift-sale-method", "caisse-gift-sale-submit"}));
    EXPECT_TRUE(savePrintingShot(&window, QStringLiteral("gift-card-sale-") + scheme()));
    kit::click(kit::byText(&window, "Annuler"));
    kit::await(std::move(giftShowing));

    // The first line has 3 pieces at 333 but a total of 1000, not 999: line totals are stated on
    // their own and need not be a multiple of the unit price. The sale total agrees with the
    // lines, 1000 + 600 = 1600.
    const SaleResult sale = SaleResult::fromJson(json::parse(R"({"sale_uuid":"s-1","state":"completed","response":{"document_number":"T-2026-0012",
        "totals":{"total_minor":1600},"quote":{"lines":[{"product_uuid":"p-1","description":"Baguette tradition","quantity":3,"unit_ttc_minor":333,"line_ttc_minor":1000},
        {"product_uuid":"p-2","description":"Croissant au beurre","quantity":1,"unit_ttc_minor":600,"line_ttc_minor":600}]}}})"));
    ReturnVoucherPrint noVoucher = [](ReturnOutcome, QString) -> QCoro::Task<void> { co_return; };
    window.resize(700, 640);
    QCoro::Task<bool> returnShowing = openReturnSheet(&window, providers->api(), sale, QStringLiteral("Parc"), {}, noVoucher, 12);
    // Gives null when the control does not turn up, hence the check before the click.
    QWidget* plus = kit::waitForControl(&window, "caisse-return-plus-0");
    ASSERT_NE(plus, nullptr);
    // Takes one piece of the first line back, so the picture shows a return under way.
    kit::click(plus);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&window, {"caisse-return-dialog", "caisse-return-minus-0", "caisse-return-quantity-0",
                                                    "caisse-return-plus-0", "caisse-return-reason", "caisse-return-mode-refund",
                                                    "caisse-return-mode-credit", "caisse-return-mode-exchange", "caisse-return-submit"}));
    EXPECT_TRUE(savePrintingShot(&window, QStringLiteral("return-dialog-") + scheme()));
    // Dialogs closed earlier had a button with this text too, so only one visible in the window is
    // pressed.
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text() == u"Annuler" && button->isVisibleTo(&window))
            button->click();
    kit::await(std::move(returnShowing));

    std::function<QCoro::Task<void>()> nothing = []() -> QCoro::Task<void> { co_return; };
    // A wide and a narrow page, each built anew, so neither inherits the other's layout.
    for (const int width : {1100, 620}) {
        // The failed outcome makes the page draw its state after a print that did not work.
        SaleCompleteScreen page(ticket_kit::fullTicket(), TicketPrintOutcome::failed, nothing, nothing, &SaleCompleteScreen::_systemPrint,
                                nullptr, [] {});
        page.resize(width, 900);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return page.isVisible(); }));
        // Names the width in a failure message, as both rounds run the same checks.
        SCOPED_TRACE(width);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"sale-complete-total", "sale-complete-status",
                                                      "sale-complete-till-print", "sale-complete-device-print", "sale-complete-new"}));
        // The name holds width and scheme, for example sale-complete-1100-dark, so the four
        // pictures do not overwrite one another.
        EXPECT_TRUE(savePrintingShot(&page, QStringLiteral("sale-complete-%1-").arg(width) + scheme()));
    }
}

// Bool() gives false and then true, so the light scheme runs before the dark one.
INSTANTIATE_TEST_SUITE_P(Schemes, PrintingScreenshots, ::testing::Bool());
