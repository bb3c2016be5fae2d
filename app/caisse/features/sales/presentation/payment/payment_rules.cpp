/*
 * Holds the payment screen's rules apart from its widgets: which methods to offer, how the keypad
 * edits an amount, what is still due and what is sent or kept. Amounts are whole cents throughout;
 * text becomes cents only in enteredMinor and receivedMinor. PaymentAmounts derives its figures on
 * each call from the total, the exchange credit, the deposit and the recorded fractions, so there
 * is no stored balance to keep in step. The same fractions then go two ways: checkoutBody writes
 * the fields the checkout takes, while keptFractions writes a fuller form that keptFractionsFrom
 * can restore.
 */
#include "caisse/features/sales/presentation/payment/payment_rules.h"

#include "caisse/features/shifts/shift_format.h"
#include "core/utils/exceptions.h"
#include "core/utils/typed_number.h"

namespace {

// The order here is the display order, and the codes are compared literally in the functions
// below, so changing a code means changing those tests too.
const QList<PaymentMethod>& paymentBaseRows()
{
    static const QList<PaymentMethod> rows{
        {QStringLiteral("cash"), QStringLiteral("Espèces"), QStringLiteral("payments")},
        {QStringLiteral("cashdro"), QStringLiteral("Monnayeur"), QStringLiteral("savings")},
        {QStringLiteral("bancontact"), QStringLiteral("Bancontact"), QStringLiteral("credit_card")},
        {QStringLiteral("card"), QStringLiteral("Carte bancaire"), QStringLiteral("credit_score")},
        {QStringLiteral("gift_card"), QStringLiteral("Carte cadeau / code promo"), QStringLiteral("card_giftcard")},
        {QStringLiteral("other"), QStringLiteral("Autre moyen"), QStringLiteral("more_horiz")},
    };
    return rows;
}

} // namespace

// With a terminal, "card" moves to the front under the terminal's label and its base row is
// skipped, so the code still appears once. A terminal named "T1" gives "Terminal · T1", then cash,
// cashdro, "Bancontact (manuel)", gift_card and other. A missing or blank name gives the general
// label.
QList<PaymentMethod> paymentDeviceList(bool hasTerminal, const std::optional<QString>& terminalName)
{
    if (!hasTerminal)
        return paymentBaseRows();
    const QString name = terminalName.value_or(QString()).trimmed();
    QList<PaymentMethod> rows{{QStringLiteral("card"),
                               name.isEmpty() ? QStringLiteral("Terminal de paiement") : QStringLiteral("Terminal · ") + name,
                               QStringLiteral("contactless")}};
    // Copied by value because the label may be changed, and the base rows are shared and const.
    for (PaymentMethod row : paymentBaseRows()) {
        if (row.code == u"card")
            continue;
        if (row.code == u"bancontact")
            row.label = QStringLiteral("Bancontact (manuel)");
        rows.append(row);
    }
    return rows;
}

// Gift cards depend on their own switch alone, whatever offer.methods holds, and a terminal shows
// "card" even when methods leaves it out. For example, methods cash and cashdro with a cash
// machine and manual cash not allowed show only cashdro.
QList<PaymentMethod> shownPaymentMethods(const PaymentOffer& offer)
{
    QList<PaymentMethod> shown;
    for (const PaymentMethod& row : paymentDeviceList(offer.hasTerminal, offer.terminalName)) {
        bool show = false;
        if (row.code == u"gift_card") {
            show = offer.giftCardsEnabled;
        } else {
            show = offer.methods.contains(row.code) || (row.code == u"card" && offer.hasTerminal);
            if (row.code == u"cashdro")
                show = show && offer.hasCashMachine;
            // A cash machine replaces the manual cash row unless manual cash is allowed beside it.
            if (row.code == u"cash")
                show = show && (!offer.hasCashMachine || offer.manualCashAllowed);
        }
        if (show)
            shown.append(row);
    }
    return shown;
}

// The name depends on the terminal arguments: "card" reads "Carte bancaire" without a terminal and
// carries the terminal's label with one.
QString paymentMethodName(const QString& code, bool hasTerminal, const std::optional<QString>& terminalName)
{
    for (const PaymentMethod& row : paymentDeviceList(hasTerminal, terminalName))
        if (row.code == code)
            return row.label;
    return code;
}

