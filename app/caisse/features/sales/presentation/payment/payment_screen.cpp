/*
 * Takes the payments for one quoted sale and sends the checkout once they cover what is due. What
 * the seller picks or types goes into _state, and _rebuild then redraws the body from it, so a
 * change to the state shows only after a rebuild. A chosen method opens the entry area; _record
 * turns the amount into a fraction, through a device sheet or directly, and _keepFractions hands
 * the list to the cart. _submit sends the fractions under one sale uuid, which has to exist before
 * a machine payment or the checkout starts and is dropped only on a definite refusal.
 * openPaymentScreen pushes the screen and returns the sale, or nothing when the seller leaves.
 */
#include "caisse/features/sales/presentation/payment/payment_screen.h"

#include "caisse/core/caisse_router.h"
#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_payments_service.h"
#include "caisse/services/network/terminal_sales_service.h"
#include "caisse/core/providers.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/features/cash_machine/cash_machine.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "caisse/features/sales/presentation/checkout/checkout_screen.h"
#include "caisse/features/sales/presentation/gift_cards/gift_card_payment_sheet.h"
#include "caisse/features/sales/presentation/payment/terminal_payment_sheet.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/widgets/busy_action.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// Plain text is forced because QLabel otherwise guesses the format: a client name or article
// description containing markup would be rendered instead of shown as typed.
QLabel* payText(const QString& text, const QString& style = {})
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

// The style selects by object name, so the border stays on the frame and does not reach the
// widgets inside it. A caller that renames the card loses this style and has to set its own, as
// the recorded payments do.
QFrame* payCard()
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("payment-card"));
    card->setStyleSheet(QStringLiteral("QFrame#payment-card { border: 1px solid %1; border-radius: 14px; }")
                            .arg(TiskrelTheme::colors().outlineVariant.name()));
    return card;
}

// A quantity as the kit writes figures: "1,5", "1 234,25", up to thousandths.
QString payQuantity(double quantity) { return figures::number(quantity, 3); }

// Gives an empty string when the client is not a JSON object, lacks the key or holds something
// other than a string, so callers test only for emptiness.
QString payClientField(const Json& client, const char* key)
{
    const Json* value = client.is_object() ? caisse_json::member(client, key) : nullptr;
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

// Swallows every exception of the awaited task, Cancelled included. Callers that must still stop
// when the screen is cancelled put guarded around this call, not inside it.
QCoro::Task<void> payIgnoring(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // Booking the machine's operations never stops a recorded sale.
    }
}

} // namespace

// The machine is looked up through _request and not through the parameter, which has been moved
// from by then. weak_from_this().lock() gives null when no shared_ptr owns the machine; the raw
// pointer in _request still works in that case, but nothing here prolongs its life.
PaymentScreen::PaymentScreen(CaisseApi& api, CaisseRouter& router, PaymentScreenRequest request, QWidget* parent)
    : QWidget(parent), _api(api), _router(router), _request(std::move(request)),
      _cashMachineOwner(_request.cashMachine ? _request.cashMachine->weak_from_this().lock() : nullptr), _saleUuid(_request.saleUuid)
{
    setObjectName(QStringLiteral("payment-screen"));
    _methods = shownPaymentMethods(PaymentOffer{.methods = _request.allowedPaymentMethods,
                                                .hasTerminal = _request.hasPaymentTerminal,
                                                .terminalName = _request.paymentTerminalName,
                                                .giftCardsEnabled = _request.giftCardsEnabled,
                                                .hasCashMachine = _request.cashMachine != nullptr,
                                                .manualCashAllowed = _request.manualCashAllowed});
    // The amounts come first: the fraction list below is judged against them when isFullyPaid
    // decides whether a retry is pending.
    _state.totalMinor = _request.quote.totals.totalMinor;
    if (_request.exchange)
        _state.exchangeDueMinor = _request.exchange->dueMinor;
    _state.depositMinor = _request.depositMinor;
    // A deposit enters the list as an ordinary fraction marked isDeposit, so it counts as paid,
    // yet it is neither removable here nor a reason to ask before leaving. Without a stated method
    // it is taken as cash.
    if (_request.depositMinor > 0)
        _state.fractions.append(PaymentFraction{.method = _request.depositMethod.value_or(QStringLiteral("cash")),
                                                .amountMinor = _request.depositMinor,
                                                .isDeposit = true});
    // Deposits among the recorded fractions are skipped because the deposit was just added from
    // the request, and taking both would count it twice. The limit covers the whole list: with a
    // deposit present, at most kMaxPaymentFractions - 1 recorded payments follow it.
    for (const PaymentFraction& fraction : _request.recordedFractions)
        if (!fraction.isDeposit && _state.fractions.size() < kMaxPaymentFractions)
            _state.fractions.append(fraction);
    // Paid in full under a key already sent: the sale may be recorded, so its
    // payments stay as they were and the same checkout goes again.
    if (!_request.recordedFractions.isEmpty()) {
        _error = kResumedText;
        // Both conditions are needed. Recorded payments that do not yet cover the total, or that
        // have no sale uuid, leave the screen editable so that the seller can go on adding
        // payments.
        _state.retryPending = _saleUuid.has_value() && _state.isFullyPaid();
    }

    _body = new QWidget;
    _bodyLayout = new QVBoxLayout(_body);
    auto* bar = new QWidget;
    auto* barLayout = new QVBoxLayout(bar);
    _errorLine = payText({});
    _errorLine->setObjectName(QStringLiteral("payment-error"));
    _errorLine->setAccessibleDescription(QStringLiteral("live"));
    barLayout->addWidget(_errorLine);
    auto* actionRow = new QHBoxLayout;
    _action = new QPushButton;
    _action->setMinimumHeight(52);
    // The checkout is the kit's press: from the press until its answer the
    // screen is held (its own busy state follows the press), and a second
    // press sends nothing. A payment is recorded through its own dialog,
    // whose device operation is the write.
    connect(_action, &QPushButton::clicked, this, [this] {
        // This is the same test that _rebuild uses to draw the button as "validate" or "add
        // payment". The two must stay alike, or the label would announce one action and the press
        // run the other.
        if (!_method || _state.isFullyPaid())
            runPress(_action, this, [this](WriteHandle write) { return _submit(write); }, _writeOptions());
        else
            launch(this, _record());
    });
    actionRow->addWidget(_action, 1);
    barLayout->addLayout(actionRow);

    _scaffold = new TiskrelScreenScaffold(QStringLiteral("Encaisser la vente"), _body, this);
    _scaffold->setEyebrow(QStringLiteral("Caisse"));
    _scaffold->setIcon(QStringLiteral("point_of_sale"));
    // The scaffold's leading slot gets an empty widget of no size; the way back is the header
    // action that _rebuild sets, which can be disabled while a write runs.
    auto* place = new QWidget;
    place->setFixedSize(0, 0);
    _scaffold->setLeading(place);
    _scaffold->setBottomBar(bar);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scaffold);
    // Colours are written into the style sheets as text when the widgets are built, so only a
    // rebuild picks up new ones. _rebuild uses _bodyLayout, _scaffold, _errorLine and _action,
    // which is why it is first called after all four exist.
    TiskrelTheme::keepFresh(this, [this] { _rebuild(); });
    _rebuild();
    // Any way out of the till (another module, another company, signing
    // out, the window) asks first while payments are taken here, and says
    // where they go; while the checkout runs it is refused.
    TiskrelLeaveGuard::trackState(this, [this] { return holdsPayments(); });
    TiskrelLeaveGuard::setQuestion(this, kLeaveTitle, [this] { return _leaveMessage(); });
}

