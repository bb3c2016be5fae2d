/*
 * Builds the sale screen's action menu and runs the action picked from it. _openMenu turns the
 * current cart, session and busy state into entries, and a pick sends the entry's key to
 * _menuSelected, which offers it to _orderMenuAction first and then opens the matching sheet. The
 * session in _shift decides whether the session entry opens a session or shows its report, and the
 * printed sales summary is built from it too. Sheets are awaited through guarded, and what follows
 * them brings the screen's state up to date.
 */
#include "caisse/features/sales/presentation/sale/sale_screen.h"

#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_shifts_service.h"
#include "caisse/core/providers.h"
#include "caisse/features/cash_machine/presentation/cash_machine_settings_sheet.h"
#include "caisse/services/config/caisse_config_service.h"
#include "caisse/services/printing/print_service.h"
#include "caisse/features/printing/printer_settings_sheet.h"
#include "caisse/features/returns/presentation/return_banner.h"
#include "caisse/features/sales/presentation/gift_cards/gift_card_sale_sheet.h"
#include "caisse/features/sales/presentation/sale/sale_screen_entries.h"
#include "caisse/features/sales/presentation/payment/pending_sales_sheet.h"
#include "caisse/features/sales/presentation/sale/sales_info_dialogs.h"
#include "caisse/features/sales/presentation/complete/ticket_invoice_sheet.h"
#include "caisse/features/sales/presentation/payment/unattached_payments_sheet.h"
#include "caisse/features/shifts/shift_report_lines.h"
#include "caisse/features/shifts/shift_screens.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/utils/url_utils.h"

#include <QMenu>

namespace {

// One row of the menu. The value is both the key _menuSelected compares and the end of the
// action's object name, so a renamed key has to change in both methods; an empty value stands for
// a separator.
struct SaleMenuEntry {
    QString value;
    QString label;
    QString icon;
    bool enabled = true;
};

} // namespace

// Takes the enabled states once, at opening. All entries but the web pickups are disabled while
// busy().
void SaleScreen::_openMenu(QWidget* anchor)
{
    // Rebuilt at each opening, so labels and states follow the screen.
    const bool hasLines = _cart && !_cart->lines().isEmpty();
    // A cart already tied to an order cannot be turned into a new dated order, so this disables
    // that entry.
    const bool ordered = _cart && _cart->orderUuid().has_value();
    QList<SaleMenuEntry> entries{
        {QStringLiteral("shift"), _shift ? QStringLiteral("Rapport de session") : QStringLiteral("Ouvrir la session"),
         QStringLiteral("point_of_sale"), !_loading && !busy()},
        {QStringLiteral("promotions"), QStringLiteral("Promotions actives"), QStringLiteral("local_offer"), !busy()},
        {QStringLiteral("pending"), QStringLiteral("Ventes à confirmer"), QStringLiteral("pending"), !busy()},
        {QStringLiteral("storePickups"), QStringLiteral("Retraits web"), QStringLiteral("storefront"), true},
        {QStringLiteral("storeOrderNew"), QStringLiteral("Commande pour une date"), QStringLiteral("edit_calendar"),
         !busy() && !_loading && hasLines && !ordered},
        {QStringLiteral("storeOrders"), QStringLiteral("Commandes à encaisser"), QStringLiteral("event_available"),
         !busy() && !_loading},
        {QStringLiteral("counterOrders"), QStringLiteral("Mises de côté"), QStringLiteral("inventory_2"),
         !busy() && !_loading},
        {QStringLiteral("mySales"), QStringLiteral("Mes ventes du jour"), QStringLiteral("receipt"), !busy()},
    };
    // Left out entirely at zero; with _unattached at 2 the label reads "2 paiement(s) à
    // rapprocher".
    if (_unattached > 0)
        entries << SaleMenuEntry{QStringLiteral("unattached"),
                                 QString::number(_unattached) + QStringLiteral(" paiement(s) à rapprocher"),
                                 QStringLiteral("warning"), !busy()};
    entries << SaleMenuEntry{QStringLiteral("returns"), QStringLiteral("Retour sur ticket"),
                             QStringLiteral("assignment_return"), !busy()}
            << SaleMenuEntry{QStringLiteral("ticketInvoice"), QStringLiteral("Facture sur ticket"),
                             QStringLiteral("request_quote"), !busy()}
            << SaleMenuEntry{QStringLiteral("giftCard"), QStringLiteral("Vendre une carte cadeau"),
                             QStringLiteral("card_giftcard"),
                             !busy() && _providers.caisseConfig().state().giftCardsEnabled}
            << SaleMenuEntry{} // divider
            << SaleMenuEntry{QStringLiteral("printer"), QStringLiteral("Imprimante et tiroir-caisse"),
                             QStringLiteral("print"), !busy()}
            << SaleMenuEntry{QStringLiteral("cash"), QStringLiteral("Monnayeur"), QStringLiteral("savings"), !busy()}
            << SaleMenuEntry{QStringLiteral("refresh"), QStringLiteral("Actualiser le catalogue"),
                             QStringLiteral("sync"), !_loading && !busy()};

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("caisse-sale-actions"));
    // Each opening makes a new menu owned by the screen; without this attribute the closed ones
    // would pile up until the screen is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const SaleMenuEntry& entry : entries) {
        if (entry.value.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(materialIcon(entry.icon, 21, TiskrelTheme::colors().onSurface), entry.label);
        action->setObjectName(QStringLiteral("caisse-action-") + entry.value);
        action->setEnabled(entry.enabled);
        // The lambda needs its own copy, since the entries list is gone by the time an action is
        // triggered.
        const QString value = entry.value;
        connect(action, &QAction::triggered, this, [this, value] { launch(this, _menuSelected(value)); });
    }
    // popup() returns at once, so the choice arrives later through the triggered signal. The menu
    // opens from the anchor's bottom left corner, or from the screen's top left corner when there
    // is no anchor.
    menu->popup(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : mapToGlobal(QPoint()));
}

