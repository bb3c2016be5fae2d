/*
 * Runs one card payment on the terminal as a state machine kept in _state. The constructor draws
 * the dialog and launches _start, which sends the create; the answers to the create, to the status
 * polls and to a cancel go through _apply, which stores what they say, sets or stops the timer and
 * redraws. _rebuild is also where the route is held or released, so a change of _state takes
 * effect on screen and on closing only once _rebuild has run. One payment uuid, made in the
 * constructor, names the payment in each request and in the outcome.
 */
#include "caisse/features/sales/presentation/payment/terminal_payment_sheet.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_payments_service.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace {

const QString kCancelKey = QStringLiteral("cancel");

// Plain text because the message can come from the server: a "<b>" in it is shown as typed instead
// of being read as markup.
QLabel* terminalText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

// The comparison is exact, so a state the till does not know, or "Completed" with a capital, keeps
// the route held and the polling alive rather than ending the payment.
bool TerminalPaymentDialog::isFinal(const QString& state)
{
    return state == u"completed" || state == u"failed" || state == u"cancelled";
}

TerminalPaymentDialog::TerminalPaymentDialog(FocusRoute* route, CaisseApi& api, QString quoteUuid, qint64 amountMinor, QWidget* parent)
    : CaisseDialogSurface(parent), _route(route), _device(route), _api(api), _quoteUuid(std::move(quoteUuid)),
      _paymentUuid(QUuid::createUuid().toString(QUuid::WithoutBraces)), _amountMinor(amountMinor)
{
    setObjectName(QStringLiteral("terminal-payment-dialog"));
    setFixedWidth(380);
    // One shot per start: the next poll is set only after an answer or a failure, so a slow server
    // does not pile up requests.
    _pollTimer.setSingleShot(true);
    connect(&_pollTimer, &QTimer::timeout, this, [this] { launch(this, _poll()); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Paiement sur le terminal"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
    layout->addWidget(title);
    _body = new QVBoxLayout;
    layout->addLayout(_body);
    _rebuild();
    launch(this, _start());
}

// Escape, the barrier and the close tile do nothing while the payment runs.
void TerminalPaymentDialog::_holdWhileOpen()
{
    if (_state == u"completed")
        _device.settleWith(TerminalPaymentOutcome{_paymentUuid, _amountMinor});
    else if (isFinal(_state))
        _device.settle();
    else
        _device.begin();
}

// Sends the create. An answer goes to _apply, a failure that may still have reached the terminal
// becomes the unconfirmed state and is polled, and a plain refusal ends the payment as failed.
// Cancelled is rethrown before a member is touched.
QCoro::Task<void> TerminalPaymentDialog::_start()
{
    // The amount is a whole number of cents: 12,50 € goes as 1250.
    const Json body{{"payment_uuid", _paymentUuid.toStdString()},
                    {"quote_uuid", _quoteUuid.toStdString()},
                    {"amount_minor", _amountMinor}};
    // The payment is the dialog's device operation: held from here until
    // the server says how it ended.
    const WriteHandle write = _device.begin();
    try {
        QCoro::Task<Json> creating = TerminalPaymentsService(_api).startTerminalPayment(write, body);
        const Json data = co_await guarded(this, std::move(creating));
        if (!data.is_object())
            throw FormatException(QStringLiteral("terminal payment"));
        _apply(data);
        co_return;
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        if (CaisseApi::mayHaveTakenPlace(refused)) {
            // The terminal may be taking the card right now: the same
            // payment is asked for until the server says how it ended.
            _state = kUnconfirmedState;
            _message = kUnconfirmedText;
            _schedulePoll();
            _rebuild();
            co_return;
        }
        _message = refused.message();
    } catch (...) {
        _message = QStringLiteral("Connexion indisponible. Vérifie le réseau puis choisis un autre moyen si besoin.");
    }
    _state = QStringLiteral("failed");
    _pollTimer.stop();
    _rebuild();
}

// Takes over each field only when it is present with the right type, so an answer of
// {"state":"completed"} alone keeps the message and the amount already shown.
void TerminalPaymentDialog::_apply(const Json& data)
{
    if (const Json* state = caisse_json::member(data, "state"); state && state->is_string())
        _state = QString::fromStdString(state->get<std::string>());
    if (const Json* message = caisse_json::member(data, "message"); message && message->is_string())
        _message = QString::fromStdString(message->get<std::string>());
    // A number that does not convert leaves the amount unchanged. The stored value is what the
    // outcome reports, so the server's figure replaces the amount first asked for.
    if (const Json* amount = caisse_json::member(data, "amount_minor"); amount && amount->is_number())
        _amountMinor = checked::truncated(amount->get<double>()).value_or(_amountMinor);
    if (isFinal(_state))
        _pollTimer.stop();
    else
        _schedulePoll();
    // Must come last: for a completed payment the redraw hands the uuid and _amountMinor to the
    // device operation, so the new amount must already be stored.
    _rebuild();
}

void TerminalPaymentDialog::_schedulePoll()
{
    // A poll still waiting is replaced, never doubled.
    _pollTimer.start(kPollInterval.value());
}

QCoro::Task<void> TerminalPaymentDialog::_poll()
{
    if (isFinal(_state))
        co_return;
    // Happens when a cancel is answered during a slow status request: _apply restarts the timer,
    // and its shot comes while _polling is still true.
    if (_polling) {
        // The status request in flight schedules the next one.
        co_return;
    }
    _polling = true;
    try {
        QCoro::Task<Json> asking = TerminalPaymentsService(_api).terminalPayment(_paymentUuid);
        const Json data = co_await guarded(this, std::move(asking));
        if (!data.is_object())
            throw FormatException(QStringLiteral("terminal payment"));
        // Cleared before _apply sets the timer again, so the next shot does not take this request
        // for one still in flight.
        _polling = false;
        _apply(data);
        co_return;
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& failure) {
        // Unknown to the server after an unanswered create: it never began.
        if (_state == kUnconfirmedState && failure.status() == 404) {
            // Only the unconfirmed state reads a 404 as an end. In another state the same 404
            // falls through to the retry below.
            _polling = false;
            _state = QStringLiteral("failed");
            _message = kNeverCreatedText;
            _pollTimer.stop();
            _rebuild();
            co_return;
        }
        // Otherwise silent: the last state stays and the payment is asked for again.
    } catch (...) {
        // Silent: the last state stays and the payment is asked for again.
    }
    _polling = false;
    // Checked again because a cancel may have ended the payment while this request was waiting.
    if (!isFinal(_state))
        _schedulePoll();
}

// The answer is treated like a polled status: the server may still report a payment in progress,
// and then the polling goes on. An answer that is no object is ignored.
QCoro::Task<void> TerminalPaymentDialog::_cancel(WriteHandle write)
{
    // Run by the press alone, which refuses a second run itself.
    if (isFinal(_state))
        co_return;
    try {
        QCoro::Task<Json> cancelling = TerminalPaymentsService(_api).cancelTerminalPayment(write, _paymentUuid);
        const Json data = co_await guarded(this, std::move(cancelling));
        if (data.is_object())
            _apply(data);
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        // No answer: the kit says so. Otherwise not shown: "Annuler" comes back and the polling goes on.
        if (isOutcomeUnknown(refused))
            throw;
    } catch (...) {
        // Not shown: "Annuler" comes back and the polling goes on.
    }
}

// The test for a final state repeats what the buttons imply, as both exist only in a final state.
// The route may be gone by now, which QPointer shows as null.
void TerminalPaymentDialog::_close(bool withOutcome)
{
    _pollTimer.stop();
    if (!_route || !isFinal(_state))
        return;
    if (withOutcome)
        _route->closeWith(TerminalPaymentOutcome{_paymentUuid, _amountMinor});
    else
        _route->close();
}

void TerminalPaymentDialog::_rebuild()
{
    _holdWhileOpen();
    clearCashDialogLayout(_body);
    const bool final = isFinal(_state);

    auto* amount = terminalText(formatMinor(_amountMinor));
    amount->setObjectName(QStringLiteral("terminal-payment-amount"));
    amount->setFont(TiskrelTheme::font(TiskrelTextStyle::displaySmall));
    _body->addWidget(amount);

    if (!final) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("terminal-payment-progress"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(40, 6);
        _body->addWidget(progress, 0, Qt::AlignHCenter);
    } else if (_state == u"completed") {
        _body->addWidget(new TiskrelIconLabel(QStringLiteral("check_circle"), 44,
                                              [](const TiskrelColors&) { return QColor(0x2e, 0x7d, 0x32); }),
                         0, Qt::AlignHCenter);
    } else if (_state == u"failed") {
        _body->addWidget(new TiskrelIconLabel(QStringLiteral("error_outline"), 44, [](const TiskrelColors& c) { return c.error; }), 0,
                         Qt::AlignHCenter);
    } else {
        _body->addWidget(new TiskrelIconLabel(QStringLiteral("cancel"), 44, [](const TiskrelColors& c) { return c.onSurfaceVariant; }), 0,
                         Qt::AlignHCenter);
    }

    auto* message = terminalText(_message);
    message->setObjectName(QStringLiteral("terminal-payment-message"));
    _body->addWidget(message);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    if (!final) {
        auto* cancel = new QPushButton(isPressRunning(this, kCancelKey) ? QStringLiteral("Annulation…") : QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("terminal-payment-cancel"));
        // The busy callback redraws the dialog, which replaces this very button while its action
        // runs; the new one takes its label from the key, not from the old widget.
        onPressRun(cancel, this, [this](WriteHandle write) { return _cancel(write); },
                   {.unknown = AfterUnknown::nothingToRead("the payment is polled on under its kept payment uuid, and a cancel asked twice is harmless"),
                    .key = kCancelKey,
                    .busy = [this](bool) { _rebuild(); }});
        actions->addWidget(cancel);
    } else if (_state == u"completed") {
        auto* next = new QPushButton(QStringLiteral("Continuer"));
        next->setObjectName(QStringLiteral("terminal-payment-continue"));
        TiskrelTheme::setVariant(next, QStringLiteral("filled"));
        connect(next, &QPushButton::clicked, this, [this] { _close(true); });
        actions->addWidget(next);
    } else {
        auto* close = new QPushButton(QStringLiteral("Fermer"));
        close->setObjectName(QStringLiteral("terminal-payment-close"));
        connect(close, &QPushButton::clicked, this, [this] { _close(false); });
        actions->addWidget(close);
    }
    _body->addLayout(actions);
    relayoutCashDialog(this, _route);
}

// The dialog reaches api by pointer and reference until its last request, so api must outlive the
// returned task. The quote uuid and the amount are copied into the builder.
QCoro::Task<std::optional<TerminalPaymentOutcome>> openTerminalPaymentSheet(QWidget* context, CaisseApi& api, qint64 amountMinor,
                                                                           QString quoteUuid)
{
    CaisseApi* road = &api;
    std::function<QWidget*(FocusRoute*)> builder = [road, amountMinor, quoteUuid](FocusRoute* route) -> QWidget* {
        return new TerminalPaymentDialog(route, *road, quoteUuid, amountMinor);
    };
    QCoro::Task<std::optional<TerminalPaymentOutcome>> showing =
        showCaisseDialog<TerminalPaymentOutcome>(std::move(builder), context);
    co_return co_await std::move(showing);
}