PaymentScreen::~PaymentScreen()
{
    // Leaving without a sale puts the gift card debits back; a checkout
    // that may have gone through, or is still on its way, keeps them.
    // Kept with the cart, they are the cart's payments until it is sold.
    if (_completed || _state.retryPending || _checkoutInFlight || _request.keepFractions)
        return;
    // Only gift card debits can be undone from here. Terminal and machine payments carry no
    // giftCard and are passed over; the leave dialog has told the seller what becomes of them.
    for (const PaymentFraction& fraction : _state.fractions)
        if (fraction.giftCard)
            creditGiftCardInBackground(_api, *fraction.giftCard);
}

// A deposit does not count, since it was recorded before this screen opened. With no fraction, or
// only a deposit, the seller can leave without being asked.
bool PaymentScreen::holdsPayments() const
{
    if (_completed)
        return false;
    return std::any_of(_state.fractions.cbegin(), _state.fractions.cend(), [](const PaymentFraction& fraction) { return !fraction.isDeposit; });
}

// The rebuild is needed because column counts and the side-by-side layout are computed from the
// width when the widgets are made. Margins are set first, as _rebuild subtracts them: 24 on each
// side from a width of 600, 12 below it.
void PaymentScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int margin = event->size().width() >= 600 ? 24 : 12;
    _bodyLayout->setContentsMargins(margin, margin, margin, margin);
    _rebuild();
}

QString PaymentScreen::_methodLabel(const QString& code) const
{
    return paymentMethodName(code, _request.hasPaymentTerminal, _request.paymentTerminalName);
}

// This overwrites the back property with the busy flag alone, while _rebuild also takes held
// payments into account. A _rebuild therefore has to follow, otherwise the end of a write would
// let the back gesture through with payments still on the screen.
void PaymentScreen::_setBusy(bool busy)
{
    _state.busy = busy;
    setProperty("caisseBackRefused", busy);
}

// The screen's writes, the checkout and a gift card debit put back, are one
// action of the kit: while either runs the other is not started, and the
// screen draws itself busy as the press starts and ends. An unknown outcome
// is the till's own: the checkout goes again under the sale uuid kept with
// the cart, a credit under the debit's payment uuid, each of which the
// server takes once.
PressOptions PaymentScreen::_writeOptions()
{
    return {.unknown = AfterUnknown::nothingToRead("sent again under the same sale or payment uuid, which the server takes once"),
            .key = kWriteKey,
            .busy = [this](bool running) {
                _setBusy(running);
                _rebuild();
            }};
}

// Starts an entry with the whole remaining amount already filled in, so that paying everything
// with one method takes no typing. It is ignored during a retry, when the recorded payments must
// stay as they were sent.
void PaymentScreen::_chooseMethod(const PaymentMethod& method)
{
    if (_state.busy || _state.retryPending)
        return;
    _method = method;
    _state.method = method.code;
    // A card goes through the terminal sheet only when the till has a terminal. Otherwise it falls
    // to the last branch of _record and is entered by hand.
    _state.terminalCard = method.code == u"card" && _request.hasPaymentTerminal;
    _state.amountText = paymentInputForm(_state.remainingMinor());
    _state.receivedText = _state.amountText;
    _editingReceived = method.code == u"cash";
    // The prefilled amount acts like selected text: the first digit starts a new number instead of
    // being added behind the old one.
    _replaceNext = true;
    _rebuild();
}

// Handles the on-screen keypad and the clear chip. The key acts on whichever text is being edited,
// through a reference into _state, so the result needs no copying back.
void PaymentScreen::_key(const QString& key)
{
    if (_state.busy)
        return;
    QString& text = _editingReceived ? _state.receivedText : _state.amountText;
    // Clear and backspace are left out of the replacement, because they work on the text that is
    // there: after a prefill, backspace has to shorten the amount, not start a new one.
    text = paymentKeyPress(text, key, _replaceNext && key != u"clear" && key != u"backspace");
    // While the amount is edited, the cash received follows it, which keeps the change at zero
    // until the seller enters a larger sum. Editing the received cash leaves the amount alone.
    if (!_editingReceived)
        _state.receivedText = _state.amountText;
    _replaceNext = false;
    _rebuild();
}

// Switches the keypad between the two fields. The text of the newly chosen field is kept on
// display, and the next digit replaces it.
void PaymentScreen::_target(bool received)
{
    if (_state.busy)
        return;
    _editingReceived = received;
    _replaceNext = true;
    _rebuild();
}

// Sets both texts and moves the keypad back to the amount, so cash received that was typed earlier
// is lost and no change is left over from it.
void PaymentScreen::_fill(qint64 cents)
{
    if (_state.busy)
        return;
    _state.amountText = paymentInputForm(cents);
    _state.receivedText = _state.amountText;
    _editingReceived = false;
    _replaceNext = true;
    _rebuild();
}

// Appends the fraction and clears the whole entry. With _method empty the main button becomes the
// validation again, and the method grid asks for the next choice if something remains to be paid.
// It does not store anything: _record calls _keepFractions straight after it.
void PaymentScreen::_added(PaymentFraction fraction)
{
    _state.fractions.append(std::move(fraction));
    _method.reset();
    _state.method.clear();
    _state.terminalCard = false;
    _state.amountText.clear();
    _state.receivedText.clear();
    _editingReceived = false;
    _error.reset();
    _rebuild();
}

// Each payment taken is kept with the cart before anything else happens:
// a crash, a restart or a pending sale finds it again.
QCoro::Task<void> PaymentScreen::_keepFractions()
{
    if (!_request.keepFractions)
        co_return;
    try {
        QCoro::Task<void> keeping = _request.keepFractions(_state.fractions);
        co_await guarded(this, std::move(keeping));
    } catch (const Cancelled&) {
        // Cancelled has to be passed on before the catch-all below, which would otherwise turn a
        // cancellation into an error message and let the caller carry on.
        throw;
    } catch (...) {
        // The payment stays in the list although it could not be stored. The money has already
        // been taken, so dropping it here would make the client pay again; the seller is only
        // told.
        _error = kPaymentsNotKeptText;
        _rebuild();
    }
}