// The sign is written apart from the digits because integer division would lose it: -5 / 100 is 0,
// yet the text must be "-0,05".
QString paymentInputForm(qint64 cents)
{
    const qint64 magnitude = cents < 0 ? -cents : cents;
    return (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + u','
         + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString paymentKeyPress(const QString& text, const QString& key, bool replaceNext)
{
    if (key == u"clear")
        return {};
    if (key == u"backspace")
        return text.isEmpty() ? text : text.chopped(1);
    // replaceNext discards the old text for a digit or a comma only; clear and backspace were
    // handled above. With "12,50" and replaceNext, "7" gives "7"; without it the text stays
    // "12,50", which already has two decimals.
    const QString current = replaceNext ? QString() : text;
    if (key == u",") {
        if (current.contains(u','))
            return current;
        return current.isEmpty() ? QStringLiteral("0,") : current + u',';
    }
    if (key.size() != 1 || !key[0].isDigit())
        return current;
    const qsizetype comma = current.indexOf(u',');
    // After a comma at most two decimals fit; before one, at most ten characters. A comma can
    // still follow ten digits, as it is handled earlier.
    if (comma >= 0 ? current.size() - comma - 1 >= 2 : current.size() >= 10)
        return current;
    // Replaces a lone zero so that "0" then "5" gives "5", not "05".
    if (current == u"0")
        return key;
    return current + key;
}

// The credit used is capped at the total, and excessMinor gives the rest. A credit of 5000 on a
// sale of 3000 uses 3000 and leaves 2000 over; a credit of 2000 is used whole and leaves 1000 to
// pay.
qint64 PaymentAmounts::creditMinor() const
{
    return exchangeDueMinor ? std::min(*exchangeDueMinor, totalMinor) : 0;
}

qint64 PaymentAmounts::excessMinor() const
{
    return exchangeDueMinor && totalMinor < *exchangeDueMinor ? *exchangeDueMinor - totalMinor : 0;
}

qint64 PaymentAmounts::dueMinor() const { return totalMinor - creditMinor() - depositMinor; }

// Deposit fractions are skipped because dueMinor has already taken depositMinor off. With a total
// of 5000, a deposit of 1000 and 1500 paid by card, 4000 is due and 2500 remains.
qint64 PaymentAmounts::paidMinor() const
{
    qint64 paid = 0;
    for (const PaymentFraction& fraction : fractions)
        if (!fraction.isDeposit)
            paid += fraction.amountMinor;
    return paid;
}

qint64 PaymentAmounts::remainingMinor() const { return dueMinor() - paidMinor(); }

// The keypad's texts through the kit's reader, at two decimals as they are sent.
std::optional<qint64> PaymentAmounts::enteredMinor() const
{
    return typed::read(amountText, QStringLiteral("À encaisser"), typed::amountRules()).scaled(2);
}

std::optional<qint64> PaymentAmounts::receivedMinor() const
{
    return typed::read(receivedText, QStringLiteral("Espèces reçues"), typed::amountRules()).scaled(2);
}

// Cash counts for no more than was received: 1500 entered with 1000 received records 1000, and
// with 2000 received it records 1500. When the received text does not read, the entered amount is
// returned, so canAdd checks the received amount separately.
std::optional<qint64> PaymentAmounts::paymentMinor() const
{
    const std::optional<qint64> entered = enteredMinor();
    const std::optional<qint64> received = receivedMinor();
    if (isCash() && entered && received)
        return std::min(*received, *entered);
    return entered;
}

bool PaymentAmounts::canAdd() const
{
    if (busy || retryPending || method.isEmpty())
        return false;
    const std::optional<qint64> entered = enteredMinor();
    // The entered amount may not pass what remains, even for cash; a larger note belongs in the
    // received amount.
    if (!entered || *entered <= 0 || *entered > remainingMinor())
        return false;
    const std::optional<qint64> payment = paymentMinor();
    if (!payment || *payment <= 0)
        return false;
    if (isCash()) {
        const std::optional<qint64> received = receivedMinor();
        if (!received || *received < 1)
            return false;
    }
    if (fractions.size() >= kMaxPaymentFractions)
        return false;
    // The last free place must settle the sale, since no payment can follow it. With four
    // fractions recorded and 3000 remaining, 2000 is refused and 3000 is accepted. The deposit's
    // fraction takes a place too.
    if (fractions.size() == kMaxPaymentFractions - 1 && *payment != remainingMinor())
        return false;
    return true;
}

// The paid amount must match the due amount exactly. Nothing due counts as paid only with an
// exchange, and an excess given as store credit also needs an integration uuid.
bool PaymentAmounts::isFullyPaid() const
{
    if (paidMinor() != dueMinor())
        return false;
    if (dueMinor() <= 0 && !exchangeDueMinor)
        return false;
    return excessMinor() == 0 || !storeCredit || integrationUuid.has_value();
}

// The order of the tests matters. An unknown outcome comes first because the sale may exist, then
// an expired session and server errors, whose own messages are replaced. Other failures show their
// own message; a 422 without one gets the last text with 422 in it.
QString readableCheckoutError(const ApiFailure& failure)
{
    if (isOutcomeUnknown(failure))
        return QStringLiteral("Le serveur n’a pas répondu : la vente a peut-être été enregistrée. « Réessayer » la renvoie sous la même "
                              "référence, elle ne sera pas comptée deux fois.");
    const std::optional<int> status = failure.status();
    if (status == 401 || status == 403)
        return QStringLiteral("Session du poste expirée. Verrouille puis déverrouille le poste, et réessaie.");
    if (status && *status >= 500)
        return QStringLiteral("Erreur serveur pendant l’encaissement. La vente est gardée de côté : réessaie dans quelques instants — elle ne peut pas être doublée.");
    if (!status || *status < 400 || !failure.message().isEmpty())
        return failure.message();
    return QStringLiteral("La vente a été refusée (%1). Vérifie le panier et la session de caisse.").arg(*status);
}

// An excess of 2000 in cash gives one refund with method "cash" and amount_minor 2000. A store
// credit without an integration uuid is written with null, a state that isFullyPaid does not
// accept.
Json excessRefunds(qint64 excessMinor, bool storeCredit, const std::optional<QString>& integrationUuid, qint64 validMonths)
{
    if (excessMinor <= 0)
        return Json::array();
    Json refund = Json::object();
    if (storeCredit) {
        refund["method"] = "store_credit";
        refund["amount_minor"] = excessMinor;
        refund["integration_uuid"] = integrationUuid ? Json(integrationUuid->toStdString()) : Json(nullptr);
        refund["valid_months"] = validMonths;
    } else {
        refund["method"] = "cash";
        refund["amount_minor"] = excessMinor;
    }
    return Json::array({refund});
}

Json checkoutPayment(const PaymentFraction& fraction)
{
    Json payment = Json::object();
    payment["method"] = fraction.method.toStdString();
    payment["amount_minor"] = fraction.amountMinor;
    if (fraction.terminalPaymentId)
        payment["terminal_payment_id"] = fraction.terminalPaymentId->toStdString();
    // A gift card's code travels as the bank reference and takes precedence over the fraction's
    // own bankReference. Its payment uuid and debited amount are not sent.
    if (fraction.giftCard) {
        payment["bank_reference"] = fraction.giftCard->code.toStdString();
        payment["gift_card_integration_uuid"] = fraction.giftCard->integrationUuid.toStdString();
    } else if (fraction.bankReference) {
        payment["bank_reference"] = fraction.bankReference->toStdString();
    }
    return payment;
}

// Optional keys are left out, not sent as null or false. request.refunds goes in only through the
// exchange, so without one it has no effect.
Json checkoutBody(const CheckoutRequest& request)
{
    Json body = Json::object();
    body["sale_uuid"] = request.saleUuid.toStdString();
    body["quote_uuid"] = request.quoteUuid.toStdString();
    if (request.client && request.client->is_object() && request.client->contains("id"))
        body["customer_id"] = (*request.client)["id"];
    if (request.invoiceRequested)
        body["invoice_requested"] = true;
    if (request.storeOrderUuid)
        body["store_order_uuid"] = request.storeOrderUuid->toStdString();
    if (request.exchange)
        body["exchange"] = request.exchange->toCheckout(request.refunds);
    Json payments = Json::array();
    for (const PaymentFraction& fraction : request.fractions)
        if (!fraction.isDeposit)
            payments.push_back(checkoutPayment(fraction));
    body["payments"] = payments;
    return body;
}

namespace {

std::optional<QString> keptText(const Json& entry, const char* key)
{
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// Accepts JSON integers only: 1250 reads, while 1250.0 and "1250" do not, so an amount is never
// rounded or parsed from text.
std::optional<qint64> keptWhole(const Json& entry, const char* key)
{
    const auto found = entry.find(key);
    if (found == entry.end())
        return std::nullopt;
    if (found->is_number_integer())
        return found->get<qint64>();
    return std::nullopt;
}

} // namespace

// Keeps more than checkoutPayment sends, namely the change, the cash alias id and the whole gift
// card, because keptFractionsFrom has to rebuild the fraction from this alone. A new field of
// PaymentFraction must be added to both functions to survive.
Json keptFractions(const QList<PaymentFraction>& fractions)
{
    Json kept = Json::array();
    for (const PaymentFraction& fraction : fractions) {
        if (fraction.isDeposit)
            continue;
        Json entry = Json::object();
        entry["method"] = fraction.method.toStdString();
        entry["amount_minor"] = fraction.amountMinor;
        entry["change_minor"] = fraction.changeMinor;
        if (fraction.terminalPaymentId)
            entry["terminal_payment_id"] = fraction.terminalPaymentId->toStdString();
        if (fraction.bankReference)
            entry["bank_reference"] = fraction.bankReference->toStdString();
        if (fraction.cashAliasId)
            entry["cash_alias_id"] = fraction.cashAliasId->toStdString();
        if (fraction.giftCard)
            entry["gift_card"] = Json{{"code", fraction.giftCard->code.toStdString()},
                                      {"integration_uuid", fraction.giftCard->integrationUuid.toStdString()},
                                      {"payment_uuid", fraction.giftCard->paymentUuid.toStdString()},
                                      {"debited_minor", fraction.giftCard->debitedMinor}};
        kept.push_back(std::move(entry));
    }
    return kept;
}

// Anything but an array gives an empty list. An entry needs a non-empty method and a whole amount
// of zero or more; missing change reads as 0. The restored fractions are not deposits, as those
// were never written.
QList<PaymentFraction> keptFractionsFrom(const Json& kept)
{
    QList<PaymentFraction> fractions;
    if (!kept.is_array())
        return fractions;
    for (const Json& entry : kept) {
        if (!entry.is_object())
            continue;
        const std::optional<QString> method = keptText(entry, "method");
        const std::optional<qint64> amount = keptWhole(entry, "amount_minor");
        if (!method || method->isEmpty() || !amount || *amount < 0)
            continue;
        PaymentFraction fraction{.method = *method, .amountMinor = *amount, .changeMinor = keptWhole(entry, "change_minor").value_or(0)};
        fraction.terminalPaymentId = keptText(entry, "terminal_payment_id");
        fraction.bankReference = keptText(entry, "bank_reference");
        fraction.cashAliasId = keptText(entry, "cash_alias_id");
        if (const auto card = entry.find("gift_card"); card != entry.end() && card->is_object()) {
            const std::optional<QString> code = keptText(*card, "code");
            const std::optional<QString> paymentUuid = keptText(*card, "payment_uuid");
            const std::optional<qint64> debited = keptWhole(*card, "debited_minor");
            // This continue drops the whole payment, not just its card, so a gift card payment is
            // not restored as one without card details. Only the integration uuid may be missing,
            // and it then reads as empty.
            if (!code || !paymentUuid || !debited)
                continue;
            fraction.giftCard = GiftCardPayment{*code, keptText(*card, "integration_uuid").value_or(QString()), *paymentUuid, *debited};
        }
        fractions.append(std::move(fraction));
    }
    return fractions;
}