// Runs one menu key to its end, including the sheet it opens. A key that matches no branch does
// nothing.
QCoro::Task<void> SaleScreen::_menuSelected(QString value)
{
    CaisseApi& api = _providers.api();
    // The order keys are tried first: true means the action has run and the screen is already
    // redrawn, false leaves the key to the branches below.
    const bool handled = co_await _orderMenuAction(value);
    if (handled)
        co_return;
    if (value == u"shift") {
        co_await _shiftAction();
        _redraw();
    } else if (value == u"promotions") {
        QCoro::Task<void> showing = activePromotionsSheet(this, api);
        co_await guarded(this, std::move(showing));
    } else if (value == u"mySales") {
        QCoro::Task<void> showing = openMySalesSheet(this, api);
        co_await guarded(this, std::move(showing));
    } else if (value == u"refresh") {
        // Goes through the screen's whole _load, not just _refreshCatalog.
        co_await _load();
    } else if (value == u"printer") {
        QCoro::Task<void> showing = printerSettingsSheet(this, _providers.printService());
        co_await guarded(this, std::move(showing));
    } else if (value == u"returns") {
        // The callback holds the print service and not the screen, so printing a voucher does not
        // go through the screen. A missing credit note number is passed as an empty string.
        PrintService* printing = &_providers.printService();
        ReturnVoucherPrint printVoucher = [printing](ReturnOutcome outcome, QString storeName) {
            return printing->printAvoir(storeName, outcome.creditNoteNumber.value_or(QString()), outcome.refundedMinor, outcome.giftCards);
        };
        // The credit stays with the cart in progress; its payment deducts it.
        QPointer<SaleScreen> screen(this);
        // The QPointer becomes null once the screen is destroyed, and a credit arriving after that
        // is ignored instead of reaching a dangling pointer.
        std::function<void(ExchangeCredit)> keepCredit = [screen](ExchangeCredit credit) {
            if (screen)
                screen->setExchange(std::move(credit));
        };
        QCoro::Task<void> showing = showReturnBanner(this, api, _context.storeName, std::move(keepCredit), std::move(printVoucher),
                                                     int(_providers.caisseConfig().state().giftCardValidityMonths));
        co_await guarded(this, std::move(showing));
        _redraw();
    } else if (value == u"giftCard") {
        const CaisseConfig config = _providers.caisseConfig().state();
        PrintService* printing = &_providers.printService();
        // Copied so that the print callback keeps the store name without reading the screen's
        // context.
        const QString storeName = _context.storeName;
        GiftCardSalePrint onPrint = [printing, storeName](QString number, qint64 totalMinor, QList<GiftCardPrint> cards) {
            return printing->printGiftCardSale(storeName, number, totalMinor, cards);
        };
        QCoro::Task<void> showing = openGiftCardSaleSheet(this, api, config.autoPrintTickets, config.allowedPaymentMethods, std::move(onPrint));
        co_await guarded(this, std::move(showing));
    } else if (value == u"cash") {
        co_await _openCashMachineSettings();
    } else if (value == u"unattached") {
        QCoro::Task<std::optional<SaleResult>> showing = unattachedPaymentsSheet(this, api);
        const std::optional<SaleResult> sale = co_await guarded(this, std::move(showing));
        // The sheet may close with no sale or with one not completed; only a completed one goes on
        // to _completeSale.
        if (sale && sale->isCompleted())
            co_await guarded(this, _completeSale(*sale));
        // Runs whether or not a sale came back.
        co_await _checkUnattachedPayments();
    } else if (value == u"pending") {
        QCoro::Task<void> showing = pendingSalesSheet(this, api);
        co_await guarded(this, std::move(showing));
        _redraw();
    } else if (value == u"ticketInvoice") {
        QCoro::Task<void> showing = openTicketInvoiceSheet(this, api);
        co_await guarded(this, std::move(showing));
    }
}