// Takes one payment with the chosen method. The terminal, the cash machine and the gift card each
// run in a sheet, and an empty answer from it records nothing and keeps the entry as it is. The
// amount recorded is the one the sheet reports, which need not equal the amount entered.
QCoro::Task<void> PaymentScreen::_record()
{
    if (!_state.canAdd() || !_method)
        co_return;
    // Read before the first suspension: _method and the typed texts are screen state that can
    // change while a sheet is open.
    const QString code = _method->code;
    const qint64 entered = _state.enteredMinor().value_or(0);
    if (_state.terminalCard) {
        QCoro::Task<std::optional<TerminalPaymentOutcome>> paying =
            openTerminalPaymentSheet(this, _api, entered, _request.quote.quoteUuid);
        const std::optional<TerminalPaymentOutcome> outcome = co_await guarded(this, std::move(paying));
        if (outcome) {
            _added(PaymentFraction{.method = QStringLiteral("card"), .amountMinor = outcome->amountMinor, .terminalPaymentId = outcome->paymentUuid});
            co_await _keepFractions();
        }
    } else if (code == u"cashdro" && _request.cashMachine) {
        // The machine's operation is opened under the sale uuid, and _markCashOperations later
        // imports it under that same uuid, so the uuid has to exist and be kept before any cash
        // goes in. If it cannot be kept, the machine is not started and the redraw shows the error
        // that _ensureSaleUuid set.
        const bool kept = co_await _ensureSaleUuid();
        if (!kept) {
            _rebuild();
            co_return;
        }
        QCoro::Task<std::optional<CashTransaction>> paying =
            openCashMachineOperationSheet(this, CashOperationKind::sale, *_request.cashMachine, _request.tillId, _request.sellerName,
                                          *_saleUuid, _request.scope, entered, _request.quote.quoteUuid);
        const std::optional<CashTransaction> operation = co_await guarded(this, std::move(paying));
        if (operation) {
            // The bank reference falls back to the alias when the machine gave no operation
            // number, so a machine payment always has one. _remove and the remove button rely on
            // that to recognise money held by hardware.
            _added(PaymentFraction{.method = QStringLiteral("cashdro"),
                                   .amountMinor = operation->amountMinor,
                                   .bankReference = operation->operationId.value_or(operation->aliasId),
                                   .cashAliasId = operation->aliasId});
            co_await _keepFractions();
        }
    } else if (code == u"gift_card") {
        QCoro::Task<std::optional<GiftCardPayment>> paying = openGiftCardPaymentSheet(this, _api, entered);
        const std::optional<GiftCardPayment> payment = co_await guarded(this, std::move(paying));
        if (payment) {
            _added(PaymentFraction{.method = QStringLiteral("gift_card"), .amountMinor = payment->debitedMinor, .giftCard = *payment});
            co_await _keepFractions();
        }
    } else {
        const qint64 amount = _state.paymentMinor().value_or(0);
        // The change is what was handed over beyond the amount recorded: with a payment of 1250
        // cents and 2000 received, 750 is stored beside the 1250. If the received text gives no
        // value, the amount itself is used and the change is zero.
        const qint64 change = _state.isCash() ? _state.receivedMinor().value_or(amount) - amount : 0;
        _added(PaymentFraction{.method = code, .amountMinor = amount, .changeMinor = change});
        co_await _keepFractions();
    }
}

// Takes a payment out of the list. It does not test _state.busy, because the press that runs it
// has itself set the flag through _writeOptions; testing it would make every removal return at
// once.
QCoro::Task<void> PaymentScreen::_remove(WriteHandle write, int index)
{
    // The index was captured when the button was drawn, so its range is checked again here against
    // the list as it is now.
    if (_state.retryPending || index < 0 || index >= _state.fractions.size())
        co_return;
    // A copy and not a reference, since the list could be changed or reallocated while the credit
    // is awaited.
    const PaymentFraction fraction = _state.fractions[index];
    if (fraction.isDeposit || fraction.terminalPaymentId || fraction.bankReference)
        co_return;
    // The card is credited before the fraction disappears. If the credit fails, the payment stays
    // in the list and still counts for the sale, so the client does not lose the debited amount.
    if (fraction.giftCard) {
        bool credited = false;
        try {
            co_await guarded(this, creditGiftCard(write, _api, *fraction.giftCard));
            credited = true;
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
        }
        if (!credited) {
            _error = kCreditFailedText;
            _rebuild();
            co_return;
        }
    }
    _state.fractions.removeAt(index);
    _method.reset();
    _state.method.clear();
    _state.terminalCard = false;
    _error.reset();
    _rebuild();
    // The shortened list is stored too; otherwise a restart would bring back a payment that was
    // removed and, for a gift card, already credited.
    co_await _keepFractions();
}

