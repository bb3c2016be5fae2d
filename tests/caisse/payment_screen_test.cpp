/*
 * Drives a real PaymentScreen in a router and a shown window, against a fake backend, from the
 * first method press to the checkout body. open() pushes the screen and gives a task that ends
 * when the screen is left; result() awaits it and gives the sale, or nothing when there was none.
 * In between, tests press buttons by key, read screen->amounts() and compare the bodies collected
 * by checkouts(). Much of it follows money already taken: the sale's uuid over retries and
 * refusals, gift card debits, cash machine operations and payments kept with a cart.
 */
#include "caisse/core/caisse_router.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/features/cash_machine/local_cash_machine.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "caisse/features/sales/presentation/payment/payment_screen.h"
#include "cash_machine_kit.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "support/fake_backend.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/widget_kit.h"

#include <QDir>
#include "core/utils/background_write.h"
#include "core/widgets/busy_action.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr const char* kCheckout = "/api/v1/terminal/sales/checkout";
// A finished sale as these tests need it: the state completed, and a document number that comes
// back as SaleResult::documentNumber.
constexpr const char* kCompleted = R"({"data":{"sale_uuid":"s","state":"completed","response":{"document_number":"T-1"}}})";

// total fills the subtotal, the total and the second line at once, since one arg() call replaces
// each %1. The second line's quantity of 1.5 and promotion of 30 are there for the ticket, whose
// texts the screenshot test reads.
PosQuote paymentQuote(qint64 total)
{
    return PosQuote::fromJson(json::parse(QStringLiteral(
        R"({"quote_uuid":"q-1","totals":{"subtotal_minor":%1,"discount_minor":0,"tax_minor":70,"total_minor":%1,"promo_minor":0,
            "tax_breakdown":[{"rate":6,"tax_minor":70}]},
            "lines":[{"product_uuid":"p-1","description":"Pain de campagne","quantity":2,"line_ttc_minor":700},
                     {"product_uuid":"p-2","description":"Croissant","quantity":1.5,"line_ttc_minor":%1,"promo_minor":30}]})")
                                                .arg(total)
                                                .toUtf8()));
}

class PaymentScreenTest : public ::testing::Test {
protected:
    PaymentScreenTest() : api(http, device, backend.url("/api"))
    {
        // The router's view is in the window before a screen is opened, without margins, so the
        // screen gets the full size that a test sets on host.
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router.view());
        host.resize(1280, 800);
        host.show();
    }
    ~PaymentScreenTest() override
    {
        // The router goes before the check, so that a request sent by a leaving screen is counted
        // as well. The clients close last, because such a request still needs them.
        router.dispose();
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    // A plain sale: no terminal, no cash machine, no deposit, no exchange and no kept payments.
    // Tests change the members they need before open().
    PaymentScreenRequest request(qint64 total = 1230)
    {
        return PaymentScreenRequest{.quote = paymentQuote(total),
                                    .allowedPaymentMethods = {"cash", "bancontact", "card", "other"},
                                    .giftCardsEnabled = true,
                                    .tillId = "till-1",
                                    .sellerName = "Marie",
                                    .scope = "till"};
    }
    // The test holds the returned task and awaits it once the screen is left. screen is a
    // QPointer, so it turns null when the screen is deleted and does not dangle.
    QCoro::Task<std::any> open(PaymentScreenRequest r)
    {
        screen = new PaymentScreen(api, router, std::move(r));
        return router.push(QStringLiteral("/encaissement"), screen);
    }
    // Null when there is no such button, which tests also use to check that a method is not
    // offered.
    QPushButton* button(const QString& key) { return kit::byKey<QPushButton>(&host, key, true); }
    // The screen is drawn again on each change, in the same call: a press ends
    // with that drawing shown, and the next one finds the button as its new self.
    void press(const QString& key)
    {
        QPushButton* found = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            kit::dropDeleted();
            // Being enabled is part of the wait: a click on a disabled button would be lost, and
            // the test would fail later, far from the cause.
            return (found = button(key)) && found->isEnabled();
        })) << key.toStdString();
        kit::click(found);
        kit::deliverPosted();
    }
    void pressText(const QString& text)
    {
        QWidget* found = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            kit::dropDeleted();
            return (found = kit::byText(&host, text)) && found->isEnabled();
        })) << text.toStdString();
        kit::click(found);
        kit::deliverPosted();
    }
    void keys(const QString& sequence)
    {
        // One press per character: keys("10") presses payment-key-1, then payment-key-0. Backspace
        // is more than one character, so it goes through press() with its full key.
        for (const QChar c : sequence)
            press(QStringLiteral("payment-key-") + c);
    }
    // Cash for the whole rest, received as given.
    void payCash(const char* received)
    {
        // Cash is chosen first, as the received amounts are offered for that method. The text must
        // match one of them to the letter, with the no-break space before the sign.
        press("method-cash");
        pressText(QString::fromUtf8(received));
        press("add-payment");
    }
    // Bodies in the order they were received, so index 0 is the first try and a repeated try can
    // be compared with the one before.
    QList<Json> checkouts() const
    {
        QList<Json> bodies;
        for (const RecordedRequest& request : backend.requests("POST", kCheckout))
            bodies.append(Json::parse(request.body.toStdString()));
        return bodies;
    }
    std::optional<SaleResult> result(QCoro::Task<std::any> task)
    {
        const std::any value = kit::await(std::move(task));
        // The pointer form of any_cast gives null for an empty value or another type and does not
        // throw, so a screen left without a sale comes out as nullopt.
        if (const SaleResult* sale = std::any_cast<SaleResult>(&value))
            return *sale;
        return std::nullopt;
    }

    // The order of these members counts: api is built from backend's address and both clients, so
    // they stand before it. Destruction runs the other way, with the window and the router gone
    // before the api.
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    CaisseRouter router;
    QWidget host;
    QPointer<PaymentScreen> screen;
};

} // namespace

