/*
 * Pins down the money rules of payment without a widget or a server: how keypad keys edit an
 * amount, when a payment may be added, what is still due and which JSON a checkout gets. Amounts
 * are whole minor units, so 12,50 is 1250, and the comma lives only in the text fields.
 * PaymentAmounts is set up member by member and its results read back, while checkout bodies are
 * compared as dumped text, so key order counts too. One test follows payments out to JSON and
 * back, as they are kept with a cart.
 */
#include "caisse/features/returns/exchange_credit.h"
#include "caisse/features/sales/presentation/payment/payment_rules.h"
#include "core/utils/exceptions.h"

#include <gtest/gtest.h>

namespace {

// Fills in a method and an amount and leaves the rest at its defaults, so the payment is not a
// deposit.
PaymentFraction paid(const char* method, qint64 amount) { return PaymentFraction{.method = method, .amountMinor = amount}; }

// Joins code and label, so one list comparison covers which methods are shown, in what order and
// under which words.
QStringList codes(const QList<PaymentMethod>& methods)
{
    QStringList out;
    for (const PaymentMethod& method : methods)
        out << method.code + u'=' + method.label;
    return out;
}

} // namespace

TEST(PaymentRules, KeypadSequences)
{
    // Each case begins with 99,00 in the field. A lone comma becomes 0 and a comma, a leading 0
    // gives way to a digit, a third decimal is dropped (1,259 stays 1,25), an eleventh digit is
    // ignored and a second comma does nothing.
    const struct {
        QStringList keys;
        const char* text;
    } cases[] = {
        {{"0", "5"}, "5"},
        {{","}, "0,"},
        {{"1", ",", "2", "5", "9"}, "1,25"},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1"}, "1234567890"},
        {{"1", ",", ","}, "1,"},
        {{"1", "2", "backspace"}, "1"},
        {{"backspace"}, "99,0"},
        {{"4", "clear"}, ""},
        {{"0", ",", "0", "5"}, "0,05"},
    };
    for (const auto& c : cases) {
        QString text = QStringLiteral("99,00");
        bool replace = true; // the field's first key replaces its text
        for (const QString& key : c.keys) {
            // Clear and backspace are not passed as replacing keys, so backspace works on the text
            // as it stands: 99,00 becomes 99,0. Another first key starts afresh, and from then on
            // keys add to the text.
            text = paymentKeyPress(text, key, replace && key != u"clear" && key != u"backspace");
            replace = false;
        }
        EXPECT_EQ(text, c.text) << c.keys.join(' ').toStdString();
    }
    // Even with replace set, backspace takes off one character and does not empty the field.
    EXPECT_EQ(paymentKeyPress(QStringLiteral("12,50"), QStringLiteral("backspace"), true), "12,5");
}