// Chooses how the excess is returned. The choice is drawn at once, and the web shops are fetched
// only when store credit is first picked.
QCoro::Task<void> PaymentScreen::_chooseExcess(bool storeCredit)
{
    if (_state.busy || _state.retryPending)
        co_return;
    _state.storeCredit = storeCredit;
    _rebuild();
    // An unset _shops means not loaded yet, while an empty list means loaded with no shop. After a
    // failed request it stays unset, so picking store credit again repeats the request; after a
    // success the shop already chosen is kept.
    if (!storeCredit || _shops)
        co_return;
    try {
        QCoro::Task<Json> loading = TerminalPaymentsService(_api).giftCardShops();
        const Json data = co_await guarded(this, std::move(loading));
        QList<QPair<QString, QString>> shops;
        for (const Json& entry : caisse_answer::listIn(data)) {
            if (!entry.is_object())
                continue;
            // An entry without a uuid could not be named in the refund, so it is left out. One
            // without a name stays in the list with an empty label.
            const QString uuid = caisse_json::optionalText(entry, "integration_uuid").value_or(QString());
            if (!uuid.isEmpty())
                shops.append({caisse_json::optionalText(entry, "name").value_or(QString()), uuid});
        }
        // The first shop is preselected, which matches the combo box's first row and covers the
        // single-shop case, where no combo box is drawn.
        _shops = shops;
        if (shops.isEmpty())
            _state.integrationUuid.reset();
        else
            _state.integrationUuid = shops.first().second;
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (const std::exception& failure) {
        _error = errorText(failure);
    }
    _rebuild();
}

QCoro::Task<void> PaymentScreen::_markCashOperations(QString saleUuid)
{
    CashMachine* machine = _request.cashMachine;
    if (!machine)
        co_return;
    // This local copy lives in the coroutine frame and keeps a shared machine alive across the
    // suspensions below.
    const std::shared_ptr<CashMachine> owner = _cashMachineOwner;
    // Each booking is wrapped on its own, so a failed import does not stop the payments below from
    // being marked one by one.
    co_await payIgnoring(machine->importSale(saleUuid));
    // Operations stored under a key a refusal dropped are booked by their own id.
    for (const PaymentFraction& fraction : _state.fractions)
        if (fraction.cashAliasId)
            co_await payIgnoring(machine->markImported(*fraction.cashAliasId));
}

// A new sale uuid is kept with the cart before anything goes out under it,
// so that a retry, after a restart too, sends it again.
QCoro::Task<bool> PaymentScreen::_ensureSaleUuid()
{
    if (_saleUuid)
        co_return true;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (_request.keepSaleUuid) {
        try {
            QCoro::Task<void> keeping = _request.keepSaleUuid(made);
            co_await guarded(this, std::move(keeping));
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            _error = kKeyNotKeptText;
            co_return false;
        }
    }
    // Assigned only after the cart has accepted it. If keeping it fails, _saleUuid remains empty
    // and the next attempt makes a fresh one, nothing having been sent under the first.
    _saleUuid = made;
    co_return true;
}

// Refused: nothing was sold, the next validation makes a new sale.
QCoro::Task<void> PaymentScreen::_dropSaleUuid()
{
    // Cleared in memory first, so the next validation makes a new uuid even when the cart fails to
    // forget the old one. That failure is ignored; only a cancellation gets through, because
    // guarded is on the outside.
    _saleUuid.reset();
    if (_request.keepSaleUuid) {
        QCoro::Task<void> dropping = _request.keepSaleUuid(std::nullopt);
        co_await guarded(this, payIgnoring(std::move(dropping)));
    }
}

// Sends the checkout and sorts the outcome into three: sold or pending closes the screen with the
// sale, refused or rejected drops the uuid and lets the payments be edited, and unknown keeps the
// uuid and locks the payments for a retry.
QCoro::Task<void> PaymentScreen::_submit(WriteHandle write)
{
    if (!_state.isFullyPaid())
        co_return;
    _error.reset();
    _rebuild();
    const bool kept = co_await _ensureSaleUuid();
    if (!kept) {
        _rebuild();
        co_return;
    }
    // Copied because _saleUuid is a member that can be reset, while the body sent and the later
    // booking of machine operations must carry the same value.
    const QString saleUuid = *_saleUuid;
    const Json body = checkoutBody(CheckoutRequest{
        .saleUuid = saleUuid,
        .quoteUuid = _request.quote.quoteUuid,
        .client = _request.client,
        .invoiceRequested = _request.invoiceRequested,
        .storeOrderUuid = _request.storeOrderUuid,
        .exchange = _request.exchange,
        .refunds = excessRefunds(_state.excessMinor(), _state.storeCredit, _state.integrationUuid, _request.giftCardValidityMonths),
        .fractions = _state.fractions});
    std::optional<SaleResult> sale;
    bool refused = false;
    // Nothing leaves the till meanwhile: no other module, company or sign-out.
    const TiskrelLeaveGuard::Writing writing(this);
    // Tells the destructor that the server may be recording the sale right now. A cancellation is
    // rethrown before the flag is lowered, so a screen destroyed in the middle of the request
    // leaves the gift card debits in place.
    _checkoutInFlight = true;
    try {
        QCoro::Task<Json> sending = TerminalSalesService(_api).checkout(write, body);
        const Json checkedOut = co_await guarded(this, std::move(sending));
        sale = SaleResult::fromJson(checkedOut);
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& failure) {
        // Only a 4xx status proves that nothing was sold. A 422 is a refusal and unlocks the
        // payments; a 503, or a failure without any status, leaves the outcome open, so the retry
        // stays pending under the same uuid.
        refused = failure.status() && *failure.status() >= 400 && *failure.status() <= 499;
        _state.retryPending = !refused;
        _error = readableCheckoutError(failure);
    } catch (...) {
        // This also catches an answer that could not be read into a SaleResult. The server may
        // have recorded the sale by then, so it is treated as unknown and not as refused.
        _state.retryPending = true;
        _error = kOfflineText;
    }
    _checkoutInFlight = false;
    // Done after the try block because co_await is not allowed inside a catch handler.
    if (refused)
        co_await _dropSaleUuid();
    if (!sale) {
        _rebuild();
        co_return;
    }
    // A pending sale counts as made: it goes on to the booking below and closes the screen just
    // like a completed one.
    if (!sale->isCompleted() && !sale->isPending()) {
        // Rejected: nothing was sold, so nothing is booked and the screen stays.
        _state.retryPending = false;
        _error = sale->error.value_or(QStringLiteral("Vente rejetée par Gestion."));
        co_await _dropSaleUuid();
        _rebuild();
        co_return;
    }
    // Booked only now that the sale is accepted, and before the screen is popped, as the loop
    // still reads the fractions.
    co_await guarded(this, _markCashOperations(saleUuid));
    // Adds the change of the cash payments to whatever the answer already reports, so the total
    // covers both: two cash payments with 750 and 120 cents of change add 870.
    for (const PaymentFraction& fraction : _state.fractions)
        if (fraction.method == u"cash")
            sale->changeMinor += fraction.changeMinor;
    // Set before the pop, so that the destructor finds it and does not credit gift cards that have
    // paid for a recorded sale.
    _completed = true;
    _router.pop(*sale);
}

void PaymentScreen::_back()
{
    if (_state.busy)
        return;
    launch(this, _leave());
}

// What leaving does to the payments taken here: kept with the cart, or,
// without a place to keep them, the machine's cash left in it and the rest
// put back or to be matched.
QString PaymentScreen::_leaveMessage() const
{
    qint64 inMachine = 0;
    qint64 taken = 0;
    for (const PaymentFraction& fraction : _state.fractions) {
        if (fraction.isDeposit)
            continue;
        taken += fraction.amountMinor;
        if (fraction.cashAliasId)
            inMachine += fraction.amountMinor;
    }
    if (_request.keepFractions)
        return kKeptPaymentsText.arg(formatMinor(taken));
    if (inMachine > 0)
        return QStringLiteral("Le paiement au monnayeur de ") + formatMinor(inMachine)
             + QStringLiteral(" reste dans la machine. Il sera proposé au prochain encaissement de ce poste, "
                              "ou pourra être enregistré comme apport dans « Mouvement d’espèces ».");
    return QStringLiteral("Les paiements déjà encaissés (") + formatMinor(taken)
         + QStringLiteral(") ne seront pas enregistrés : les cartes cadeaux sont recréditées, un paiement sur le terminal "
                          "reste à rapprocher.");
}

// Cash the machine took for this sale stays in it: the seller is told where
// it goes before the screen is left.
QCoro::Task<void> PaymentScreen::_leave()
{
    if (holdsPayments()) {
        // Built before the dialog and captured by value, so the dialog's content does not need the
        // screen.
        const QString message = _leaveMessage();
        std::function<QWidget*(FocusRoute*)> builder = [message](FocusRoute* route) -> QWidget* {
            auto* surface = new CaisseDialogSurface;
            surface->setObjectName(QStringLiteral("payment-leave-dialog"));
            surface->setFixedWidth(420);
            auto* layout = new QVBoxLayout(surface);
            layout->setContentsMargins(20, 20, 20, 16);
            auto* title = payText(kLeaveTitle);
            title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
            layout->addWidget(title);
            layout->addWidget(payText(message));
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            auto* stay = new QPushButton(QStringLiteral("Rester"));
            stay->setObjectName(QStringLiteral("payment-leave-stay"));
            QObject::connect(stay, &QPushButton::clicked, route, [route] { route->closeWith(false); });
            auto* leave = new QPushButton(QStringLiteral("Quitter l’encaissement"));
            leave->setObjectName(QStringLiteral("payment-leave-confirm"));
            TiskrelTheme::setVariant(leave, QStringLiteral("filled"));
            QObject::connect(leave, &QPushButton::clicked, route, [route] { route->closeWith(true); });
            row->addWidget(stay);
            row->addWidget(leave);
            layout->addLayout(row);
            return surface;
        };
        QCoro::Task<std::optional<bool>> asking = showCaisseDialog<bool>(std::move(builder), this, kCaisseBarrierDismisses);
        const std::optional<bool> leaving = co_await guarded(this, std::move(asking));
        // Dismissing the dialog by its barrier gives no answer and counts as staying. Busy is
        // tested again because time has passed since _back tested it.
        if (!leaving.value_or(false) || _state.busy)
            co_return;
    }
    _router.pop();
}

// Shows in a dialog the same two panes that a wide screen has on its left. They are built by this
// screen but live in the dialog, so _rebuild does not refresh them; the fill function below does.
QCoro::Task<void> PaymentScreen::_showTicket()
{
    // The sheet can be filled again later, so it checks through this pointer that the screen still
    // exists before asking it for panes.
    QPointer<PaymentScreen> self(this);
    std::function<QWidget*(FocusRoute*)> builder = [self](FocusRoute* route) -> QWidget* {
        auto* sheet = new CaisseDialogSurface;
        sheet->setObjectName(QStringLiteral("payment-ticket-sheet"));
        sheet->setProperty(FocusRoute::kMaxWidthProperty, 720);
        sheet->setProperty(FocusRoute::kMaxHeightShareProperty, 0.8);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(20, 16, 20, 16);
        auto* close = new QPushButton(QStringLiteral("Fermer le ticket"));
        QObject::connect(close, &QPushButton::clicked, sheet, [route] { route->close(); });
        layout->addWidget(close, 0, Qt::AlignRight);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        layout->addWidget(scroll, 1);
        // The function is held by a shared pointer that it also captures, because the toggle has
        // to be able to run it again. That makes it own itself, and emptying it when the sheet is
        // destroyed is what breaks the cycle.
        auto fill = std::make_shared<std::function<void()>>();
        *fill = [self, scroll, fill] {
            if (!self)
                return;
            auto* inner = new QWidget;
            auto* column = new QVBoxLayout(inner);
            column->addWidget(self->_salePane());
            // The callback holds only a weak pointer, so the toggle button does not keep the fill
            // alive. The refill waits for the next turn of the event loop because setWidget
            // deletes the old content, and with it the very button whose click is being handled.
            std::weak_ptr<std::function<void()>> again = fill;
            column->addWidget(self->_ticketPane([again] {
                if (auto redo = again.lock())
                    QTimer::singleShot(0, [redo] { (*redo)(); });
            }));
            column->addStretch(1);
            scroll->setWidget(inner);
        };
        (*fill)();
        sheet->setMinimumHeight(400);
        // The fill lives as long as the sheet.
        QObject::connect(sheet, &QObject::destroyed, [fill] { *fill = {}; });
        return sheet;
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), this, kCaisseBarrierDismisses);
    co_await std::move(showing);
}

