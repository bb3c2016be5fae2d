// The sale screen's quote preview, checkout hand-over and sale completion.
#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_sales_service.h"
#include "caisse/core/providers.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/services/config/caisse_config_service.h"
#include "caisse/services/printing/print_service.h"
#include "caisse/features/sales/presentation/checkout/checkout_screen.h"
#include "caisse/features/sales/presentation/sale/sale_screen.h"
#include "caisse/features/sales/presentation/sale/sale_screen_entries.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"

#include <QDateTime>

#include <exception>
#include <memory>
#include <optional>

namespace {

// The same body shape that _startCheckout builds for its own quote, so the preview and the
// checkout have the cart's lines priced alike.
Json saleQuoteBody(const Cart& cart) { return Json{{"lines", quoteRequestLines(cart)}}; }

// The quote that starts a checkout, kept with its failure for the screen to
// tell in its own words.
QCoro::Task<void> quoteInto(WriteHandle write, CaisseApi& api, Json body, std::shared_ptr<std::optional<Json>> quoted,
                            std::shared_ptr<std::exception_ptr> failure)
{
    // The answer and the failure go out through shared pointers that this coroutine co-owns, so
    // both can still be written if the awaiting side goes away first. On a normal return exactly
    // one of the two is filled.
    try {
        *quoted = co_await TerminalSalesService(api).quote(write, std::move(body));
    } catch (const Cancelled&) {
        // A cancellation is not stored as a failure: it has to unwind the caller too, not be shown
        // as a quote that went wrong.
        throw;
    } catch (...) {
        *failure = std::current_exception();
    }
}

// The cart as it stays on the till once sold: its lines kept, no longer a draft.
Cart closedCart(const Cart& cart)
{
    // The fields are copied one by one, and one left out takes its default without a compile
    // error. A field added to CartFields must be added here as well, or the sold copy loses it.
    CartFields fields{.currency = cart.currency(),
                      .lines = cart.lines(),
                      .clientUuid = cart.clientUuid(),
                      .clientName = cart.clientName(),
                      .status = QStringLiteral("sold"),
                      .orderUuid = cart.orderUuid(),
                      .orderNumber = cart.orderNumber(),
                      .orderForDate = cart.orderForDate(),
                      .depositMinor = cart.depositMinor(),
                      .depositMethod = cart.depositMethod()};
    // Id and scope are kept, so the copy stands for the same cart under another status, not for a
    // new cart.
    return Cart(cart.id(), cart.scope(), std::move(fields));
}

} // namespace

// Stopping and restarting the timer at each call turns a run of quick changes into one timeout,
// kPreviewDelay after the last of them.
void SaleScreen::_schedulePromoPreview()
{
    _previewTimer.stop();
    if (_cart && !_cart->lines().isEmpty()) {
        _previewTimer.start(kPreviewDelay.ms());
        return;
    }
    // With no lines there is nothing to price, so the old quote goes at once instead of staying on
    // display beside an empty cart.
    _quote.reset();
    _redraw();
}

QCoro::Task<void> SaleScreen::_refreshPromoPreview()
{
    if (!_cart || _cart->lines().isEmpty())
        co_return;
    // Noted before the wait and compared after it. If it reads 7 here and 8 when the answer comes,
    // the answer prices a cart that no longer exists as such and is dropped without a redraw.
    const quint64 priced = _cartGeneration;
    const Json body = saleQuoteBody(*_cart);
    // No control starts it: the cart changed and settled. A quote records
    // nothing; a lost one leaves the last preview.
    const BackgroundWrite job("aperçu des promotions du panier en cours");
    try {
        QCoro::Task<Json> asking = TerminalSalesService(_providers.api()).quote(job.handle(), body);
        const Json quoted = co_await guarded(this, std::move(asking));
        // Only for the very cart that was priced.
        if (priced != _cartGeneration)
            co_return;
        _quote = PosQuote::fromJson(quoted);
        _redraw();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The last quote or the local estimate stays.
    }
}

bool SaleScreen::_manualCashAllowed() const
{
    // Without a cash machine the cash can only be taken by hand, so the setting is not consulted.
    // With another kind, allowManualCash decides.
    const CashMachineSettings& settings = _providers.cashMachineSettings().state();
    return settings.kind == CashMachineKind::none || settings.cashdro.allowManualCash;
}

