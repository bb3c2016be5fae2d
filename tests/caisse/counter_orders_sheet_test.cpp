/*
 * Covers the dialog that sets a cart aside as an order, with or without a deposit, and lists the
 * orders already held for pickup or cancelling. The rules for the minimum deposit, the typed
 * amount and the payment methods are tried on their own as static functions; the other tests run
 * the whole dialog through the fixture, which opens it, waits for its list and counts the calls to
 * the callback that reports a created order. That callback is expected only after the server has
 * accepted an order and while the dialog is still open.
 */
#include "caisse/features/sales/presentation/orders/counter_orders_sheet.h"
#include "order_dialogs_kit.h"
#include "support/fake_gate.h"

#include <QComboBox>

using namespace std::chrono_literals;

namespace {

const QString kOrders = QStringLiteral("/api/v1/terminal/orders");

// Cheque is in the default list but the dialog does not offer it, so these methods come down to
// card and cash.
CaisseConfig counterConfig(qint64 percent = 0, bool deposits = true,
                           QStringList methods = {QStringLiteral("card"), QStringLiteral("cash"), QStringLiteral("cheque")})
{
    CaisseConfig config;
    config.minimumDepositPercent = percent;
    config.depositsAllowed = deposits;
    config.allowedPaymentMethods = std::move(methods);
    config.stockReservationHours = 72;
    return config;
}

const Json kLines = Json::parse(R"([{"product_uuid":"p-1","quantity":2.0},{"product_uuid":"p-2","quantity":0.35,"discount_rate":10.0}])");

class CounterOrdersTest : public OrderDialogsTest {
protected:
    // Not a coroutine itself: it has already waited for the list to load when it returns the
    // running task, which the caller must hand to close. Without a customer the name is left out
    // too.
    QCoro::Task<void> open(CaisseConfig config, qint64 payable, Json lines = kLines,
                           std::optional<QString> customer = QStringLiteral("c-1"))
    {
        std::function<QCoro::Task<void>()> created = [this]() -> QCoro::Task<void> {
            // Counted before the failure is thrown, so a failed callback still shows as one call.
            ++createdCalls;
            if (createdFails)
                throw StateError(QStringLiteral("database is locked"));
            co_return;
        };
        QCoro::Task<void> showing = openCounterOrdersSheet(
            &host, api, std::move(config), std::move(lines), customer,
            customer ? std::optional<QString>(QStringLiteral("Anne")) : std::nullopt, payable,
            QStringLiteral("0b5c-counter"), created);
        EXPECT_TRUE(kit::waitUntil([&] {
            auto* dialog = find<CounterOrdersDialog>("counter-orders-dialog");
            return dialog && !dialog->loading();
        }));
        return showing;
    }
    void reserve(const QString& deposit)
    {
        type("counter-orders-deposit", deposit);
        press("counter-orders-reserve");
    }
    void close(QCoro::Task<void> showing)
    {
        press("counter-orders-close");
        kit::await(std::move(showing));
    }

    int createdCalls = 0;
    bool createdFails = false;
};

} // namespace

TEST(CounterOrdersRules, MinimumDepositAndEuroTexts)
{
    // 30 % of 1999 is 599.7 and gives 600, half a cent gives 1, and an exact 600 gains nothing.
    // With deposits off the percentage does not count.
    EXPECT_EQ(CounterOrdersDialog::_minimumDeposit(counterConfig(30), 1999), 600);
    EXPECT_EQ(CounterOrdersDialog::_minimumDeposit(counterConfig(50), 1), 1);
    EXPECT_EQ(CounterOrdersDialog::_minimumDeposit(counterConfig(30), 2000), 600);
    EXPECT_EQ(CounterOrdersDialog::_minimumDeposit(counterConfig(30, false), 1999), 0);

    // Blank means no deposit, 0, while an amount that cannot be read gives no value, so the two
    // are told apart. Comma and point both work. Refused are a third decimal, a sign, an inner
    // space, a missing digit on either side of the comma, digits other than 0 to 9 and a number
    // too large for 64 bits.
    for (auto [text, cents] : std::initializer_list<std::pair<const char*, std::optional<qint64>>>{
             {"", 0}, {"  ", 0}, {"12", 1200}, {"12,5", 1250}, {" 7,05 ", 705}, {"0,05", 5}, {"3.10", 310},
             {"12,345", std::nullopt}, {"-5", std::nullopt}, {"1 000", std::nullopt}, {",50", std::nullopt},
             {"12,", std::nullopt}, {"١٢", std::nullopt}, {"99999999999999999999", std::nullopt}})
        EXPECT_EQ(CounterOrdersDialog::_parseEuros(QString::fromUtf8(text)), cents) << text;

    // The configured order is kept, and gift_card is dropped rather than shown by its code.
    QStringList offered;
    for (const auto& [code, label] : CounterOrdersDialog::_availablePaymentMethods(
             counterConfig(0, true, {"card", "gift_card", "cashdro", "cash", "bancontact"})))
        offered << code + u'=' + label;
    EXPECT_EQ(offered, (QStringList{"card=Carte bancaire", "cashdro=Espèces (CashDro)", "cash=Espèces",
                                    "bancontact=Bancontact"}));
}