// Read-only summary of the client. A client without a display name appears as "Client", and an
// absent or empty e-mail or VAT number is simply left out of the details line.
QWidget* PaymentScreen::_salePane()
{
    const TiskrelColors& colors = TiskrelTheme::colors();
    QFrame* card = payCard();
    auto* column = new QVBoxLayout(card);
    auto* title = payText(QStringLiteral("Vente"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium));
    column->addWidget(title);
    auto* clientRow = new QHBoxLayout;
    const bool hasClient = _request.client.has_value();
    clientRow->addWidget(new TiskrelIconLabel(hasClient ? QStringLiteral("person") : QStringLiteral("person_off"), 20), 0, Qt::AlignTop);
    QString name = hasClient ? payClientField(*_request.client, "display_name") : QString();
    if (hasClient && name.isEmpty())
        name = QStringLiteral("Client");
    clientRow->addWidget(payText(hasClient ? name : QStringLiteral("Client au comptoir (vente anonyme)"), QStringLiteral("font-weight: 600;")), 1);
    column->addLayout(clientRow);
    if (hasClient) {
        QStringList details;
        for (const char* key : {"email", "vat_number"})
            if (const QString value = payClientField(*_request.client, key); !value.isEmpty())
                details << value;
        if (!details.isEmpty())
            column->addWidget(payText(details.join(QStringLiteral(" · "))));
    } else {
        column->addWidget(payText(QStringLiteral("Aucune facture possible sans client.")));
    }
    if (_request.invoiceRequested) {
        auto* invoiceRow = new QHBoxLayout;
        invoiceRow->addWidget(new TiskrelIconLabel(QStringLiteral("receipt_long"), 18), 0, Qt::AlignTop);
        invoiceRow->addWidget(payText(QStringLiteral("Facture demandée au nom de ce client.")), 1);
        column->addLayout(invoiceRow);
    }
    auto* note = payText(QStringLiteral("Client, régime de TVA et facture se règlent à l’étape précédente."),
                         QStringLiteral("font-size: 12px; color: %1;").arg(colors.onSurfaceVariant.name()));
    column->addWidget(note);
    return card;
}

// The optional callback runs after the lines are shown or hidden. The left column passes none, as
// _rebuild replaces it anyway; the ticket dialog passes one, since _rebuild does not reach it.
QWidget* PaymentScreen::_ticketPane(std::function<void()> toggled)
{
    const TiskrelColors& colors = TiskrelTheme::colors();
    QFrame* card = payCard();
    auto* column = new QVBoxLayout(card);
    column->addWidget(new CaisseSectionHeading(QStringLiteral("receipt_long"), QStringLiteral("Ticket en cours"),
                                               QStringLiteral("Montants calculés par Gestion, promotions comprises.")));
    column->addWidget(new QuoteSummaryTable(_request.quote));
    const qsizetype count = _request.quote.lines.size();
    auto* toggle = new QPushButton(_showLines ? QStringLiteral("Masquer le détail des articles")
                                              : QStringLiteral("Voir le détail des articles (%1)").arg(count));
    toggle->setObjectName(QStringLiteral("toggle-lines"));
    TiskrelTheme::setVariant(toggle, QStringLiteral("text"));
    toggle->setEnabled(!_state.busy);
    connect(toggle, &QPushButton::clicked, this, [this, toggled] {
        if (_state.busy)
            return;
        _showLines = !_showLines;
        // Still needed when the toggle sits in the dialog: _showLines is shared, so the wide
        // layout behind it would otherwise show the other setting.
        _rebuild();
        if (toggled)
            toggled();
    });
    column->addWidget(toggle, 0, Qt::AlignLeft);
    if (_showLines) {
        for (const QuoteLine& line : _request.quote.lines) {
            auto* row = new QHBoxLayout;
            auto* texts = new QVBoxLayout;
            texts->addWidget(payText(line.description, QStringLiteral("font-weight: 600;")));
            texts->addWidget(payText(QStringLiteral("Quantité : ") + payQuantity(line.quantity),
                                     QStringLiteral("font-size: 12px; color: %1;").arg(colors.onSurfaceVariant.name())));
            // The discount is held as a positive number and negated for display, so 150 is written
            // as minus 150 cents. A missing or empty label falls back to a general word.
            if (line.promoMinor > 0) {
                const QString label = line.promoLabel && !line.promoLabel->isEmpty() ? *line.promoLabel : QStringLiteral("Promotion");
                texts->addWidget(payText(label + QStringLiteral(" · ") + formatMinor(-line.promoMinor),
                                         QStringLiteral("font-size: 12px; color: %1;").arg(colors.primary.name())));
            }
            row->addLayout(texts, 1);
            row->addWidget(payText(formatMinor(line.lineTtcMinor), QStringLiteral("font-weight: 600;")), 0, Qt::AlignTop);
            column->addLayout(row);
        }
    }
    return card;
}