TEST_F(PaymentScreenTest, ACashSaleWithChangeIsCheckedOut)
{
    backend.on("POST", kCheckout, 200, kCompleted);
    QCoro::Task<std::any> paying = open(request(1230));
    press("method-cash");
    // With cash chosen, the keypad works on the received field; the amount already holds the whole
    // rest.
    EXPECT_TRUE(screen->editingReceived());
    kit::click(kit::byText(&host, "50\u00A0€ reçus"));
    // 5000 received less 1230 to pay is 3770 of change.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "37,70\u00A0€") != nullptr; }));
    // The button names what is booked, 12,30, and not the 50 handed over.
    EXPECT_EQ(button("add-payment")->text(), "Encaisser 12,30\u00A0€ en espèces");
    press("add-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Paiements complets") != nullptr; }));
    EXPECT_NE(kit::byText(&host, "Rendu de monnaie 37,70\u00A0€"), nullptr);
    EXPECT_EQ(button("validate-payment")->text(), "Valider 12,30\u00A0€");
    press("validate-payment");
    const std::optional<SaleResult> sale = result(std::move(paying));
    ASSERT_TRUE(sale.has_value());
    EXPECT_EQ(sale->documentNumber, "T-1");
    const QList<Json> sent = checkouts();
    ASSERT_EQ(sent.size(), 1);
    // The screen makes up the sale's uuid, so the expected text is built around the one that was
    // sent. Neither the 50,00 received nor the change is in the body.
    const std::string uuid = sent[0]["sale_uuid"].get<std::string>();
    EXPECT_EQ(sent[0].dump(), R"({"sale_uuid":")" + uuid + R"(","quote_uuid":"q-1","payments":[{"method":"cash","amount_minor":1230}]})");
}

TEST_F(PaymentScreenTest, KeypadPartialCashAndTheAmountAboveTheRest)
{
    QCoro::Task<std::any> paying = open(request(1230));
    press("method-cash");
    // The amount field: typing replaces it, and the received field follows.
    kit::click(button("payment-amount"));
    // The first key replaces the 12,30 in the field and the second adds to it, so 1 and 0 give 10.
    keys("10");
    EXPECT_EQ(screen->amounts().amountText, "10");
    EXPECT_EQ(screen->amounts().receivedText, "10");
    EXPECT_EQ(button("payment-amount")->text(), "10\u00A0€");
    ASSERT_NE(kit::byText(&host, "Reste après ce paiement"), nullptr);
    // 1230 - 1000 = 230 would be left after this payment.
    EXPECT_NE(kit::byText(&host, "2,30\u00A0€"), nullptr);
    // One more 0 makes it 100, above the 12,30 due, so the message appears and the payment can't
    // be added. Backspace brings it back to 10.
    press("payment-key-0");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Le montant dépasse le reste à payer.") != nullptr; }));
    EXPECT_FALSE(button("add-payment")->isEnabled());
    press("payment-key-backspace");
    press("add-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Reste à payer : 2,30\u00A0€") != nullptr; }));
    // The received text had followed the amount, so both were 10 and no change is due.
    EXPECT_EQ(screen->amounts().fractions[0].changeMinor, 0);
    // pop() ends the task without a sale. The task is awaited before the next screen is pushed,
    // since screen is about to point to another one.
    router.pop();
    kit::await(std::move(paying));
    kit::deliverPosted(); // the popped screen goes

    // Half of 0,05 is 0,03, and there is no half of 0,01.
    for (const auto& [total, half] : {std::pair<qint64, const char*>{5, "0,03"}, std::pair<qint64, const char*>{1, nullptr}}) {
        QCoro::Task<std::any> small = open(request(total));
        press("method-other");
        auto* halfButton = qobject_cast<QPushButton*>(kit::byText(&host, "La moitié du solde"));
        ASSERT_NE(halfButton, nullptr);
        // 2.5 is rounded up to 3, which leaves 2. A rest of 1 can't be split, and the null half
        // stands for a button that is off.
        EXPECT_EQ(halfButton->isEnabled(), half != nullptr);
        if (half) {
            kit::click(halfButton);
            EXPECT_EQ(screen->amounts().amountText, half);
        }
        router.pop();
        kit::await(std::move(small));
        kit::deliverPosted(); // the popped screen goes
    }
}

