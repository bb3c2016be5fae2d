/*
 * Pays a sale with a gift card or promo code: the code is looked up, the confirmed amount is
 * debited, and the dialog's route closes with a GiftCardPayment. The flow hangs on _card: while it
 * is empty a code can be typed, and once filled the debit or another code is on offer. One payment
 * uuid goes with the debits and credits of a card, so an attempt with an unknown outcome can be
 * repeated or put back. _uncertain records such an attempt, and the dialog's buttons leave the
 * card only through _putBack. _refresh redraws the widgets from these fields.
 */
#include "caisse/features/sales/presentation/gift_cards/gift_card_payment_sheet.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_payments_service.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/utils/typed_number.h"

#include <QDate>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

namespace {

QString giftCardText(const Json& object, const char* key)
{
    // A missing or non-string value reads as an empty string, so a comparison such as status with
    // "active" fails without a separate check.
    const Json* value = caisse_json::member(object, key);
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

// Cents as the amount field writes them: 2500 gives 25,00.
QString giftCardAmountField(qint64 cents)
{
    // The sign is taken off first because a quotient of zero would lose it: -50 has magnitude 50
    // and gives -0,50.
    const qint64 magnitude = cents < 0 ? -cents : cents;
    return (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + u','
         + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

std::optional<qint64> giftCardWhole(const Json& object, const char* key)
{
    // Integers and decimals are both accepted, since the value is read as a double. A missing key
    // or a non-number gives nullopt, which callers can tell apart from a balance of 0.
    const Json* value = caisse_json::member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return checked::truncated(value->get<double>());
}

// No status, 500 and above, or not a refusal at all: the debit may have happened.
bool giftCardUncertain(const ApiFailure& failure) { return !failure.status() || *failure.status() >= 500; }

// No control starts it: a debit put back as the screen or dialog that held
// it goes.
QCoro::Task<void> creditQuietly(CaisseApi* api, GiftCardPayment payment)
{
    // A write needs a handle, and no button press supplies one here, so the job does.
    const BackgroundWrite job("remise d’un débit de carte cadeau laissé sans paiement");
    try {
        co_await creditGiftCard(job.handle(), *api, std::move(payment));
    } catch (...) {
        // Ignored: the server keeps the debit under its payment uuid.
    }
}

} // namespace

QCoro::Task<Json> creditGiftCard(WriteHandle write, CaisseApi& api, GiftCardPayment payment)
{
    // The amount is not sent: the two uuids and the code identify the debit. That is why callers
    // that never learned the debited amount can pass 0 for it.
    const Json body{{"integration_uuid", payment.integrationUuid.toStdString()}, {"payment_uuid", payment.paymentUuid.toStdString()}};
    QCoro::Task<Json> crediting = TerminalPaymentsService(api).creditGiftCard(write, payment.code, body);
    co_return co_await std::move(crediting);
}

// Launched without an owning widget, so the credit goes on after the dialog is gone. The payment
// travels by value, but the api only by address, so it must outlive the call.
void creditGiftCardInBackground(CaisseApi& api, GiftCardPayment payment) { launch(nullptr, creditQuietly(&api, std::move(payment))); }

// The day shown is the UTC day when the text carries a zone: 2030-06-30T23:30:00-02:00 is 01:30
// UTC on the next day and gives 01/07/2030.
QString giftCardValidityText(const QString& text)
{
    const QString trimmed = text.trimmed();
    QDate day;
    // A plain yyyy-MM-dd date has exactly 10 characters. Longer text, or a date that does not
    // parse, goes on to the date-time reading below.
    if (trimmed.size() == 10)
        day = QDate::fromString(trimmed, Qt::ISODate);
    if (!day.isValid()) {
        QDateTime moment = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
        if (moment.isValid()) {
            // A zone (Z or an offset) brings it to UTC; without one it stands as written.
            if (moment.timeSpec() != Qt::LocalTime)
                moment = moment.toUTC();
            day = moment.date();
        }
    }
    // The text goes back untrimmed, just as it was passed in.
    if (!day.isValid())
        return text;
    return QStringLiteral("%1/%2/%3")
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.year());
}

// The payment uuid is made here, before any debit can be sent, so that the first attempt already
// has a key under which it can be repeated or put back.
GiftCardPaymentDialog::GiftCardPaymentDialog(FocusRoute* route, CaisseApi& api, qint64 toPayMinor, QWidget* parent)
    : CaisseDialogSurface(parent), _route(route), _device(route), _api(api), _toPayMinor(toPayMinor),
      _paymentUuid(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("gift-card-payment-dialog"));
    setFixedWidth(440);
    // These labels also show text from the server, such as the shop name or an error message.
    // PlainText keeps Qt from reading it as markup, which the default format may do.
    const auto plain = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        return label;
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    auto* title = plain(QStringLiteral("Payer avec une carte cadeau ou un code promo"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
    layout->addWidget(title);
    layout->addWidget(plain(QStringLiteral("Reste à payer : ") + formatMinor(_toPayMinor)));

    layout->addWidget(plain(QStringLiteral("Code de la carte ou code promo")));
    _code = new QLineEdit(this);
    _code->setObjectName(QStringLiteral("gift-card-code"));
    _code->setPlaceholderText(QStringLiteral("Scanner ou saisir le code"));
    _code->addAction(materialIcon(QStringLiteral("qr_code_scanner"), 20, TiskrelTheme::colors().onSurfaceVariant),
                     QLineEdit::LeadingPosition);
    _code->setInputMethodHints(Qt::ImhUppercaseOnly);
    connect(_code, &QLineEdit::returnPressed, this, [this] { launch(this, _lookup()); });
    layout->addWidget(_code);

    // The label starts empty: its text depends on the card, and _refresh fills it in and shows it
    // once there is one.
    _cardLine = plain({});
    _cardLine->setObjectName(QStringLiteral("gift-card-line"));
    _cardLine->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
    layout->addWidget(_cardLine);
    _validity = plain({});
    layout->addWidget(_validity);
    _stateText = plain({});
    layout->addWidget(_stateText);

    // The caption and the field share one container, so _refresh shows or hides both with a single
    // call.
    _amountBox = new QWidget(this);
    auto* amountLayout = new QVBoxLayout(_amountBox);
    amountLayout->setContentsMargins(0, 0, 0, 0);
    auto* amountLabel = new QLabel(QStringLiteral("Montant à débiter (€)"), _amountBox);
    amountLayout->addWidget(amountLabel);
    _amount = new QLineEdit(_amountBox);
    _amount->setObjectName(QStringLiteral("gift-card-amount"));
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Enter in the amount is the debit's press.
    connect(_amount, &QLineEdit::returnPressed, this, [this] {
        // _debitButton is created further down, but the lambda reads the member only when Enter is
        // pressed, and it is set by then. The options carry the same key as the button's own
        // press.
        runPress(_debitButton, this, [this](WriteHandle write) { return _debit(write); }, _writeOptions());
    });
    amountLayout->addWidget(_amount);
    layout->addWidget(_amountBox);

    _errorLine = plain({});
    _errorLine->setObjectName(QStringLiteral("caisse-error"));
    layout->addWidget(_errorLine);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _cancelButton = new QPushButton(QStringLiteral("Annuler"), this);
    // The debit, its putting back ("Annuler", "Autre code") are one action
    // of the kit: one at a time, the dialog held while each runs.
    onPressRun(_cancelButton, this, [this](WriteHandle write) { return _cancel(write); }, _writeOptions());
    actions->addWidget(_cancelButton);
    _verify = new QPushButton(QStringLiteral("Vérifier le code"), this);
    _verify->setObjectName(QStringLiteral("gift-card-verify"));
    TiskrelTheme::setVariant(_verify, QStringLiteral("filled"));
    // The look-up is a read, so it is launched directly and not run as a press. _lookup itself
    // turns away a second start, from here or from Enter.
    connect(_verify, &QPushButton::clicked, this, [this] { launch(this, _lookup()); });
    actions->addWidget(_verify);
    _debitButton = new QPushButton(QStringLiteral("Débiter le code"), this);
    _debitButton->setObjectName(QStringLiteral("gift-card-debit"));
    TiskrelTheme::setVariant(_debitButton, QStringLiteral("filled"));
    onPressRun(_debitButton, this, [this](WriteHandle write) { return _debit(write); }, _writeOptions());
    actions->addWidget(_debitButton);
    _other = new QPushButton(QStringLiteral("Autre code"), this);
    onPressRun(_other, this, [this](WriteHandle write) { return _otherCode(write); }, _writeOptions());
    actions->addWidget(_other);
    layout->addLayout(actions);

    TiskrelTheme::keepFresh(this, [this] { _refresh(); });
    // Has to come after the last widget is created, because _refresh touches all of them.
    _refresh();
    // A keyboard-wedge scanner types into the code field.
    QTimer::singleShot(0, _code, [code = QPointer<QLineEdit>(_code)] {
        // Runs from the event loop once the constructor has returned; the pointer check covers a
        // field destroyed in between.
        if (code)
            code->setFocus(Qt::OtherFocusReason);
    });
}

// Fills _card from the server's answer, or sets _error and leaves _card empty so that the code can
// be corrected and tried again.
QCoro::Task<void> GiftCardPaymentDialog::_lookup()
{
    const QString code = _code->text().trimmed();
    // A card already held stops a new look-up: _otherCode is the way to change cards, since it
    // first settles an uncertain debit.
    if (code.isEmpty() || _busy() || _card)
        co_return;
    // Set before the first suspension, so a second Enter during the request finds the dialog busy.
    _looking = true;
    _error.reset();
    _card.reset();
    _refresh();
    try {
        QCoro::Task<Json> looking = TerminalPaymentsService(_api).giftCard(code);
        const Json data = co_await guarded(this, std::move(looking));
        if (!data.is_object())
            throw FormatException(QStringLiteral("gift card"));
        // The balance is checked before _card is set. An answer without one therefore ends as an
        // error with no card held, and later code can count on a balance.
        const std::optional<qint64> balance = giftCardWhole(data, "balance_minor");
        if (!balance)
            throw FormatException(QStringLiteral("balance_minor"));
        _card = data;
        // Proposes the larger amount that both limits allow: with 32,50 to pay, a balance of 5000
        // cents gives 32,50 and a balance of 2000 gives 20,00.
        _amount->setText(giftCardAmountField(std::min(*balance, _toPayMinor)));
    } catch (const Cancelled&) {
        // Caught apart so that a cancellation does not reach the catch-all below and turn into an
        // error message.
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        _error = QStringLiteral("Cartes cadeaux et codes promo momentanément indisponibles.");
    }
    _looking = false;
    _refresh();
    // Follows _refresh because the amount field is hidden until then. For an inactive card it
    // stays hidden, so focus is not moved.
    if (_card && giftCardText(*_card, "status") == u"active")
        _amount->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> GiftCardPaymentDialog::_debit(WriteHandle write)
{
    // Tests _looking and not _busy(), which is also true during the very press that runs this
    // method.
    if (_looking || !_card || giftCardText(*_card, "status") != u"active")
        co_return;
    const typed::Reading reading = typed::read(_amount->text(), QStringLiteral("Montant à débiter (€)"), typed::amountRules());
    // Two decimal places turn the text into cents, so 12,50 becomes 1250.
    const std::optional<qint64> amount = reading.scaled(2);
    // Text that does not read gives its own refusal. An amount that reads but is under one cent,
    // such as 0,00, gets the general message.
    if (!amount || *amount < 1) {
        _error = reading.ok() ? QStringLiteral("Montant invalide.") : reading.refusal();
        _refresh();
        co_return;
    }
    const qint64 balance = giftCardWhole(*_card, "balance_minor").value_or(0);
    // The field can be edited after the proposal, so the limit is worked out again: a balance of
    // 2000 with 3250 to pay allows 2000, and 2001 is turned down before anything is sent.
    const qint64 most = std::min(balance, _toPayMinor);
    if (*amount > most) {
        _error = QStringLiteral("Au plus ") + formatMinor(most) + u'.';
        _refresh();
        co_return;
    }
    // The route stays open until the debit's outcome is known: it must reach
    // a payment line, or be put back.
    _device.begin();
    _error.reset();
    _refresh();
    // The code comes from the server's answer, not from the text field, and _putBack reads the
    // same value, so debit and credit name the same card.
    const QString code = giftCardText(*_card, "code");
    const QString integration = giftCardText(*_card, "integration_uuid");
    const Json body{{"amount_minor", *amount}, {"payment_uuid", _paymentUuid.toStdString()}};
    try {
        QCoro::Task<Json> debiting = TerminalPaymentsService(_api).redeemGiftCard(write, code, body);
        const Json data = co_await guarded(this, std::move(debiting));
        const std::optional<qint64> debited = giftCardWhole(data, "debited_minor");
        // The balance is only checked, not used. An answer lacking either number may still follow
        // a completed debit, so the exception lands in the catch-all and marks the debit
        // uncertain.
        if (!debited || !giftCardWhole(data, "balance_minor"))
            throw FormatException(QStringLiteral("debited_minor"));
        // Set before the route closes, since the dialog may be destroyed after that. If an earlier
        // attempt left _uncertain true, this flag alone keeps the destructor from putting back a
        // debit the sale now counts on.
        _handedOver = true;
        // The sale gets the amount the server reports as debited, not the amount that was typed.
        const GiftCardPayment paid{code, integration, _paymentUuid, *debited};
        _device.settleWith(paid);
        if (_route)
            _route->closeWith(paid);
        co_return;
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        // Once true, the flag survives a later clear refusal: after a 503 followed by a 409, the
        // first attempt may still have debited the card. A successful put-back is what clears it
        // while the dialog is open.
        _uncertain = _uncertain || giftCardUncertain(refused);
        _error = refused.message();
    } catch (...) {
        _uncertain = true;
        _error = QStringLiteral("Débit incertain : réessaie, la carte ne sera pas débitée deux fois.");
    }
    // Refused: nothing was debited. Uncertain: held until it is put back or
    // debited again under the same payment uuid.
    if (!_uncertain)
        _device.settle();
    _refresh();
}

// After an uncertain debit, "Annuler" leaves only once the debit is put back.
QCoro::Task<void> GiftCardPaymentDialog::_cancel(WriteHandle write)
{
    if (_looking)
        co_return;
    // With no uncertain debit _putBack returns true at once, so the dialog closes without a call
    // to the server.
    const bool settled = co_await _putBack(write);
    if (settled && _route)
        _route->close();
}

// Puts an uncertain debit back under its payment uuid; false, the debit
// still to settle, when the credit fails.
QCoro::Task<bool> GiftCardPaymentDialog::_putBack(WriteHandle write)
{
    // Nothing uncertain, or no card, means there is nothing to credit and the caller may go on.
    if (!_uncertain || !_card)
        co_return true;
    _error.reset();
    _refresh();
    bool credited = false;
    try {
        QCoro::Task<Json> crediting =
            creditGiftCard(write, _api, GiftCardPayment{giftCardText(*_card, "code"), giftCardText(*_card, "integration_uuid"), _paymentUuid, 0});
        co_await guarded(this, std::move(crediting));
        // Reached only when the credit has answered without an exception; every failure but a
        // cancellation leaves the flag false.
        credited = true;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
    // _uncertain and _card are left as they are and the device operation is not settled, so the
    // seller can debit again or retry the put-back under the same uuid.
    if (!credited) {
        _error = QStringLiteral("La carte cadeau n’a pas pu être recréditée. Réessaie.");
        _refresh();
        co_return false;
    }
    // Cleared before _refresh, which would otherwise keep offering "Autre code" for an active
    // card.
    _uncertain = false;
    _device.settle();
    _refresh();
    co_return true;
}

// Called from the destructor body, while _card and _device still exist. The background credit gets
// its own copies of the strings and keeps no reference to the dialog.
GiftCardPaymentDialog::~GiftCardPaymentDialog() { _creditBackIfUncertain(); }

// A debit that may have gone through, should the dialog go without it (its
// window torn down), would otherwise stay on the card with no fraction to
// account for it.
void GiftCardPaymentDialog::_creditBackIfUncertain()
{
    // The device operation runs from the debit's start until its outcome is
    // known: a debit on its way when the dialog goes may have gone through.
    if ((!_uncertain && !_device.isRunning()) || !_card || _handedOver)
        return;
    creditGiftCardInBackground(_api, GiftCardPayment{giftCardText(*_card, "code"), giftCardText(*_card, "integration_uuid"),
                                                     _paymentUuid, 0});
    _uncertain = false;
}

// After an uncertain debit the first card stays until its outcome is settled:
// the debit is put back under its payment uuid, and only then is another
// card looked up, under a payment uuid of its own.
QCoro::Task<void> GiftCardPaymentDialog::_otherCode(WriteHandle write)
{
    if (_looking)
        co_return;
    const bool settled = co_await _putBack(write);
    if (!settled)
        co_return;
    // Must follow the put-back, which reads both _card and the old uuid. Replacing either earlier
    // would leave the uncertain debit with nothing to name it.
    _paymentUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _card.reset();
    _error.reset();
    _code->clear();
    _refresh();
    _code->setFocus(Qt::OtherFocusReason);
}

// A look-up is not a press, so it has its own flag; the debit and the put-backs are found through
// the shared key.
bool GiftCardPaymentDialog::_busy() const { return _looking || isPressRunning(this, kWriteKey); }

// Used by "Débiter le code", Enter in the amount, "Annuler" and "Autre code", which makes them one
// write. The busy callback ignores its argument because _refresh asks _busy() itself.
PressOptions GiftCardPaymentDialog::_writeOptions()
{
    return {.unknown = AfterUnknown::nothingToRead(
                "a debit left uncertain stays held by the dialog, sent again or put back under the same payment uuid, which the server takes once"),
            .key = kWriteKey,
            .busy = [this](bool) { _refresh(); }};
}

// Derives the widgets' visibility, enabled state and text from the fields, so code that changes
// one of those fields has to call it before the change shows.
void GiftCardPaymentDialog::_refresh()
{
    const bool busy = _busy();
    const TiskrelColors& colors = TiskrelTheme::colors();
    const QString errorStyle = QStringLiteral("color: %1;").arg(colors.error.name());
    const QString status = _card ? giftCardText(*_card, "status") : QString();
    const bool active = _card && status == u"active";

    // Locked while a card is held, so the code on screen stays the one that was looked up.
    _code->setEnabled(!_card && !busy);
    _cardLine->setVisible(_card.has_value());
    _validity->setVisible(_card && caisse_json::member(*_card, "valid_until"));
    _stateText->setVisible(_card && !active);
    _amountBox->setVisible(active);
    _amount->setEnabled(!busy);
    if (_card) {
        QString line = giftCardText(*_card, "kind") == u"promo_code" ? QStringLiteral("Code promo") : QStringLiteral("Carte cadeau");
        if (const QString provider = giftCardText(*_card, "provider_label"); caisse_json::member(*_card, "provider_label"))
            line += QStringLiteral(" · ") + provider;
        if (const QString shop = giftCardText(*_card, "shop_name"); caisse_json::member(*_card, "shop_name"))
            line += QStringLiteral(" · ") + shop;
        // _lookup refuses an answer without a balance, so the fallback to 0 is only a precaution.
        line += QStringLiteral(" · solde ") + formatMinor(giftCardWhole(*_card, "balance_minor").value_or(0));
        _cardLine->setText(line);
        _validity->setText(QStringLiteral("Valable jusqu’au ") + giftCardValidityText(giftCardText(*_card, "valid_until")));
        // Only "expired" has wording of its own; any other inactive status, a missing one
        // included, is shown as used up.
        _stateText->setText(status == u"expired" ? QStringLiteral("Cette carte ou ce code est expiré.")
                                                 : QStringLiteral("Cette carte ou ce code est épuisé."));
        _stateText->setStyleSheet(errorStyle);
    }
    _errorLine->setVisible(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setStyleSheet(errorStyle);

    _cancelButton->setEnabled(!busy);
    // Verify and debit take turns: no card shows the first, an active card the second. An inactive
    // card shows neither, which leaves "Annuler" and "Autre code".
    _verify->setVisible(!_card);
    _verify->setEnabled(!busy);
    _debitButton->setVisible(active);
    _debitButton->setEnabled(!busy);
    _debitButton->setText(busy && active ? QStringLiteral("Débit…") : QStringLiteral("Débiter le code"));
    // Offered when the card cannot be debited or a debit is uncertain. With an active card and
    // nothing uncertain, the choice is to debit or cancel.
    _other->setVisible(_card && (!active || _uncertain));
    _other->setEnabled(!busy);
    // Lines shown or hidden above change the height the dialog needs, so this comes last.
    relayoutCashDialog(this, _route);
}

QCoro::Task<std::optional<GiftCardPayment>> openGiftCardPaymentSheet(QWidget* context, CaisseApi& api, qint64 toPayMinor)
{
    // The builder captures a pointer by value instead of a reference to the parameter. The dialog
    // keeps a reference to the same api, which must therefore outlive it.
    CaisseApi* road = &api;
    std::function<QWidget*(FocusRoute*)> builder = [road, toPayMinor](FocusRoute* route) -> QWidget* {
        return new GiftCardPaymentDialog(route, *road, toPayMinor);
    };
    QCoro::Task<std::optional<GiftCardPayment>> showing = showCaisseDialog<GiftCardPayment>(std::move(builder), context);
    co_return co_await std::move(showing);
}