// Builds the amount fields, the quick chips and the keypad for the chosen method. The width is
// that of the workspace and is passed in, since a widget just created has no useful size of its
// own yet.
QWidget* PaymentScreen::_entryArea(int width)
{
    const TiskrelColors& colors = TiskrelTheme::colors();
    auto* area = new QWidget;
    auto* outer = new QBoxLayout(QBoxLayout::TopToBottom, area);
    outer->setContentsMargins(0, 0, 0, 0);
    // The keypad goes beside the fields when there is room for both, or when the screen is too low
    // to stack them: at 500 wide it sits below, unless the height is under 400.
    const bool keypadBeside = width >= 600 || (height() < 400 && width >= 340);
    outer->setDirection(keypadBeside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    auto* fieldsColumn = new QVBoxLayout;

    const bool cash = _state.isCash();
    // The fields are buttons, not line edits, because their text comes from the on-screen keys.
    // The target flag only draws the highlight, while received decides which text a click hands to
    // the keypad.
    const auto field = [&](const QString& key, const QString& label, const QString& text, bool target, bool received) {
        auto* button = new QPushButton;
        button->setObjectName(key);
        button->setText(text.isEmpty() ? QStringLiteral("€") : text + QStringLiteral("\u00A0€"));
        button->setAccessibleName(label);
        button->setMinimumHeight(56);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: right; padding: 0 14px; font-size: 22px; font-weight: 700;"
                                             " border: %1px solid %2; border-radius: 12px; background: %3; }")
                                  .arg(target ? 2 : 1)
                                  .arg(target ? colors.primary.name() : colors.outline.name(),
                                       target ? colors.primaryContainer.name() : QStringLiteral("transparent")));
        button->setEnabled(!_state.busy);
        connect(button, &QPushButton::clicked, this, [this, received] { _target(received); });
        auto* box = new QVBoxLayout;
        box->addWidget(payText(label, QStringLiteral("font-size: 12px;")));
        box->addWidget(button);
        return box;
    };
    auto* fields = new QBoxLayout(width >= 300 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    fields->addLayout(field(QStringLiteral("payment-amount"), QStringLiteral("À encaisser"), _state.amountText, !_editingReceived, false), 1);
    if (cash)
        fields->addLayout(field(QStringLiteral("cash-received"), QStringLiteral("Espèces reçues"), _state.receivedText, _editingReceived, true), 1);
    fieldsColumn->addLayout(fields);

    auto* chips = new QGridLayout;
    int chip = 0;
    const int perRow = width >= 420 ? 2 : 1;
    // Puts each chip in the next free grid cell. With two per row, the fifth chip has index 4 and
    // lands in row 2, column 0. The passed condition is combined with busy, so callers give only
    // their own reason to disable it.
    const auto quick = [&](const QString& text, bool enabled, std::function<void()> action) {
        auto* button = new QPushButton(text);
        button->setEnabled(enabled && !_state.busy);
        connect(button, &QPushButton::clicked, this, std::move(action));
        chips->addWidget(button, chip / perRow, chip % perRow);
        ++chip;
        return button;
    };
    if (cash) {
        for (const int euros : {5, 10, 20, 50})
            quick(QStringLiteral("%1\u00A0€ reçus").arg(euros), true, [this, euros] {
                if (_state.busy)
                    return;
                // Only the received cash is changed; the amount to pay stays. For 1250 cents to
                // pay, the 20 euro chip leads to 750 of change.
                _state.receivedText = QStringLiteral("%1,00").arg(euros);
                _editingReceived = true;
                _replaceNext = true;
                _rebuild();
            });
    }
    const qint64 remaining = _state.remainingMinor();
    quick(QStringLiteral("Tout le solde"), true, [this] { _fill(_state.remainingMinor()); });
    // An odd number of cents is rounded up, so 1251 gives 626 now and 625 later. Below 2 cents
    // there is nothing to split. The remaining amount is read again at the click, not taken from
    // the moment of drawing.
    quick(QStringLiteral("La moitié du solde"), remaining >= 2, [this] { _fill((_state.remainingMinor() + 1) / 2); });
    QPushButton* clear = quick(QStringLiteral("Effacer le montant"), true, [this] { _key(QStringLiteral("clear")); });
    clear->setIcon(materialIcon(QStringLiteral("backspace"), 18, colors.primary));
    fieldsColumn->addLayout(chips);

    const std::optional<qint64> payment = _state.paymentMinor();
    if (cash) {
        const std::optional<qint64> received = _state.receivedMinor();
        // Zero is shown as long as either text gives no value, so a half-typed amount does not
        // show a misleading sum to give back.
        const qint64 change = received && payment ? *received - *payment : 0;
        QFrame* box = payCard();
        auto* boxRow = new QHBoxLayout(box);
        boxRow->addWidget(payText(QStringLiteral("Monnaie à rendre")), 1);
        auto* changeText = payText(formatMinor(change), QStringLiteral("font-size: 20px; font-weight: 800;"));
        changeText->setObjectName(QStringLiteral("payment-change"));
        boxRow->addWidget(changeText);
        fieldsColumn->addWidget(box);
        // Shown only for a real part payment; when the payment covers the rest, the line would
        // always say zero.
        if (payment && *payment > 0 && *payment < remaining) {
            auto* after = new QHBoxLayout;
            after->addWidget(payText(QStringLiteral("Reste après ce paiement")), 1);
            after->addWidget(payText(formatMinor(remaining - *payment), QStringLiteral("font-weight: 700;")));
            fieldsColumn->addLayout(after);
        }
    }
    if (const std::optional<qint64> entered = _state.enteredMinor(); entered && *entered > remaining)
        fieldsColumn->addWidget(payText(QStringLiteral("Le montant dépasse le reste à payer."), QStringLiteral("color: %1;").arg(colors.error.name())));
    fieldsColumn->addStretch(1);
    outer->addLayout(fieldsColumn, 3);

    auto* keypad = new QGridLayout;
    const QStringList keys{"1", "2", "3", "4", "5", "6", "7", "8", "9", ",", "0", "backspace"};
    for (int i = 0; i < keys.size(); ++i) {
        const QString key = keys[i];
        auto* button = new QPushButton(key == u"backspace" ? QString() : key);
        button->setObjectName(QStringLiteral("payment-key-") + key);
        if (key == u"backspace") {
            button->setIcon(materialIcon(QStringLiteral("backspace"), 22, colors.onSurface));
            button->setAccessibleName(QStringLiteral("Effacer le dernier chiffre"));
        }
        button->setMinimumSize(56, 48);
        button->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
        button->setEnabled(!_state.busy);
        connect(button, &QPushButton::clicked, this, [this, key] { _key(key); });
        // Three keys a row in list order: "0" has index 10 and comes to row 3, column 1, between
        // the comma and backspace.
        keypad->addWidget(button, i / 3, i % 3);
    }
    // At its own height, from the top: stretched to the fields' column, its
    // last row went below the bottom bar.
    auto* keypadColumn = new QVBoxLayout;
    keypadColumn->addLayout(keypad);
    keypadColumn->addStretch(1);
    outer->addLayout(keypadColumn, keypadBeside ? 2 : 0);
    return area;
}