TEST_F(PaymentScreenTest, RetriesKeepTheKeyRefusalsDropItAndARejectionKeepsTheScreen)
{
    // Six replies in turn: a 503, an unreadable 200, a 422, a rejected sale, a 401 and a completed
    // sale. After the first two the sale may or may not exist at the server; the next three say
    // that it was not made.
    backend.onSequence("POST", kCheckout,
                       {FakeResponse::json(503, R"({"message":"Service indisponible."})"), FakeResponse::json(200, "<html>"),
                        FakeResponse::json(422, R"({"message":"Quote expirée."})"),
                        FakeResponse::json(200, R"({"data":{"sale_uuid":"s","state":"rejected","error":"Stock négatif."}})"),
                        FakeResponse::json(401, "{}"), FakeResponse::json(200, kCompleted)});
    QCoro::Task<std::any> paying = open(request(1230));
    press("method-bancontact");
    press("add-payment");
    press("validate-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return screen->error().has_value(); }));
    EXPECT_EQ(*screen->error(), "Erreur serveur pendant l’encaissement. La vente est gardée de côté : réessaie dans quelques instants — elle ne peut pas être doublée.");
    EXPECT_EQ(button("validate-payment")->text(), "Réessayer 12,30\u00A0€");
    // Frozen while a retry waits.
    EXPECT_FALSE(kit::byKey<QPushButton>(&host, "remove-payment-0")->isEnabled());
    press("validate-payment");
    // The request is recorded before its reply has been handled, so the count alone would be too
    // early. Once busy is false as well, the error on the screen belongs to this try.
    ASSERT_TRUE(kit::waitUntil([&] { return checkouts().size() == 2 && !screen->amounts().busy; }));
    EXPECT_EQ(*screen->error(), "Réponse du serveur illisible.");
    press("validate-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return checkouts().size() == 3 && !screen->amounts().busy; }));
    EXPECT_EQ(*screen->error(), "Quote expirée.");
    // A refusal ends the frozen state: the label is Valider again and the payment can be removed,
    // as the next try is a new sale.
    EXPECT_EQ(button("validate-payment")->text(), "Valider 12,30\u00A0€");
    EXPECT_TRUE(kit::byKey<QPushButton>(&host, "remove-payment-0")->isEnabled());
    press("validate-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return checkouts().size() == 4 && !screen->amounts().busy; }));
    EXPECT_EQ(*screen->error(), "Stock négatif.");
    press("validate-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return checkouts().size() == 5 && !screen->amounts().busy; }));
    EXPECT_EQ(*screen->error(), "Session du poste expirée. Verrouille puis déverrouille le poste, et réessaie.");
    press("validate-payment");
    ASSERT_TRUE(result(std::move(paying)).has_value());

    const QList<Json> sent = checkouts();
    ASSERT_EQ(sent.size(), 6);
    // The uuid must stay the same while the outcome is open, so that the server can tell a
    // repeated try from a second sale. The 422 answers the third try, so keys 0 to 2 are equal and
    // key 3 is the first new one.
    const auto key = [&](int i) { return sent[i]["sale_uuid"].get<std::string>(); };
    EXPECT_EQ(key(0), key(1));
    EXPECT_EQ(key(1), key(2));
    EXPECT_NE(key(2), key(3)); // after the 422
    EXPECT_NE(key(3), key(4)); // after the rejection
    EXPECT_NE(key(4), key(5)); // after the 401
    // The payment itself is carried unchanged through all six tries, whatever happens to the key.
    for (const Json& body : sent)
        EXPECT_EQ(body["payments"].dump(), R"([{"method":"bancontact","amount_minor":1230}])");
}

// Every write here goes out as the kit's: the debit (the dialog's device
// operation), a removal's credit and the checkout (the screen's presses),
// the credit as the screen is left (a named background job).
TEST_F(PaymentScreenTest, GiftCardsAreCreditedBackWhenTheScreenIsLeftWithoutASale)
{
    // Set up before the screen opens, so that it covers each write of the test; outside() is read
    // at the very end.
    const kit_writes::Watch watch;
    backend.on("GET", "/api/v1/terminal/gift-cards/*", 200,
               R"({"data":{"code":"GC","integration_uuid":"int-1","status":"active","balance_minor":5000}})");
    backend.on("POST", "/api/v1/terminal/gift-cards/GC/redeem", 200, R"({"data":{"debited_minor":500,"balance_minor":4500}})");
    // The first credit fails, so the first removal below has to leave the payment where it is.
    backend.onSequence("POST", "/api/v1/terminal/gift-cards/GC/credit",
                       {FakeResponse::json(503, R"({"message":"Plus tard."})"), FakeResponse::json(200, R"({"data":{}})")});
    // No checkout succeeds in this test, which leaves the second screen with a retry waiting.
    backend.on("POST", kCheckout, 503, R"({"message":"Service indisponible."})");
    // Takes 5,00 by gift card and waits for exactly one payment, so it must be called with none
    // taken. A failed ASSERT in here leaves only the lambda, not the test around it.
    const auto payByCard = [&] {
        press("method-gift_card");
        kit::click(button("payment-amount"));
        keys("5");
        press("add-payment");
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(&host, "gift-card-code", true) != nullptr; }));
        kit::byKey<QLineEdit>(&host, "gift-card-code")->setText("GC");
        kit::click(kit::byText(&host, "Vérifier le code"));
        QWidget* debit = kit::waitForControl(&host, "gift-card-debit");
        ASSERT_NE(debit, nullptr);
        kit::click(debit);
        // The pointer is checked first, since reading the amounts of a deleted screen would crash
        // the test.
        ASSERT_TRUE(kit::waitUntil([&] { return screen && screen->amounts().fractions.size() == 1; }));
    };
    QCoro::Task<std::any> first = open(request(1230));
    payByCard();
    // A failed removal keeps the fraction; a second try removes it.
    press("remove-payment-0");
    ASSERT_TRUE(kit::waitUntil([&] { return screen->error() == PaymentScreen::kCreditFailedText; }));
    EXPECT_EQ(screen->amounts().fractions.size(), 1);
    press("remove-payment-0");
    // The credit went through this time. With the list empty again, payByCard() can debit the card
    // a second time.
    ASSERT_TRUE(kit::waitUntil([&] { return screen->amounts().fractions.isEmpty(); }));
    payByCard();
    // Leaving with a payment taken asks first.
    press("payment-back");
    press("payment-leave-confirm");
    EXPECT_EQ(result(std::move(first)), std::nullopt);
    // Two credits come from the removals, one failed and one done; the third is sent as the screen
    // is left with the second debit still on it.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/api/v1/terminal/gift-cards/GC/credit") == 3; }));

    // Left while a retry waits: the sale may exist, the debit stays.
    QCoro::Task<std::any> second = open(request(500));
    payByCard();
    press("validate-payment");
    // Both are needed: retryPending tells that the sale's outcome is unknown, and busy being false
    // that the 503 has been dealt with.
    ASSERT_TRUE(kit::waitUntil([&] { return screen->amounts().retryPending && !screen->amounts().busy; }));
    press("payment-back");
    press("payment-leave-confirm");
    EXPECT_EQ(result(std::move(second)), std::nullopt);
    // A credit would leave as the screen goes: once no request is left, it would have been received.
    ASSERT_TRUE(kit::requestsEnded());
    // The count has not moved. Crediting the card here could give back money for a sale that the
    // server has booked.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/gift-cards/GC/credit"), 3);
    const QList<Json> sent = checkouts();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0]["payments"].dump(),
              R"([{"method":"gift_card","amount_minor":500,"bank_reference":"GC","gift_card_integration_uuid":"int-1"}])");
    EXPECT_EQ(watch.outside(), QStringList());
}