// The order is fixed: read the stored key and payments, quote, client step, payment screen,
// completion. Going back from the client step or the payment screen gives no result and ends in
// the final redraw, with no error set.
QCoro::Task<void> SaleScreen::_startCheckout(WriteHandle write)
{
    // Run by the press alone, which refuses a second run itself.
    if (_cartSaving || !_cart || _cart->lines().isEmpty())
        co_return;
    _error.reset();
    _redraw();
    // Copied before the first suspension, so the key, the quote and the client all concern this
    // one cart even if _cart changes during the waits.
    const Cart cart = *_cart;
    const CaisseConfig config = _providers.caisseConfig().state();
    CaisseApi& api = _providers.api();
    // A pointer, so that the callbacks below can capture it by value. They then reach the database
    // without going through this screen.
    AppDatabase* database = &_providers.database();
    // The key of a checkout this cart already sent (pending, unanswered, or
    // recorded just before a crash): sent again, the sale cannot be doubled.
    std::optional<QString> saleUuid;
    QList<PaymentFraction> taken;
    try {
        QCoro::Task<std::optional<QString>> reading = database->cartSaleUuid(cart.scope(), cart.id());
        saleUuid = co_await guarded(this, std::move(reading));
        // And the payments already taken for it: never asked for again.
        QCoro::Task<Json> readingPayments = database->cartPayments(cart.scope(), cart.id());
        // Reads back what keepFractions stores further down. keptFractions and keptFractionsFrom
        // are the two directions of one format and must change together.
        taken = keptFractionsFrom(co_await guarded(this, std::move(readingPayments)));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // An unreadable store stops the checkout here. Going on without the key could send the
        // same sale under a second one, and going on without the payments could ask the client for
        // the same money again.
        _error = kSaveFailedText;
        _redraw();
        co_return;
    }
    // Chooses the wording of a failure. Until the payment screen reports a completed sale, an
    // error reads as a refusal or a lost connection; after that, as a sale recorded but not
    // finished.
    bool recorded = false;
    try {
        const Json lines = quoteRequestLines(cart);
        // The start's write is the quote, sent with the press's handle.
        auto quoted = std::make_shared<std::optional<Json>>();
        auto failure = std::make_shared<std::exception_ptr>();
        QCoro::Task<void> pricing = quoteInto(write, api, Json{{"lines", lines}}, quoted, failure);
        co_await guarded(this, std::move(pricing));
        // Rethrown here so that a failed quote reaches the handlers at the end like the other
        // steps: an ApiFailure shows its own message, other errors the offline text.
        if (*failure)
            std::rethrow_exception(*failure);
        if (!*quoted)
            throw FormatException(QStringLiteral("Réponse du serveur illisible."));
        const PosQuote quote = PosQuote::fromJson(**quoted);
        // A client is preset only if the cart has both an order and a client; a cart with just one
        // of them opens the step with none. The record made here holds no more than the id and the
        // display name, the latter empty when the cart has no name.
        std::optional<Json> client;
        if (cart.orderUuid() && cart.clientUuid())
            client = Json{{"id", cart.clientUuid()->toStdString()}, {"display_name", cart.clientName().value_or(QString()).toStdString()}};
        QCoro::Task<std::optional<CheckoutStep>> stepping = openCheckoutStep(this, api, client, lines, config.loyaltyEnabled, quote);
        const std::optional<CheckoutStep> step = co_await guarded(this, std::move(stepping));
        if (step) {
            // Quote and client are taken from the step, not from the start above: the seller may
            // have chosen another tax rule or another client there, and the amount to pay follows
            // from it.
            PaymentScreenRequest request{.quote = step->quote,
                                         .allowedPaymentMethods = config.allowedPaymentMethods,
                                         .cashMachine = _providers.cashMachine(),
                                         .client = step->client,
                                         .exchange = _exchange,
                                         .giftCardValidityMonths = config.giftCardValidityMonths,
                                         .giftCardsEnabled = config.giftCardsEnabled,
                                         .manualCashAllowed = _manualCashAllowed(),
                                         .tillId = _context.tillId,
                                         .sellerName = _context.sellerName,
                                         .depositMethod = cart.depositMethod(),
                                         .depositMinor = cart.depositMinor(),
                                         .scope = _context.scope(),
                                         .storeOrderUuid = cart.orderUuid(),
                                         .hasPaymentTerminal = config.hasPaymentTerminal,
                                         .paymentTerminalName = config.paymentTerminalName,
                                         .invoiceRequested = step->invoiceRequested,
                                         .saleUuid = saleUuid,
                                         .keepSaleUuid = [database, cart](std::optional<QString> uuid) {
                                             // The lambda owns a copy of the cart, so the key is
                                             // written for the cart being paid, whatever _cart
                                             // holds by then.
                                             return database->setCartSaleUuid(cart, std::move(uuid));
                                         },
                                         .recordedFractions = taken,
                                         .keepFractions = [database, cart](QList<PaymentFraction> fractions) {
                                             return database->setCartPayments(cart, keptFractions(fractions));
                                         }};
            QCoro::Task<std::optional<SaleResult>> paying = saleScreenEntries().paymentScreen(this, api, std::move(request));
            const std::optional<SaleResult> result = co_await guarded(this, std::move(paying));
            if (result && result->isCompleted()) {
                // Set before _completeSale starts, so that an exception from inside it cannot be
                // worded as if the sale itself had failed.
                recorded = true;
                co_await guarded(this, _completeSale(*result));
            } else if (result && result->isPending()) {
                // Pending does not count as recorded: the cart is not closed, and a new checkout
                // begins again from its stored key and payments.
                _error = kPendingText;
            }
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        _error = recorded ? kRecordedButNotFinishedText : refused.message();
    } catch (...) {
        _error = recorded ? kRecordedButNotFinishedText : kOfflineCheckoutText;
    }
    _redraw();
}

// Works in two halves. The first closes the sold cart and puts a new one in place, noting failures
// instead of stopping; the second, printing and the completion screen, runs only if none was
// noted.
QCoro::Task<void> SaleScreen::_completeSale(SaleResult result)
{
    // The sale is recorded by the server: whatever fails below, the sold
    // cart is closed and a new one takes its place, so nothing is paid twice.
    if (_cart)
        _soldCart = closedCart(*_cart);
    std::optional<Ticket> ticket;
    std::optional<QString> failure;
    try {
        Json response = result.response;
        // An answer without its own sale_uuid gets the one held by the result before the ticket is
        // built; one that is present is left as it is.
        if (response.is_object() && !response.contains("sale_uuid"))
            response["sale_uuid"] = result.saleUuid.toStdString();
        ticket = Ticket::fromSaleResponse(response, QDateTime::currentDateTime(), _context.sellerName, _context.storeName);
        // The change handed over is what the till recorded of the cash it took.
        if (result.changeMinor > 0)
            ticket->changeMinor = result.changeMinor;
    } catch (...) {
        // A ticket that cannot be built must not keep the paid cart open, so only the text is
        // noted and the steps below go on. Nothing is awaited in this block, so there is no
        // cancellation to let through.
        failure = kRecordedButNotFinishedText;
    }
    Cart fresh = Cart::empty(_context.scope());
    try {
        // The sold cart goes first. If freezing it throws, the empty cart is not saved either, and
        // the database does not receive the new cart ahead of the sold one.
        co_await guarded(this, _freezeSoldCart());
        co_await guarded(this, _providers.database().saveCart(fresh));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Held in memory: the next change saves it, the sold cart first.
        failure = kRecordedButNotFinishedText;
    }
    // Runs after a failed save as well, because the paid cart must leave the screen in either
    // case.
    _startCart(fresh);
    // Leaving on a failure is also what guarantees that ticket holds a value where it is
    // dereferenced below: if building it threw, failure is set.
    if (failure) {
        _error = failure;
        _redraw();
        co_return;
    }

    const CaisseConfig config = _providers.caisseConfig().state();
    PrintService& printer = _providers.printService();
    TicketPrintOutcome outcome = TicketPrintOutcome::noPrinter;
    if (config.autoPrintTickets) {
        QCoro::Task<TicketPrintOutcome> printing = printer.printTicket(_context.scope(), *ticket);
        outcome = co_await guarded(this, std::move(printing));
    } else {
        // With automatic printing off, the outcome still tells a ticket left unprinted on purpose
        // from a till that has no enabled printer.
        outcome = printer.config().enabled() ? TicketPrintOutcome::skipped : TicketPrintOutcome::noPrinter;
    }
    // Launched without waiting, so the completion screen does not depend on the shift's refresh.
    launch(this, _refreshShift());
    // Both callbacks own a copy of the ticket and a pointer to the service, so they need neither
    // this screen nor the local optional.
    const Ticket printed = *ticket;
    PrintService* service = &printer;
    std::function<QCoro::Task<void>()> markPrinted = [service, printed] { return service->markPrinted(printed); };
    std::function<QCoro::Task<void>()> reprint = [service, printed] { return service->reprintTicket(printed); };
    QCoro::Task<void> after =
        saleScreenEntries().saleCompleteScreen(this, _providers.api(), std::move(markPrinted), outcome, std::move(reprint), printed);
    co_await guarded(this, std::move(after));
    // Reached once the completion screen has ended, so the focus returns to the search for the
    // next cart.
    _focusSearch();
}