TEST_F(CounterOrdersTest, ChecksInOrderThenTheCreateBodyWithTheSameUuid)
{
    backend.on("GET", kOrders, 200, R"({"data":[]})");
    backend.onSequence("POST", kOrders, {FakeResponse::json(422, R"({"message":"Stock insuffisant."})"),
                                         FakeResponse::json(201, R"({"data":{}})")});
    QCoro::Task<void> showing = open(counterConfig(30), 1999);
    ASSERT_TRUE(shows("Le stock sera réservé pendant 72 h."));
    ASSERT_TRUE(shows("Acompte (€, minimum 6,00\u00A0€)"));
    EXPECT_EQ(find<QLineEdit>("counter-orders-deposit")->text(), "6,00");
    // Cash is chosen at first although card stands first in the list; index 0 below is card.
    EXPECT_EQ(find<QComboBox>("counter-orders-method")->currentData().toString(), "cash");

    // The minimum is 600, from 30 % of 1999. Each amount fails one check: 6,001 has a decimal too
    // many, 5,99 is a cent short and 19,99 equals the total, which a deposit must stay below.
    const std::pair<const char*, const char*> refusals[] = {
        {"6,001", "Saisis un montant en euros valide, avec au plus deux décimales."},
        {"5,99", "L’acompte minimum est de 6,00\u00A0€."},
        {"19,99", "L’acompte doit être inférieur au total de la commande."},
    };
    for (const auto& [deposit, text] : refusals) {
        reserve(QString::fromUtf8(deposit));
        ASSERT_TRUE(shows(QString::fromUtf8(text))) << deposit;
    }
    EXPECT_EQ(backend.count("POST", kOrders), 0);

    find<QComboBox>("counter-orders-method")->setCurrentIndex(0);
    reserve("7,50");
    ASSERT_TRUE(shows("Stock insuffisant."));
    EXPECT_EQ(createdCalls, 0);
    reserve("7,50");
    ASSERT_TRUE(snackShows("Commande mise de côté et stock réservé."));
    EXPECT_EQ(createdCalls, 1);
    const Json expected = Json::parse(R"({"order_uuid":"0b5c-counter","lines":[{"product_uuid":"p-1","quantity":2.0},
        {"product_uuid":"p-2","quantity":0.35,"discount_rate":10.0}],"customer_id":"c-1","customer_name":"Anne",
        "deposit_minor":750,"payment_method":"card"})");
    // Both tries carry the order_uuid given when the dialog was opened, so the second is the same
    // order and not another. The text comparison adds what equal values hide, such as 2 against
    // 2.0.
    EXPECT_EQ(sent("POST", kOrders, 0), expected);
    EXPECT_EQ(sent("POST", kOrders, 1), expected);
    EXPECT_EQ(sent("POST", kOrders, 1).dump(), expected.dump());
    // The form is gone once the order exists.
    EXPECT_EQ(find("counter-orders-form"), nullptr);
    close(std::move(showing));
}

TEST_F(CounterOrdersTest, NoDepositAndNoMethodCases)
{
    // An answer without data counts as an empty list.
    backend.on("GET", kOrders, 200, R"({})");
    backend.on("POST", kOrders, 201, R"({"data":{}})");

    // Deposits off: the field is disabled and the body has 0 and no method.
    QCoro::Task<void> showing = open(counterConfig(30, false), 1999, kLines, std::nullopt);
    ASSERT_TRUE(shows("Les acomptes sont désactivés sur cette caisse."));
    ASSERT_TRUE(shows("Aucune commande mise de côté."));
    EXPECT_FALSE(find<QLineEdit>("counter-orders-deposit")->isEnabled());
    press("counter-orders-reserve");
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", kOrders) == 1; }));
    // The missing customer is sent as null, but the payment method is left out altogether. The 30
    // % minimum falls to 0 because deposits are off.
    EXPECT_EQ(sent("POST", kOrders).dump(),
              Json::parse(R"({"order_uuid":"0b5c-counter","lines":[{"product_uuid":"p-1","quantity":2.0},
        {"product_uuid":"p-2","quantity":0.35,"discount_rate":10.0}],"customer_id":null,"customer_name":null,
        "deposit_minor":0})").dump());
    close(std::move(showing));

    // A minimum without any method: prefilled, disabled, refused.
    showing = open(counterConfig(30, true, {"cheque"}), 1999);
    ASSERT_TRUE(shows("Aucun moyen de paiement autorisé."));
    EXPECT_EQ(find<QLineEdit>("counter-orders-deposit")->text(), "6,00");
    EXPECT_FALSE(find<QLineEdit>("counter-orders-deposit")->isEnabled());
    press("counter-orders-reserve");
    ASSERT_TRUE(shows("Aucun moyen de paiement autorisé pour encaisser cet acompte."));
    EXPECT_EQ(backend.count("POST", kOrders), 1);
    close(std::move(showing));

    // An empty cart shows the list only.
    showing = open(counterConfig(), 0, Json::array());
    EXPECT_EQ(find("counter-orders-form"), nullptr);
    close(std::move(showing));
}