TEST(PaymentRules, InputFormAndCheckoutErrors)
{
    // Small amounts are filled up with zeros: 5 minor units give 0,05 and 0 gives 0,00.
    EXPECT_EQ(paymentInputForm(1250), "12,50");
    EXPECT_EQ(paymentInputForm(5), "0,05");
    EXPECT_EQ(paymentInputForm(0), "0,00");
    // 401 and 403 set the server's message aside and ask for the till to be unlocked again, and
    // the 503 says the sale is kept. The 422 passes on the server's own text, while the 409 with
    // an empty one falls back to a text with the number. Without a status, the failure's text is
    // shown as it is.
    const struct {
        std::optional<int> status;
        const char* message;
        const char* shown;
    } cases[] = {
        {401, "x", "Session du poste expirée. Verrouille puis déverrouille le poste, et réessaie."},
        {403, "", "Session du poste expirée. Verrouille puis déverrouille le poste, et réessaie."},
        {503, "Service indisponible.",
         "Erreur serveur pendant l’encaissement. La vente est gardée de côté : réessaie dans quelques instants — elle ne peut pas être doublée."},
        {422, "Quote expirée.", "Quote expirée."},
        {409, "", "La vente a été refusée (409). Vérifie le panier et la session de caisse."},
        {std::nullopt, "Le serveur ne répond pas. Réessaie dans quelques instants.", "Le serveur ne répond pas. Réessaie dans quelques instants."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readableCheckoutError(ApiFailure(QString::fromUtf8(c.message), c.status)), QString::fromUtf8(c.shown)) << c.shown;
}

TEST(PaymentRules, CanAddAndTheFivePaymentRule)
{
    // No received text is set: bancontact can be added without one, unlike the cash cases below.
    PaymentAmounts state{.totalMinor = 10000, .method = QStringLiteral("bancontact"), .amountText = QStringLiteral("10,00")};
    EXPECT_TRUE(state.canAdd());
    state.fractions = {paid("cash", 1000), paid("cash", 1000), paid("card", 1000), paid("cash", 1000)};
    // Four payments of 1000 are taken, so 10000 - 4000 = 6000 is left.
    EXPECT_EQ(state.remainingMinor(), 6000);
    EXPECT_FALSE(state.canAdd()); // a fifth payment only for the exact rest
    state.amountText = QStringLiteral("60,00");
    EXPECT_TRUE(state.canAdd());
    // Five are taken now and 5000 is left. Even the exact rest, 50,00, is refused, as it would be
    // a sixth.
    state.fractions.append(paid("cash", 1000));
    state.amountText = QStringLiteral("50,00");
    EXPECT_FALSE(state.canAdd());

    // The deposit counts toward five and is not paid again.
    PaymentAmounts deposit{.totalMinor = 10000, .depositMinor = 3000, .method = QStringLiteral("cash")};
    // Deposit and three payments make four, so the next one is the fifth. 10000 - 3000 = 7000 is
    // due and 3000 of it is paid, which leaves 4000: 10,00 is refused and 40,00 accepted.
    deposit.fractions = {PaymentFraction{.method = "cash", .amountMinor = 3000, .isDeposit = true}, paid("cash", 1000), paid("cash", 1000),
                         paid("cash", 1000)};
    EXPECT_EQ(deposit.dueMinor(), 7000);
    EXPECT_EQ(deposit.paidMinor(), 3000);
    deposit.amountText = deposit.receivedText = QStringLiteral("10,00");
    EXPECT_FALSE(deposit.canAdd());
    deposit.amountText = deposit.receivedText = QStringLiteral("40,00");
    EXPECT_TRUE(deposit.canAdd());

    // Cash needs a received amount above zero as well. 100,01 is one cent over the total, an
    // entered 0 pays nothing, and a running action or a waiting retry blocks a sum that passes in
    // the first case.
    const struct {
        const char* entered;
        const char* received;
        bool busy, retry;
        bool can;
    } cases[] = {
        {"12,30", "50,00", false, false, true},
        {"12,30", "", false, false, false},
        {"12,30", "0", false, false, false},
        {"100,01", "200", false, false, false},
        {"0", "5", false, false, false},
        {"12,30", "50,00", true, false, false},
        {"12,30", "50,00", false, true, false},
    };
    for (const auto& c : cases) {
        PaymentAmounts cash{.totalMinor = 10000, .method = QStringLiteral("cash"), .amountText = c.entered, .receivedText = c.received,
                            .busy = c.busy, .retryPending = c.retry};
        EXPECT_EQ(cash.canAdd(), c.can) << c.entered << " / " << c.received;
    }
}

TEST(PaymentRules, CashChangeAndWhatIsLeft)
{
    // With 5000 received for an entered 1230, the payment stays 1230 and the change is 5000 - 1230
    // = 3770.
    PaymentAmounts state{.totalMinor = 1230, .method = QStringLiteral("cash"), .amountText = QStringLiteral("12,30"), .receivedText = QStringLiteral("50,00")};
    EXPECT_EQ(state.paymentMinor(), 1230);
    EXPECT_EQ(*state.receivedMinor() - *state.paymentMinor(), 3770);
    // With less received than entered, the payment is what was received, 1000, and 1230 - 1000 =
    // 230 stays open.
    state.receivedText = QStringLiteral("10,00");
    EXPECT_EQ(state.paymentMinor(), 1000);
    EXPECT_EQ(state.remainingMinor() - *state.paymentMinor(), 230);
}

TEST(PaymentRules, ExchangeCreditAndFullPayment)
{
    // Credit is the part of the exchange that the total can take, excess is what lies above it:
    // 4000 against 2500 gives credit 2500, excess 1500 and due 0. Without an exchange, totals of 0
    // and -100 are not fully paid, although nothing is left to pay.
    const struct {
        qint64 total;
        std::optional<qint64> exchange;
        qint64 credit, excess, due;
        bool fullyPaid;
    } cases[] = {
        {2500, 2500, 2500, 0, 0, true},
        {2500, 4000, 2500, 1500, 0, true},
        {2500, 1000, 1000, 0, 1500, false},
        {0, std::nullopt, 0, 0, 0, false},
        {-100, std::nullopt, 0, 0, -100, false},
    };
    for (const auto& c : cases) {
        PaymentAmounts state{.totalMinor = c.total, .exchangeDueMinor = c.exchange};
        EXPECT_EQ(state.creditMinor(), c.credit);
        EXPECT_EQ(state.excessMinor(), c.excess);
        EXPECT_EQ(state.dueMinor(), c.due);
        EXPECT_EQ(state.isFullyPaid(), c.fullyPaid) << c.total;
    }
    // Store credit for the excess needs a shop.
    PaymentAmounts credit{.totalMinor = 2500, .exchangeDueMinor = 4000, .storeCredit = true};
    EXPECT_FALSE(credit.isFullyPaid());
    // The uuid is the one thing added, so it alone turns the same 1500 of excess into a sale that
    // can be finished.
    credit.integrationUuid = QStringLiteral("shop-1");
    EXPECT_TRUE(credit.isFullyPaid());
}

TEST(PaymentRules, MethodsShownWithAndWithoutTerminalAndCashMachine)
{
    // cashdro is among the allowed codes but is left out as long as hasCashMachine is not set.
    const QStringList all{"cash", "cashdro", "bancontact", "card", "other"};
    EXPECT_EQ(codes(shownPaymentMethods({.methods = all})),
              QStringList({"cash=Espèces", "bancontact=Bancontact", "card=Carte bancaire", "other=Autre moyen"}));
    // With a terminal, card comes first although methods does not name it, under the terminal's
    // name without its outer spaces, and bancontact is marked as manual.
    EXPECT_EQ(codes(shownPaymentMethods({.methods = {"cash", "bancontact"}, .hasTerminal = true, .terminalName = QStringLiteral("  Comptoir "),
                                         .giftCardsEnabled = true})),
              QStringList({"card=Terminal · Comptoir", "cash=Espèces", "bancontact=Bancontact (manuel)", "gift_card=Carte cadeau / code promo"}));
    // A name of blanks counts as none and gives the general label. With a cash machine and no
    // manual cash allowed, cash goes and cashdro stays.
    EXPECT_EQ(codes(shownPaymentMethods({.methods = {"cash", "cashdro"}, .hasTerminal = true, .terminalName = QStringLiteral(" "),
                                         .hasCashMachine = true, .manualCashAllowed = false})),
              QStringList({"card=Terminal de paiement", "cashdro=Monnayeur"}));
    EXPECT_EQ(codes(shownPaymentMethods({.methods = {"cash", "cashdro"}, .hasCashMachine = true, .manualCashAllowed = true})),
              QStringList({"cash=Espèces", "cashdro=Monnayeur"}));
    // An unknown code is shown as it is.
    EXPECT_EQ(paymentMethodName(QStringLiteral("cheque"), false, std::nullopt), "cheque");
}

TEST(PaymentRules, CheckoutBodyInKeyOrder)
{
    // The reason has outer spaces to show that they are trimmed. documentNumber and dueMinor are
    // set here but are not part of the expected exchange object.
    const ExchangeCredit exchange{.returnUuid = "r-1", .saleUuid = "s-0", .documentNumber = "T-9",
                                  .lines = Json::parse(R"([{"product_uuid":"p","quantity":1}])"), .dueMinor = 4000, .reason = "  taille "};
    // Five payments go in and four come out, as the deposit is dropped. The 3770 of change, the
    // alias al-7 and the gift card's pay-1 are not sent; the card's code goes out as
    // bank_reference. Of the client only the id is sent.
    const Json body = checkoutBody(CheckoutRequest{
        .saleUuid = "s-1",
        .quoteUuid = "q-1",
        .client = Json::parse(R"({"id":501,"display_name":"Marie"})"),
        .invoiceRequested = true,
        .storeOrderUuid = QStringLiteral("o-1"),
        .exchange = exchange,
        .refunds = excessRefunds(1500, true, QStringLiteral("shop-1"), 12),
        .fractions = {PaymentFraction{.method = "cash", .amountMinor = 1000, .isDeposit = true},
                      PaymentFraction{.method = "cash", .amountMinor = 1230, .changeMinor = 3770},
                      PaymentFraction{.method = "card", .amountMinor = 500, .terminalPaymentId = QStringLiteral("tp-1")},
                      PaymentFraction{.method = "cashdro", .amountMinor = 700, .bankReference = QStringLiteral("op-7"), .cashAliasId = QStringLiteral("al-7")},
                      PaymentFraction{.method = "gift_card", .amountMinor = 800, .giftCard = GiftCardPayment{"GC", "int-1", "pay-1", 800}}}});
    EXPECT_EQ(body.dump(),
              R"({"sale_uuid":"s-1","quote_uuid":"q-1","customer_id":501,"invoice_requested":true,"store_order_uuid":"o-1",)"
              R"("exchange":{"return_uuid":"r-1","sale_uuid":"s-0","lines":[{"product_uuid":"p","quantity":1}],)"
              R"("refunds":[{"method":"store_credit","amount_minor":1500,"integration_uuid":"shop-1","valid_months":12}],"reason":"taille"},)"
              R"("payments":[{"method":"cash","amount_minor":1230},{"method":"card","amount_minor":500,"terminal_payment_id":"tp-1"},)"
              R"({"method":"cashdro","amount_minor":700,"bank_reference":"op-7"},)"
              R"({"method":"gift_card","amount_minor":800,"bank_reference":"GC","gift_card_integration_uuid":"int-1"}]})");

    // What is not set leaves no key behind, except for payments, which is written as an empty
    // list.
    const Json bare = checkoutBody(CheckoutRequest{.saleUuid = "s-2", .quoteUuid = "q-2"});
    EXPECT_EQ(bare.dump(), R"({"sale_uuid":"s-2","quote_uuid":"q-2","payments":[]})");
    // No excess gives an empty list, not a refund of 0. Without store credit the excess goes back
    // as cash, and the 12 months are not written.
    EXPECT_EQ(excessRefunds(0, false, std::nullopt, 12), Json::array());
    EXPECT_EQ(excessRefunds(300, false, std::nullopt, 12).dump(), R"([{"method":"cash","amount_minor":300}])");
}

TEST(ExchangeCreditTest, CheckoutObject)
{
    // A reason made of blanks is trimmed to nothing and its key left out; a real one is trimmed
    // and sent.
    ExchangeCredit credit{.returnUuid = "r", .saleUuid = "s", .lines = Json::array(), .dueMinor = 100, .reason = "   "};
    EXPECT_EQ(credit.toCheckout(Json::array()).dump(), R"({"return_uuid":"r","sale_uuid":"s","lines":[],"refunds":[]})");
    credit.reason = QStringLiteral(" abîmé ");
    EXPECT_EQ(credit.toCheckout(Json::array()).dump(), R"({"return_uuid":"r","sale_uuid":"s","lines":[],"refunds":[],"reason":"abîmé"})");
}

TEST(PaymentRules, PaymentsKeptWithTheCartReadBackWholeAndTheDepositStaysOut)
{
    // The deposit stands first, so that mid(1) is the list expected back: five payments taken,
    // four kept.
    const QList<PaymentFraction> taken{
        PaymentFraction{.method = "cash", .amountMinor = 3000, .isDeposit = true},
        PaymentFraction{.method = "card", .amountMinor = 1255, .terminalPaymentId = QStringLiteral("tp-1")},
        PaymentFraction{.method = "gift_card", .amountMinor = 505, .giftCard = GiftCardPayment{"GC-1", "int-1", "pu-1", 505}},
        PaymentFraction{.method = "cashdro", .amountMinor = 1000, .bankReference = QStringLiteral("op-9"), .cashAliasId = QStringLiteral("a-9")},
        PaymentFraction{.method = "cash", .amountMinor = 995, .changeMinor = 5},
    };
    const Json kept = keptFractions(taken);
    ASSERT_EQ(kept.size(), 4u);
    // Reading back must also restore members that checkout does not send, such as the 5 of change
    // and the alias a-9.
    EXPECT_EQ(keptFractionsFrom(kept), taken.mid(1));
    // Sent again, they make the same checkout payments.
    for (int i = 1; i < taken.size(); ++i)
        EXPECT_EQ(checkoutPayment(keptFractionsFrom(kept)[i - 1]), checkoutPayment(taken[i]));
    // What does not read whole is left out, never guessed.
    const Json odd = json::parse(R"([{"method":"cash"},{"method":"","amount_minor":5},{"method":"card","amount_minor":1.5},
        {"method":"gift_card","amount_minor":5,"gift_card":{"code":"GC"}},{"method":"other","amount_minor":-1},"x",
        {"method":"other","amount_minor":700}])");
    // Six entries fall away: no amount, an empty method, a fractional amount, a gift card with
    // parts missing, a negative amount and a bare string. They do not stop the reading, so the 700
    // after them is still found.
    EXPECT_EQ(keptFractionsFrom(odd), (QList<PaymentFraction>{PaymentFraction{.method = "other", .amountMinor = 700}}));
    // An object where a list is expected reads as no payments.
    EXPECT_TRUE(keptFractionsFrom(Json::object()).isEmpty());
}