QCoro::Task<void> SaleScreen::_openCashMachineSettings()
{
    QCoro::Task<void> showing = cashMachineSettingsSheet(this);
    co_await guarded(this, std::move(showing));
    _redraw();
}

// With no session it offers to open one and stops there, without a report. With one it shows the
// report, then reads the session again, as it may have changed while the sheet was open.
QCoro::Task<void> SaleScreen::_shiftAction()
{
    if (!_shift) {
        co_await _openShift();
        co_return;
    }
    QCoro::Task<void> showing = reportSheet(this, _providers.api(), *_shift);
    co_await guarded(this, std::move(showing));
    co_await _refreshShift();
}

QCoro::Task<void> SaleScreen::_openShift()
{
    QCoro::Task<std::optional<Shift>> opening =
        openShiftSheet(this, _providers.api(), _providers.caisseConfig().state().openingFundDefaultMinor);
    std::optional<Shift> opened = co_await guarded(this, std::move(opening));
    // Closing the sheet without opening a session leaves _shift as it was.
    if (!opened)
        co_return;
    // Stored before the redraw, so that the redraw already sees the new session.
    _shift = std::move(opened);
    _redraw();
}

// The key has to be the one the summary's press is started with, or this would not see it running.
bool SaleScreen::printing() const { return isPressRunning(this, QStringLiteral("caisse-sale-print-summary")); }

// The summary's press: the session's report read, then printed; a failure is
// told by the press in the till's words.
QCoro::Task<void> SaleScreen::_printSalesSummary()
{
    // Without a session it ends quietly, with no message and nothing printed.
    if (!_shift)
        co_return;
    // A copy, because _shift can be replaced while the report is awaited; the report's id and the
    // printed till name then belong to the same session.
    const Shift shift = *_shift;
    QList<ReportLine> lines;
    try {
        QCoro::Task<Json> asking = TerminalShiftsService(_providers.api()).report(shift.id);
        const Json reported = co_await guarded(this, std::move(asking));
        const ShiftReport report = ShiftReport::fromJson(reported);
        lines << ReportLine{.label = QStringLiteral("Caisse"), .value = shift.tillName}
              << ReportLine{.label = QStringLiteral("Imprime le"),
                            .value = Clock::now().toString(QStringLiteral("dd/MM/yyyy HH:mm"))};
        // A heading row prints its left text alone, as a bold header; other rows keep both columns
        // and their own weight.
        for (const PrintRow& row : salesSummaryPrintLines(report)) {
            if (row.heading)
                lines << ReportLine{.label = row.left, .header = true, .bold = true};
            else
                lines << ReportLine{.label = row.left, .value = row.right, .bold = row.bold};
        }
    } catch (const Cancelled&) {
        // Caught ahead of the catch-all so that a cancelled wait passes through unchanged instead
        // of being told as a failed report.
        throw;
    } catch (...) {
        throw StateError(QStringLiteral("Résumé indisponible : réessaie dans un instant."));
    }
    try {
        // Has its own try block because a network failure means something else here: while
        // printing it points to the printer's settings, while reading the report it gives the
        // general message.
        QCoro::Task<void> printing = _providers.printService().printReport(QStringLiteral("RESUME DES VENTES"), lines);
        co_await guarded(this, std::move(printing));
    } catch (const Cancelled&) {
        throw;
    } catch (const NetworkException&) {
        throw StateError(QStringLiteral("Impression impossible : vérifie l’imprimante dans les réglages."));
    } catch (...) {
        throw StateError(QStringLiteral("Résumé indisponible : réessaie dans un instant."));
    }
    // Reached only when the report was read and the print call ended without throwing.
    showSnackBar(this, QStringLiteral("Résumé des ventes envoyé à l’imprimante."));
}