TEST_F(PaymentScreenTest, AGiftCardDebitStaysWhenTheScreenGoesWhileTheCheckoutIsOnItsWay)
{
    backend.on("GET", "/api/v1/terminal/gift-cards/*", 200,
               R"({"data":{"code":"GC","integration_uuid":"int-1","status":"active","balance_minor":5000}})");
    backend.on("POST", "/api/v1/terminal/gift-cards/GC/redeem", 200, R"({"data":{"debited_minor":505,"balance_minor":4495}})");
    backend.on("POST", "/api/v1/terminal/gift-cards/GC/credit", 200, R"({"data":{}})");
    FakeGate checkout; // the sale is held at the server while the till goes
    // The handler waits in pass() until the test calls open(). The lambda has its own copy of the
    // gate, and the test's copy controls the same one.
    backend.on("POST", kCheckout, [checkout](const RecordedRequest&) {
        checkout.pass();
        return FakeResponse::json(200, kCompleted);
    });
    // No amount is typed, so the gift card is asked for the whole 505, which is also what the
    // redeem reply says was debited.
    QCoro::Task<std::any> paying = open(request(505));
    press("method-gift_card");
    press("add-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(&host, "gift-card-code", true) != nullptr; }));
    kit::byKey<QLineEdit>(&host, "gift-card-code")->setText("GC");
    kit::click(kit::byText(&host, "Vérifier le code"));
    QWidget* debit = kit::waitForControl(&host, "gift-card-debit");
    ASSERT_NE(debit, nullptr);
    kit::click(debit);
    ASSERT_TRUE(kit::waitUntil([&] { return screen && screen->amounts().fractions.size() == 1; }));
    press("validate-payment");
    // Waits until the sale has reached the server. Deleted earlier, the screen might go before the
    // request was out, and the case would be another one.
    ASSERT_TRUE(kit::waitUntil([&] { return checkout.arrived() == 1; }));
    // The screen is deleted outright, not popped, so no question is asked. The task has to end all
    // the same, and without a sale.
    delete screen.data();
    EXPECT_EQ(result(std::move(paying)), std::nullopt);
    // The gate opens before the wait below, because a checkout still held there would keep the
    // requests from ending.
    checkout.open();
    // A credit would leave as the screen goes: once no request is left, it would have been received.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/gift-cards/GC/credit"), 0);
}

TEST_F(PaymentScreenTest, ARetriedSaleShowsItsPaymentsAndSendsThemOnceWithoutChargingAgain)
{
    // A pending sale paid by the terminal and a gift card, found again with its cart.
    const QList<PaymentFraction> taken{
        PaymentFraction{.method = "card", .amountMinor = 725, .terminalPaymentId = QStringLiteral("tp-1")},
        PaymentFraction{.method = "gift_card", .amountMinor = 505, .giftCard = GiftCardPayment{"GC", "int-1", "pu-1", 505}},
    };
    // The payments above add up to 725 + 505 = 1230, the whole sale, so the screen can open ready
    // to validate. The first try fails and the second one goes through.
    backend.onSequence("POST", kCheckout, {FakeResponse::json(503, R"({"message":"Service indisponible."})"), FakeResponse::json(200, kCompleted)});
    // Shared, because the callback holds its own reference and runs after the lambda that made it
    // has returned.
    auto kept = std::make_shared<QList<QList<PaymentFraction>>>();
    // Builds an equal request for each opening: the uuid sale-7 and the payments come from outside
    // and are not made up by the screen.
    const auto retry = [&] {
        PaymentScreenRequest r = request(1230);
        r.hasPaymentTerminal = true;
        r.saleUuid = QStringLiteral("sale-7");
        r.recordedFractions = taken;
        r.keepFractions = [kept](QList<PaymentFraction> fractions) -> QCoro::Task<void> {
            kept->append(fractions);
            co_return;
        };
        return r;
    };
    QCoro::Task<std::any> first = open(retry());
    // Shown as taken, frozen, and offered again as the same sale.
    ASSERT_TRUE(kit::waitUntil([&] { return button("validate-payment") && button("validate-payment")->isEnabled(); }));
    EXPECT_EQ(screen->amounts().fractions, taken);
    EXPECT_EQ(screen->error(), PaymentScreen::kResumedText);
    EXPECT_EQ(button("validate-payment")->text(), "Réessayer 12,30\u00A0€");
    // No method is offered although the request has a terminal, so the card can't be charged a
    // second time.
    EXPECT_EQ(button("method-card"), nullptr);
    EXPECT_FALSE(kit::byKey<QPushButton>(&host, "remove-payment-1")->isEnabled());
    press("validate-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return checkouts().size() == 1 && !screen->amounts().busy; }));
    // Left unanswered: the seller is asked, the gift card debit stays with the cart.
    EXPECT_TRUE(router.topRefusesBack());
    press("payment-back");
    press("payment-leave-confirm");
    EXPECT_EQ(result(std::move(first)), std::nullopt);
    // And again, as after a restart.
    QCoro::Task<std::any> second = open(retry());
    // The second screen knows nothing of the first try; it has only the request to go by and must
    // still send the same sale.
    press("validate-payment");
    ASSERT_TRUE(result(std::move(second)).has_value());
    ASSERT_TRUE(kit::requestsEnded());
    // No card taken, no debit and no credit: only the checkout, twice, the same.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/terminal-payments"), 0);
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/gift-cards/GC/redeem"), 0);
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/gift-cards/GC/credit"), 0);
    const QList<Json> sent = checkouts();
    ASSERT_EQ(sent.size(), 2);
    // Equal as a whole, uuid and payments together. A new uuid or a changed payment would make the
    // second try look like another sale.
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(sent[0]["sale_uuid"], "sale-7");
    EXPECT_EQ(sent[0]["payments"].dump(),
              R"([{"method":"card","amount_minor":725,"terminal_payment_id":"tp-1"},{"method":"gift_card","amount_minor":505,"bank_reference":"GC","gift_card_integration_uuid":"int-1"}])");
    EXPECT_TRUE(kept->isEmpty()) << "nothing new was taken";
}

TEST_F(PaymentScreenTest, EachPaymentTakenIsKeptWithTheCartBeforeTheNext)
{
    auto kept = std::make_shared<QList<QList<PaymentFraction>>>();
    PaymentScreenRequest r = request(1230);
    // Notes the list it is given and finishes at once, so the screen is not held up by the
    // keeping.
    r.keepFractions = [kept](QList<PaymentFraction> fractions) -> QCoro::Task<void> {
        kept->append(fractions);
        co_return;
    };
    backend.on("POST", kCheckout, 200, kCompleted);
    QCoro::Task<std::any> paying = open(std::move(r));
    press("method-bancontact");
    kit::click(button("payment-amount"));
    keys("5");
    press("add-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return kept->size() == 1; }));
    // The callback gets the whole list as it stands after the change, so the last call alone is
    // enough to restore the payments.
    EXPECT_EQ(kept->last(), (QList<PaymentFraction>{PaymentFraction{.method = "bancontact", .amountMinor = 500}}));
    press("remove-payment-0");
    ASSERT_TRUE(kit::waitUntil([&] { return kept->size() == 2; }));
    // Removing is kept as well, here as an empty list; otherwise a sale found again would bring
    // back a payment that was taken off.
    EXPECT_TRUE(kept->last().isEmpty());
    press("method-bancontact");
    // No amount is typed this time: after the removal the whole 12,30 is open again and one
    // payment covers it.
    press("add-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return kept->size() == 3; }));
    press("validate-payment");
    ASSERT_TRUE(result(std::move(paying)).has_value());
}

TEST_F(PaymentScreenTest, AnExchangeThatCoversEverythingAndADepositNeverSent)
{
    backend.on("POST", kCheckout, 200, kCompleted);
    // The second shop has no integration_uuid, and the test expects the uuid of the first one to
    // be taken.
    backend.on("GET", "/api/v1/terminal/gift-card-shops", 200, R"({"data":[{"name":"Atelier","integration_uuid":"shop-1"},{"name":"Sans"}]})");
    PaymentScreenRequest exchange = request(2500);
    // 4000 from the return against a total of 2500 covers the sale and leaves 1500 to give back,
    // the 15,00 on the validation button.
    exchange.exchange = ExchangeCredit{.returnUuid = "r-1", .saleUuid = "s-0", .documentNumber = "T-9", .lines = Json::array(), .dueMinor = 4000};
    QCoro::Task<std::any> paying = open(exchange);
    ASSERT_TRUE(kit::waitUntil([&] { return button("validate-payment") != nullptr; }));
    EXPECT_NE(kit::byText(&host, "Échange ticket T-9 : −25,00\u00A0€"), nullptr);
    EXPECT_EQ(button("validate-payment")->text(), "Valider · rendre 15,00\u00A0€");
    // The shops are fetched from the backend, so the uuid arrives after the press. It has to be
    // there before validating, as an excess given as store credit needs a shop.
    press("excess-store-credit");
    ASSERT_TRUE(kit::waitUntil([&] { return screen->amounts().integrationUuid == QStringLiteral("shop-1"); }));
    press("validate-payment");
    ASSERT_TRUE(result(std::move(paying)).has_value());
    // The credit covers the total, so no payment is sent; the 1500 goes out as a refund inside the
    // exchange.
    EXPECT_EQ(checkouts()[0]["payments"].dump(), "[]");
    EXPECT_EQ(checkouts()[0]["exchange"].dump(),
              R"({"return_uuid":"r-1","sale_uuid":"s-0","lines":[],"refunds":[{"method":"store_credit","amount_minor":1500,"integration_uuid":"shop-1","valid_months":12}]})");

    PaymentScreenRequest order = request(2500);
    // A deposit of 1000 on 2500 leaves 1500 to pay. The screen lists it as payment 0 with its
    // remove button off, and the checkout does not send it.
    order.depositMinor = 1000;
    order.depositMethod = QStringLiteral("bancontact");
    order.storeOrderUuid = QStringLiteral("o-1");
    QCoro::Task<std::any> settling = open(order);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Acompte déjà enregistré") != nullptr; }));
    EXPECT_FALSE(kit::byKey<QPushButton>(&host, "remove-payment-0")->isEnabled());
    EXPECT_EQ(kit::byKey<QPushButton>(&host, "remove-payment-0")->toolTip(), "Acompte déjà encaissé : impossible de le retirer ici");
    // 20,00 is received for 15,00, so 5,00 is change and the body carries 1500.
    payCash("20\u00A0€ reçus");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Paiements complets") != nullptr; }));
    press("validate-payment");
    ASSERT_TRUE(result(std::move(settling)).has_value());
    EXPECT_EQ(checkouts()[1]["store_order_uuid"], "o-1");
    EXPECT_EQ(checkouts()[1]["payments"].dump(), R"([{"method":"cash","amount_minor":1500}])");
}

TEST_F(PaymentScreenTest, ACashMachinePaymentMadeBeforeARefusalIsBookedAfterTheSale)
{
    // Polling every 20 ms keeps the test short; the setting lasts as long as this object.
    const ScopedTunable fastPolls(CashMachineOperationDialog::kPollInterval, 20ms);
    QTemporaryDir folder;
    AppDatabase database(folder.path());
    // The machine takes ownership through the unique_ptr. The plain pointer is kept to script the
    // replies and is good only while the machine lives.
    auto* gateway = new cash_kit::ScriptedGateway;
    LocalCashMachine machine(std::unique_ptr<CashMachineGateway>(gateway), database);
    // Put in place before the sale begins: the next start is answered as completed, with operation
    // op-9 and the full 1230.
    gateway->starts.push_back(cash_kit::reply(CashOperationState::completed, QStringLiteral("op-9"), 1230));
    backend.onSequence("POST", kCheckout, {FakeResponse::json(422, R"({"message":"Quote expirée."})"), FakeResponse::json(200, kCompleted)});
    PaymentScreenRequest withMachine = request(1230);
    withMachine.allowedPaymentMethods << "cashdro";
    withMachine.cashMachine = &machine;
    QCoro::Task<std::any> paying = open(withMachine);
    press("method-cashdro");
    press("add-payment");
    pressText("Continuer");
    ASSERT_TRUE(kit::waitUntil([&] { return screen->amounts().fractions.size() == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return button("remove-payment-0") != nullptr; }));
    EXPECT_EQ(button("remove-payment-0")->toolTip(), "Encaissé sur le matériel : impossible de le retirer ici");
    // Read before the first checkout is sent, because the refusal makes the screen take a new
    // uuid.
    const QString firstKey = *screen->saleUuid();
    press("validate-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return screen->error() == QStringLiteral("Quote expirée."); }));
    press("validate-payment");
    ASSERT_TRUE(result(std::move(paying)).has_value());
    const QList<Json> sent = checkouts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0]["sale_uuid"].get<std::string>(), firstKey.toStdString());
    // The cash is in the machine whatever the server answers. The second try is a new sale with a
    // new uuid, but it carries the same operation op-9, so no second payment is asked for.
    EXPECT_NE(sent[1]["sale_uuid"], sent[0]["sale_uuid"]);
    EXPECT_EQ(sent[1]["payments"].dump(), R"([{"method":"cashdro","amount_minor":1230,"bank_reference":"op-9"}])");
    // Nothing is left to block the next start.
    EXPECT_TRUE(kit::await(machine.unresolved("till")).isEmpty());
}

TEST_F(PaymentScreenTest, ACashMachinePaymentOfAScreenThatWentAwayIsTakenByTheNextSale)
{
    const ScopedTunable fastPolls(CashMachineOperationDialog::kPollInterval, 20ms);
    QTemporaryDir folder;
    {
        // The block ends the first database and machine as a restart would. Only the folder
        // outlives them, so what the later sale finds has come from disk.
        AppDatabase database(folder.path());
        auto* gateway = new cash_kit::ScriptedGateway;
        LocalCashMachine machine(std::unique_ptr<CashMachineGateway>(gateway), database);
        gateway->starts.push_back(cash_kit::reply(CashOperationState::completed, QStringLiteral("op-4"), 1230));
        PaymentScreenRequest withMachine = request(1230);
        withMachine.allowedPaymentMethods << "cashdro";
        withMachine.cashMachine = &machine;
        QCoro::Task<std::any> paying = open(withMachine);
        press("method-cashdro");
        press("add-payment");
        pressText("Continuer");
        ASSERT_TRUE(kit::waitUntil([&] { return screen->amounts().fractions.size() == 1; }));
        // Leaving asks first, and the system back does not leave.
        EXPECT_TRUE(router.topRefusesBack());
        press("payment-back");
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, PaymentScreen::kLeaveTitle) != nullptr; }));
        EXPECT_NE(kit::byText(&host, "Le paiement au monnayeur de 12,30\u00A0€ reste dans la machine. Il sera proposé au prochain encaissement de ce "
                                     "poste, ou pourra être enregistré comme apport dans « Mouvement d’espèces »."),
                  nullptr);
        // Staying closes the question and leaves the payment in place, so the same screen can be
        // left once more below.
        press("payment-leave-stay");
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, PaymentScreen::kLeaveTitle) == nullptr; }));
        EXPECT_EQ(screen->amounts().fractions.size(), 1);
        press("payment-back");
        press("payment-leave-confirm");
        // No sale and no checkout came of it. The operation stays on record, and the second half
        // of the test picks it up.
        EXPECT_EQ(result(std::move(paying)), std::nullopt);
        EXPECT_EQ(backend.count("POST", kCheckout), 0);
        // The screen's request points to machine, a local of this block, so the screen has to be
        // deleted before the block ends.
        kit::deliverPosted(); // the popped screen goes
    }
    // After a restart, another sale takes that cash as a payment of its own.
    backend.on("POST", kCheckout, 200, kCompleted);
    AppDatabase reopened(folder.path());
    // Nothing is scripted for a start: this sale has to use the cash already taken, and the calls
    // are searched for a start at the end.
    auto* gateway = new cash_kit::ScriptedGateway;
    LocalCashMachine front(std::unique_ptr<CashMachineGateway>(gateway), reopened);
    PaymentScreenRequest next = request(2000);
    next.allowedPaymentMethods << "cashdro";
    next.cashMachine = &front;
    QCoro::Task<std::any> paying = open(next);
    press("method-cashdro");
    press("add-payment");
    // With an old operation open, no new one is begun. The dialog says so first and offers the old
    // one.
    ASSERT_TRUE(kit::waitUntil([&] {
        return kit::byText(&host, "Une opération du monnayeur attend d’être traitée sur ce poste : reprends-la avant d’en démarrer une autre.") != nullptr;
    }));
    // The 1230 in the machine becomes a payment of this sale although it was taken for another,
    // and 2000 - 1230 = 770 is left for bancontact.
    pressText("Utiliser ce paiement (12,30\u00A0€)");
    ASSERT_TRUE(kit::waitUntil([&] { return screen->amounts().fractions.size() == 1; }));
    EXPECT_EQ(screen->amounts().fractions[0].amountMinor, 1230);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Reste à payer : 7,70\u00A0€") != nullptr; }));
    press("method-bancontact");
    press("add-payment");
    press("validate-payment");
    ASSERT_TRUE(result(std::move(paying)).has_value());
    EXPECT_EQ(checkouts()[0]["payments"].dump(),
              R"([{"method":"cashdro","amount_minor":1230,"bank_reference":"op-4"},{"method":"bancontact","amount_minor":770}])");
    EXPECT_TRUE(gateway->calls.filter("start").isEmpty());
    // Booked with this sale: nothing blocks the next start.
    EXPECT_TRUE(kit::await(front.unresolved("till")).isEmpty());
}