TEST_F(CounterOrdersTest, PickupSendsTheBalanceAndCancelTellsTheDeposit)
{
    // The first order has all its amounts, 2000 less 500 leaving 1500; the second has only a uuid
    // and a total and gets the fallback texts. The list keeps answering with both, so o-2 can be
    // cancelled after its pickup.
    backend.on("GET", kOrders, 200, R"({"data":[
        {"uuid":"o/1","order_number":"MC-1","customer_name":"Anne","total_minor":2000,"deposit_minor":500,"balance_minor":1500,"reservation_expired":true},
        {"uuid":"o-2","total_minor":800}]})");
    backend.on("POST", "/api/v1/terminal/orders/o-2/pickup", 200, R"({"data":{}})");
    backend.on("POST", "/api/v1/terminal/orders/o-2/cancel", 200, R"({"data":{}})");
    backend.on("POST", "/api/v1/terminal/orders/o/1/cancel", 200, R"({"data":{}})");
    QCoro::Task<void> showing = open(counterConfig(), 1000);
    ASSERT_TRUE(shows("MC-1 · Anne"));
    ASSERT_TRUE(shows("Total 20,00\u00A0€ · acompte 5,00\u00A0€ · solde 15,00\u00A0€\nRéservation échue : vérifie que l’article est toujours là."));
    ASSERT_TRUE(shows("Commande · Client comptoir"));

    press("counter-order-pickup-o-2");
    // The balance is read from balance_minor and not worked out: without it the amount is 0, not
    // the total of 800.
    ASSERT_TRUE(shows("Solde à encaisser : 0,00\u00A0€"));
    press("counter-order-pickup-confirm");
    ASSERT_TRUE(snackShows("Retrait enregistré."));
    EXPECT_EQ(sent("POST", "/api/v1/terminal/orders/o-2/pickup").dump(),
              R"({"payments":[{"method":"cash","amount_minor":0}]})");

    press("counter-order-cancel-o-2");
    ASSERT_TRUE(shows("Le stock réservé est libéré."));
    press("order-ask-yes");
    ASSERT_TRUE(snackShows("Commande annulée."));
    EXPECT_EQ(sent("POST", "/api/v1/terminal/orders/o-2/cancel").dump(), "{}");

    // With a deposit, both the question and the final message name the 5,00 € to hand back; o-2
    // had none and got the short texts.
    press("counter-order-cancel-o/1");
    ASSERT_TRUE(shows("Le stock réservé est libéré et l’acompte de 5,00\u00A0€ est rendu au client, par le moyen qui l’a encaissé."));
    press("order-ask-no");
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/orders/o/1/cancel"), 0);
    press("counter-order-cancel-o/1");
    press("order-ask-yes");
    ASSERT_TRUE(snackShows("Commande annulée : rends 5,00\u00A0€ au client."));
    // Every request has ended and been received: the "no" sent none.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/orders/o/1/cancel"), 1);
    close(std::move(showing));
}

TEST_F(CounterOrdersTest, ClosedDuringCreateLeavesTheCartAndAFailedActionFreesTheDialog)
{
    backend.on("GET", kOrders, 200, R"({"data":[]})");
    FakeGate late; // the create answers once the dialog is closed
    backend.on("POST", kOrders, [late](const RecordedRequest&) {
        late.pass();
        return FakeResponse::json(201, R"({"data":{}})");
    });
    QCoro::Task<void> showing = open(counterConfig(), 1000);
    press("counter-orders-reserve");
    // The dialog can be closed while the create is under way. The wait after that makes sure the
    // request has reached the backend before the gate opens.
    ASSERT_TRUE(kit::waitUntil([&] { return find<CounterOrdersDialog>("counter-orders-dialog")->busy(); }));
    close(std::move(showing));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", kOrders) == 1; }));
    late.open();
    // Its answer has come back to no dialog once no request is left.
    ASSERT_TRUE(kit::requestsEnded());
    // The server accepted the order, but the dialog was gone, so the callback did not run.
    EXPECT_EQ(createdCalls, 0);

    // The gate is open by now, so the create is accepted at once and it is the callback that
    // throws. The dialog shows a general message, not the exception's own text, and can be used
    // again.
    createdFails = true;
    showing = open(counterConfig(), 1000);
    press("counter-orders-reserve");
    ASSERT_TRUE(shows("Connexion indisponible."));
    auto* dialog = find<CounterOrdersDialog>("counter-orders-dialog");
    EXPECT_FALSE(dialog->busy());
    EXPECT_EQ(createdCalls, 1);
    EXPECT_TRUE(find<QAbstractButton>("counter-orders-reserve")->isEnabled());
    close(std::move(showing));
}