// Draws the header, the recorded payments, the choice for an excess and, while something remains
// to be paid, the methods with their entry area.
QWidget* PaymentScreen::_workspace(int width)
{
    const TiskrelColors& colors = TiskrelTheme::colors();
    auto* workspace = new QWidget;
    workspace->setObjectName(QStringLiteral("payment-workspace"));
    auto* column = new QVBoxLayout(workspace);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* headTexts = new QVBoxLayout;
    const bool paid = _state.isFullyPaid();
    auto* rest = payText(paid ? QStringLiteral("Paiements complets") : QStringLiteral("Reste à payer : ") + formatMinor(_state.remainingMinor()),
                         QStringLiteral("font-size: 24px; font-weight: 800;"));
    rest->setObjectName(QStringLiteral("payment-remaining"));
    headTexts->addWidget(rest);
    headTexts->addWidget(payText(QStringLiteral("Total ") + formatMinor(_state.totalMinor) + QStringLiteral(" · ")
                                 + QString::number(_request.quote.lines.size()) + QStringLiteral(" article(s)")));
    if (_request.exchange)
        headTexts->addWidget(payText(QStringLiteral("Échange ticket ") + _request.exchange->documentNumber + QStringLiteral(" : −")
                                     + formatMinor(_state.creditMinor())));
    header->addLayout(headTexts, 1);
    auto* ticket = new QPushButton(materialIcon(QStringLiteral("receipt_long"), 18, colors.primary), QStringLiteral("Voir le ticket"));
    ticket->setObjectName(QStringLiteral("payment-show-ticket"));
    connect(ticket, &QPushButton::clicked, this, [this] { launch(this, _showTicket()); });
    header->addWidget(ticket, 0, Qt::AlignTop);
    column->addLayout(header);

    if (!_state.fractions.isEmpty()) {
        auto* cards = new QHBoxLayout;
        // The index is captured by the remove button, so a change to the list needs a rebuild
        // before the next press, or a button would point at another payment.
        for (int index = 0; index < _state.fractions.size(); ++index) {
            const PaymentFraction& fraction = _state.fractions[index];
            QFrame* card = payCard();
            card->setObjectName(QStringLiteral("recorded-payment-%1").arg(index));
            // Renaming the card took it out of reach of the style payCard had set, which selects
            // by the old name, so the border is given again under the new one.
            card->setStyleSheet(QStringLiteral("QFrame#recorded-payment-%1 { border: 1px solid %2; border-radius: 14px; }")
                                    .arg(index)
                                    .arg(colors.outlineVariant.name()));
            auto* row = new QHBoxLayout(card);
            auto* texts = new QVBoxLayout;
            texts->addWidget(payText(_methodLabel(fraction.method), QStringLiteral("font-weight: 600;")));
            if (fraction.isDeposit)
                texts->addWidget(payText(QStringLiteral("Acompte déjà enregistré"), QStringLiteral("font-size: 12px;")));
            texts->addWidget(payText(formatMinor(fraction.amountMinor), QStringLiteral("font-size: 18px; font-weight: 800;")));
            if (fraction.method == u"cash" && fraction.changeMinor > 0)
                texts->addWidget(payText(QStringLiteral("Rendu de monnaie ") + formatMinor(fraction.changeMinor), QStringLiteral("font-size: 12px;")));
            row->addLayout(texts, 1);
            auto* remove = new QPushButton(materialIcon(QStringLiteral("close"), 18, colors.onSurfaceVariant), QString());
            remove->setObjectName(QStringLiteral("remove-payment-%1").arg(index));
            // The same test as in _remove: money already taken by the terminal or the machine
            // cannot be undone by deleting a line here. The button is disabled with a tooltip that
            // gives the reason.
            const bool hardware = fraction.terminalPaymentId || fraction.bankReference;
            remove->setEnabled(!_state.busy && !_state.retryPending && !fraction.isDeposit && !hardware);
            remove->setToolTip(fraction.isDeposit ? QStringLiteral("Acompte déjà encaissé : impossible de le retirer ici")
                               : hardware          ? QStringLiteral("Encaissé sur le matériel : impossible de le retirer ici")
                                                   : QStringLiteral("Retirer ce paiement"));
            onPressRun(remove, this, [this, index](WriteHandle write) { return _remove(write, index); }, _writeOptions());
            row->addWidget(remove, 0, Qt::AlignTop);
            cards->addWidget(card);
        }
        cards->addStretch(1);
        column->addLayout(cards);
    }

    // Appears when more has come in than is due, and lets the seller return it as cash or as store
    // credit before validating.
    if (_state.excessMinor() > 0) {
        QFrame* box = payCard();
        auto* excess = new QVBoxLayout(box);
        excess->addWidget(payText(QStringLiteral("À rendre au client : ") + formatMinor(_state.excessMinor()), QStringLiteral("font-weight: 700;")));
        auto* choice = new QHBoxLayout;
        for (const bool credit : {false, true}) {
            auto* option = new QPushButton(materialIcon(credit ? QStringLiteral("card_giftcard") : QStringLiteral("payments"), 18, colors.primary),
                                           credit ? QStringLiteral("Avoir") : QStringLiteral("Espèces"));
            option->setObjectName(credit ? QStringLiteral("excess-store-credit") : QStringLiteral("excess-cash"));
            option->setCheckable(true);
            option->setChecked(_state.storeCredit == credit);
            option->setEnabled(!_state.busy && !_state.retryPending);
            connect(option, &QPushButton::clicked, this, [this, credit] { launch(this, _chooseExcess(credit)); });
            choice->addWidget(option);
        }
        choice->addStretch(1);
        excess->addLayout(choice);
        if (_state.storeCredit && _shops && _shops->isEmpty())
            excess->addWidget(payText(QStringLiteral("Aucune boutique web n’est acceptée pour les cartes cadeaux sur cette caisse."),
                                      QStringLiteral("color: %1;").arg(colors.error.name())));
        // With a single shop there is nothing to choose, and _chooseExcess has already selected
        // it.
        if (_state.storeCredit && _shops && _shops->size() > 1) {
            excess->addWidget(payText(QStringLiteral("Boutique web de l’avoir"), QStringLiteral("font-size: 12px;")));
            auto* shops = new QComboBox;
            shops->setObjectName(QStringLiteral("excess-shop"));
            for (const auto& [name, uuid] : *_shops)
                shops->addItem(name, uuid);
            // findData gives -1 when the stored shop is not in the list; the first row is then
            // shown instead of an empty box.
            shops->setCurrentIndex(std::max(0, shops->findData(_state.integrationUuid.value_or(QString()))));
            shops->setEnabled(!_state.busy && !_state.retryPending);
            // The activated signal comes from the user's choice only, so setting the index while
            // building does not write back into the state.
            connect(shops, &QComboBox::activated, this, [this, shops](int index) {
                _state.integrationUuid = shops->itemData(index).toString();
            });
            excess->addWidget(shops);
        }
        column->addWidget(box);
    }

    // Nothing is left to pay, so the methods and the keypad are not built at all and the check
    // mark takes their place.
    if (paid || _state.remainingMinor() < 1) {
        column->addWidget(new TiskrelIconLabel(QStringLiteral("check_circle"), 72, [](const TiskrelColors& c) { return CaissePalette::checkout(c.dark); }),
                          0, Qt::AlignHCenter);
        column->addStretch(1);
        return workspace;
    }
    // As many methods a row as the width holds, on as many rows as needed.
    auto* methodGrid = new QGridLayout;
    QFont bold = font();
    bold.setBold(true);
    int widest = 0;
    for (const PaymentMethod& method : _methods)
        widest = std::max(widest, QFontMetrics(bold).horizontalAdvance(method.label));
    // The label in the till's larger button type, the icon and the padding.
    const int perRow = std::max(1, std::min(int(_methods.size()), width / (widest * 6 / 5 + 80)));
    for (int i = 0; i < _methods.size(); ++i) {
        const PaymentMethod method = _methods[i];
        auto* button = new QPushButton(materialIcon(method.icon, 22, colors.primary), method.label);
        button->setObjectName(QStringLiteral("method-") + method.code);
        button->setCheckable(true);
        button->setChecked(_method && _method->code == method.code);
        button->setMinimumHeight(56);
        if (button->isChecked())
            button->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid %1; background: %2; }")
                                      .arg(colors.primary.name(), colors.primaryContainer.name()));
        button->setEnabled(!_state.busy && !_state.retryPending);
        connect(button, &QPushButton::clicked, this, [this, method] { _chooseMethod(method); });
        methodGrid->addWidget(button, i / perRow, i % perRow);
    }
    column->addLayout(methodGrid);
    if (!_method)
        column->addWidget(payText(QStringLiteral("Choisissez un moyen de paiement")));
    else
        column->addWidget(_entryArea(width));
    column->addStretch(1);
    return workspace;
}