TEST_F(PaymentScreenTest, MethodsFollowTheTerminalAndTheBackIsRefusedWhileBusy)
{
    FakeGate checkout; // the sale answers once the screen is seen busy
    backend.on("POST", kCheckout, [checkout](const RecordedRequest&) {
        checkout.pass();
        return FakeResponse::json(200, kCompleted);
    });
    PaymentScreenRequest terminal = request(1230);
    // card is not among the allowed methods; it is offered because the request has a terminal, and
    // then carries the terminal's name.
    terminal.allowedPaymentMethods = {"cash", "bancontact"};
    terminal.hasPaymentTerminal = true;
    terminal.paymentTerminalName = QStringLiteral("Comptoir");
    QCoro::Task<std::any> paying = open(terminal);
    ASSERT_TRUE(kit::waitUntil([&] { return button("method-card") != nullptr; }));
    EXPECT_EQ(button("method-card")->text(), "Terminal · Comptoir");
    EXPECT_EQ(button("method-bancontact")->text(), "Bancontact (manuel)");
    EXPECT_EQ(button("method-gift_card")->text(), "Carte cadeau / code promo");
    press("method-card");
    EXPECT_EQ(button("add-payment")->text(), "Payer sur le terminal");
    press("method-bancontact");
    press("add-payment");
    press("validate-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return router.topRefusesBack(); }));
    EXPECT_EQ(button("validate-payment")->text(), "Encaissement…");
    // The checkout is the kit's press: busy, and a second press sends nothing.
    EXPECT_TRUE(button("validate-payment")->property("tkBusy").toBool());
    EXPECT_FALSE(button("validate-payment")->isEnabled());
    // A click on the disabled button has to do nothing; the count of one checkout at the end shows
    // that it did not send a second.
    kit::click(button("validate-payment"));
    // Now the press is started in code, past the disabled button. The checkout under the same
    // write key is still running, so runPress() must refuse it and give false.
    EXPECT_FALSE(runPress(button("validate-payment"), screen, [] { return QCoro::Task<void>([]() -> QCoro::Task<void> { co_return; }()); },
                          {.unknown = AfterUnknown::nothingToRead("a test's press, nothing sent"), .key = PaymentScreen::kWriteKey}));
    // Opened only after these checks, since the answer ends the busy state that they look at.
    checkout.open();
    ASSERT_TRUE(result(std::move(paying)).has_value());
    EXPECT_EQ(backend.count("POST", kCheckout), 1);
}

TEST_F(PaymentScreenTest, Screenshots)
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-caisse-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/caisse");
    QDir().mkpath(base);
    // Two schemes at three widths make six passes, each with a new screen. The width is set before
    // the screen opens.
    for (const bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        for (const int width : {1280, 900, 420}) {
            // Fixes the minimum and the maximum too, so a layout that would like more room can't
            // widen the window.
            host.setFixedSize(width, 800);
            PaymentScreenRequest sale = request(4590);
            sale.client = Json::parse(R"({"id":501,"display_name":"Marie Lambert","email":"marie@example.be"})");
            sale.invoiceRequested = true;
            QCoro::Task<std::any> paying = open(sale);
            // The first payment of 10,00 is recorded and leaves 35,90. The second is only entered,
            // with 50,00 received, so the shot shows a recorded payment beside one still to be
            // added, with 5000 - 3590 = 1410 of change.
            payCash("10\u00A0€ reçus");
            press("method-cash");
            pressText("50\u00A0€ reçus");
            QStringList shown{"payment-screen", "recorded-payment-0", "payment-amount", "cash-received", "add-payment"};
            if (width >= 900)
                shown << "payment-key-5" << "payment-key-0" << "payment-key-backspace"; // narrower, the keypad is further down the scroll
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(&host, shown)) << width;
            if (width >= 900) {
                // The keypad's last row shows whole, above the bottom bar, without scrolling.
                const QRect bar = kit::rectIn(&host, button("add-payment"));
                for (const char* key : {"payment-key-,", "payment-key-0", "payment-key-backspace"}) {
                    QWidget* found = button(key);
                    ASSERT_NE(found, nullptr) << key;
                    // The part that can be seen equals the whole key, so nothing of it is cut off
                    // or scrolled away.
                    EXPECT_EQ(kit::shownPart(&host, found), kit::rectIn(&host, found)) << key << " at " << width;
                    EXPECT_LE(kit::rectIn(&host, found).bottom(), bar.top()) << key << " at " << width;
                }
            }
            EXPECT_TRUE(host.grab().save(base + QStringLiteral("/payment-%1-%2.png").arg(width).arg(dark ? "dark" : "light")));
            if (width == 420) {
                // At 420 the ticket is opened with a button of its own, and its lines are unfolded
                // before the second shot. It is closed again before the screen is popped.
                press("payment-show-ticket");
                ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Fermer le ticket") != nullptr; }));
                press("toggle-lines");
                // The quote's 1.5 shows with a comma, and its promo_minor of 30 as -0,30 €.
                ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Quantité : 1,5") != nullptr; }));
                EXPECT_NE(kit::byText(&host, "Promotion · -0,30\u00A0€"), nullptr);
                kit::deliverPosted();
                EXPECT_TRUE(host.grab().save(base + QStringLiteral("/payment-ticket-%1.png").arg(dark ? "dark" : "light")));
                kit::click(kit::byText(&host, "Fermer le ticket"));
                ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Fermer le ticket") == nullptr; }));
            }
            router.pop();
            kit::await(std::move(paying));
            kit::deliverPosted(); // the popped screen goes before the next size
        }
    }
    // The theme is put back for later tests. setFixedSize() had set both limits of the window, so
    // both are lifted.
    TiskrelTheme::apply(false);
    host.setMinimumSize(0, 0);
    host.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

