#pragma once

#include "caisse/features/returns/exchange_credit.h"
#include "caisse/features/sales/presentation/gift_cards/gift_card_payment_sheet.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ApiFailure;

// One payment method the payment screen offers.
struct PaymentMethod {
    QString code;
    QString label;
    QString icon;
    bool operator==(const PaymentMethod&) const = default;
};

// One recorded payment of a sale.
struct PaymentFraction {
    QString method;
    qint64 amountMinor = 0;
    qint64 changeMinor = 0; // handed back on cash
    bool isDeposit = false; // the store order's deposit, never sent again
    std::optional<QString> terminalPaymentId;
    std::optional<QString> bankReference;
    std::optional<GiftCardPayment> giftCard;
    // The cash-machine operation's own id on this till: marked imported by
    // itself, whatever sale uuid it was stored under.
    std::optional<QString> cashAliasId;
    bool operator==(const PaymentFraction&) const = default;
};

// The five payments of a sale, the deposit included.
inline constexpr int kMaxPaymentFractions = 5;

// Every method of the device list, in its order; with a terminal, "card" first goes to it.
QList<PaymentMethod> paymentDeviceList(bool hasTerminal, const std::optional<QString>& terminalName);

// What decides which methods show.
struct PaymentOffer {
    QStringList methods;
    bool hasTerminal = false;
    std::optional<QString> terminalName;
    bool giftCardsEnabled = false;
    bool hasCashMachine = false;
    bool manualCashAllowed = true;
};
QList<PaymentMethod> shownPaymentMethods(const PaymentOffer& offer);

// The label of a code in the device list; the code itself when it is not there.
QString paymentMethodName(const QString& code, bool hasTerminal, const std::optional<QString>& terminalName);

// Cents as the amount fields write them: 1250 gives 12,50, 5 gives 0,05.
QString paymentInputForm(qint64 cents);

// The text after one keypad key ("0".."9", ",", "backspace", "clear").
QString paymentKeyPress(const QString& text, const QString& key, bool replaceNext);

// The amounts and checks of a payment screen's state.
struct PaymentAmounts {
    qint64 totalMinor = 0;
    std::optional<qint64> exchangeDueMinor; // none without an exchange
    qint64 depositMinor = 0;
    QList<PaymentFraction> fractions;
    QString method; // empty when none is selected
    bool terminalCard = false; // the selected method goes to the terminal
    QString amountText;
    QString receivedText;
    bool busy = false;
    bool retryPending = false;
    bool storeCredit = false;
    std::optional<QString> integrationUuid;

    qint64 creditMinor() const;
    qint64 excessMinor() const;
    qint64 dueMinor() const;
    qint64 paidMinor() const;
    qint64 remainingMinor() const;
    std::optional<qint64> enteredMinor() const;
    std::optional<qint64> receivedMinor() const;
    std::optional<qint64> paymentMinor() const;
    bool isCash() const { return method == u"cash"; }
    bool canAdd() const;
    bool isFullyPaid() const;
};

// The text shown for a failed checkout.
QString readableCheckoutError(const ApiFailure& failure);

// What the checkout sends back when an exchange credit exceeds the sale:
// nothing, or the excess as store credit or cash.
Json excessRefunds(qint64 excessMinor, bool storeCredit, const std::optional<QString>& integrationUuid, qint64 validMonths);

// One payment object of the checkout.
Json checkoutPayment(const PaymentFraction& fraction);

struct CheckoutRequest {
    QString saleUuid;
    QString quoteUuid;
    std::optional<Json> client;
    bool invoiceRequested = false;
    std::optional<QString> storeOrderUuid;
    std::optional<ExchangeCredit> exchange;
    Json refunds = Json::array();
    QList<PaymentFraction> fractions;
};
// The checkout body, in its key order; the deposit is never among "payments".
Json checkoutBody(const CheckoutRequest& request);

// The payments taken for a cart, as they are kept with it on the till (the
// deposit is the cart's own and stays out), and read back; an entry that
// does not read whole is left out.
Json keptFractions(const QList<PaymentFraction>& fractions);
QList<PaymentFraction> keptFractionsFrom(const Json& kept);