// Replaces the body and updates the header, error line and main button from _state. The main
// button itself is kept and only relabelled, because the running checkout press is tied to it.
void PaymentScreen::_rebuild()
{
    const TiskrelColors& colors = TiskrelTheme::colors();
    // With payments taken, only the header's back (which asks first) leaves.
    setProperty("caisseBackRefused", _state.busy || holdsPayments());
    _scaffold->setActions({TiskrelHeaderAction{.key = QStringLiteral("payment-back"),
                                               .icon = QStringLiteral("arrow_back"),
                                               .label = QStringLiteral("Retour à la vente"),
                                               .tooltip = QStringLiteral("Retour à la vente"),
                                               .onPressed = [this] { _back(); },
                                               .enabled = !_state.busy}});
    // Deletion is deferred because a rebuild often starts from a click on a button inside the old
    // content, which has to exist until its handler returns.
    if (_content)
        _content->deleteLater();
    const QMargins margins = _bodyLayout->contentsMargins();
    const int inner = std::max(0, width() - margins.left() - margins.right());
    _wide = width() >= 1000;
    auto* content = new QWidget;
    _content = content;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    if (_wide) {
        auto* left = new QWidget;
        auto* leftColumn = new QVBoxLayout(left);
        leftColumn->setContentsMargins(0, 0, 0, 0);
        leftColumn->addWidget(_salePane());
        leftColumn->addWidget(_ticketPane({}));
        leftColumn->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(left);
        row->addWidget(scroll, 4);
    }
    // Room kept for the scroll bar.
    const int workspaceWidth = (_wide ? (inner - 20) * 6 / 10 : inner) - 16;
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(_workspace(workspaceWidth));
    row->addWidget(scroll, 6);
    _bodyLayout->addWidget(content);

    // Kept payments over a total that changed since: said before anything else.
    const qint64 over = _state.paidMinor() - _state.dueMinor();
    const std::optional<QString> shown =
        over > 0 ? std::optional<QString>(kOverpaidText.arg(formatMinor(over), formatMinor(std::max<qint64>(_state.dueMinor(), 0)))) : _error;
    _errorLine->setVisible(shown.has_value());
    _errorLine->setText(shown.value_or(QString()));
    _errorLine->setStyleSheet(QStringLiteral("color: %1;").arg(colors.error.name()));

    // The one button has two roles, and its object name, text and style change with the role.
    // Fully paid wins over a chosen method, as no further payment can be added then.
    const bool validate = !_method || _state.isFullyPaid();
    QString label;
    if (validate) {
        _action->setObjectName(QStringLiteral("validate-payment"));
        if (_state.busy)
            label = QStringLiteral("Encaissement…");
        else if (_state.retryPending)
            label = QStringLiteral("Réessayer ") + formatMinor(_state.dueMinor());
        else if (_state.excessMinor() < 1)
            label = QStringLiteral("Valider ") + formatMinor(_state.dueMinor());
        else
            label = QStringLiteral("Valider · rendre ") + formatMinor(_state.excessMinor());
        // Before the sale is fully paid the button is shown with its amount but disabled, so the
        // seller sees what is due. In a retry it stays enabled, being the only way to send the
        // checkout again.
        _action->setEnabled(_state.isFullyPaid() && !_state.busy);
        const QColor accent = CaissePalette::checkout(this);
        _action->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; font-weight: 700; border: none; border-radius: 14px; }"
                                              "QPushButton:disabled { background: %3; color: %4; }")
                                   .arg(accent.name(), TiskrelTheme::isDark() ? QStringLiteral("#063B32") : QStringLiteral("white"),
                                        colors.surfaceContainerHigh.name(), colors.onSurfaceVariant.name()));
    } else {
        _action->setObjectName(QStringLiteral("add-payment"));
        const std::optional<qint64> payment = _state.paymentMinor();
        if (_state.isCash())
            label = !payment || *payment < 1 ? QStringLiteral("Saisir les espèces reçues")
                                             : QStringLiteral("Encaisser ") + formatMinor(*payment) + QStringLiteral(" en espèces");
        else if (_state.terminalCard)
            label = QStringLiteral("Payer sur le terminal");
        else if (_method->code == u"cashdro")
            label = QStringLiteral("Encaisser au monnayeur");
        else
            label = QStringLiteral("Confirmer le paiement ") + _method->label;
        _action->setEnabled(_state.canAdd());
        // The accent style of the validation role is cleared before the variant is set; left in
        // place, it would keep covering the button's theme look.
        _action->setStyleSheet({});
        TiskrelTheme::setVariant(_action, QStringLiteral("filled"));
    }
    _action->setText(label);
}

// Opens the screen and waits until it is popped. An empty result means that no providers were
// found for the context, and so nothing was opened, or that the screen was left without a sale. A
// pending sale is returned like a completed one, so callers have to look at its status.
QCoro::Task<std::optional<SaleResult>> openPaymentScreen(QWidget* context, CaisseApi& api, PaymentScreenRequest request)
{
    CaisseProviders* providers = CaisseProviders::of(context);
    if (!providers)
        co_return std::nullopt;
    CaisseRouter& router = providers->router();
    auto* screen = new PaymentScreen(api, router, std::move(request));
    QCoro::Task<std::any> pushing = router.push(QStringLiteral("/encaissement"), screen);
    const std::any result = co_await std::move(pushing);
    // The pointer form of any_cast gives null when the result is empty or of another type, where
    // the value form would throw; leaving through _leave pops no value at all.
    if (const SaleResult* sale = std::any_cast<SaleResult>(&result))
        co_return *sale;
    co_return std::nullopt;
}