// Payments kept with a cart whose total went down since they were taken
// are never closed over: the screen says by how much they exceed what is
// due and offers no validation, nothing is sent; equal to it, the sale goes.
TEST_F(PaymentScreenTest, KeptPaymentsAboveATotalChangedSinceAreToldAndTheSaleIsNotFinishedOverThem)
{
    backend.on("POST", kCheckout, 200, kCompleted);
    // 1000 + 235 = 1235 is one over 1234 and equal to 1235, so the first and the last case stand
    // on either side of the limit. In the second, 2005 - 1505 = 500 is too much; in the third
    // nothing is due and the whole 5 is.
    const struct {
        const char* name;
        qint64 total;
        QList<PaymentFraction> kept;
        std::optional<QString> told;
    } cases[] = {
        {"one cent over", 1234,
         {PaymentFraction{.method = "cash", .amountMinor = 1000}, PaymentFraction{.method = "bancontact", .amountMinor = 235}},
         PaymentScreen::kOverpaidText.arg("0,01\u00A0€", "12,34\u00A0€")},
        {"a line removed after a card payment", 1505,
         {PaymentFraction{.method = "card", .amountMinor = 2005, .terminalPaymentId = QStringLiteral("tp-1")}},
         PaymentScreen::kOverpaidText.arg("5,00\u00A0€", "15,05\u00A0€")},
        {"every line removed", 0, {PaymentFraction{.method = "cash", .amountMinor = 5}}, PaymentScreen::kOverpaidText.arg("0,05\u00A0€", "0,00\u00A0€")},
        {"the same total", 1235,
         {PaymentFraction{.method = "cash", .amountMinor = 1000}, PaymentFraction{.method = "bancontact", .amountMinor = 235}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one backend, so the counts below would otherwise include the requests of
        // the case before.
        backend.clearRequests();
        PaymentScreenRequest kept = request(c.total);
        kept.recordedFractions = c.kept;
        kept.keepFractions = [](QList<PaymentFraction>) -> QCoro::Task<void> { co_return; };
        QCoro::Task<std::any> paying = open(kept);
        // Looked up without a wait: the message and the button have to be there as soon as open()
        // returns, before the seller could press anything.
        auto* line = kit::byKey<QLabel>(&host, "payment-error", true);
        ASSERT_NE(line, nullptr);
        ASSERT_NE(button("validate-payment"), nullptr);
        if (c.told) {
            EXPECT_EQ(line->text(), *c.told);
            EXPECT_TRUE(line->isVisible());
            EXPECT_FALSE(button("validate-payment")->isEnabled());
            // Clicked although it is off, and then the requests are waited for, so that the count
            // of 0 is not just read too early.
            kit::click(button("validate-payment"));
            kit::deliverPosted();
            ASSERT_TRUE(kit::requestsEnded());
            EXPECT_EQ(backend.count("POST", kCheckout), 0);
            router.pop();
            EXPECT_EQ(result(std::move(paying)), std::nullopt);
        } else {
            // The same payments as in the first case, with one cent more on the total: the line
            // now tells of a resumed sale and the button works.
            EXPECT_EQ(line->text(), PaymentScreen::kResumedText);
            press("validate-payment");
            EXPECT_TRUE(result(std::move(paying)).has_value());
            EXPECT_EQ(backend.count("POST", kCheckout), 1);
        }
        // The old screen has to be gone before the next case looks up payment-error, or the lookup
        // could find the line of the case before.
        kit::dropDeleted();
    }
}
