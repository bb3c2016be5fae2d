/*
 * Drives the gift card payment sheet through its visible texts and keyed widgets, with a fake
 * backend answering the lookup, debit and credit requests. A widget test opens the sheet on a
 * shown host, looks a code up, debits an amount or leaves, then awaits the task for a payment or
 * nullopt. What ties the steps together is the payment uuid: a debit whose outcome is uncertain
 * keeps its uuid for the retries and for the credit that puts it back. Routes have to be
 * registered before the action that requests them, and each test ends its sheet before the clients
 * are closed.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/sales/presentation/gift_cards/gift_card_payment_sheet.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/leave_guard.h"
#include "support/fake_backend.h"
#include "support/test_write.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <QLineEdit>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// Callers replace %1 with a bare number of minor units, so 1500 reads as 15,00 €. The expiry lies
// late in the UTC evening, so a shift to a zone two hours ahead would show 1 April instead of the
// 31/03/2027 the sheet is expected to print.
constexpr const char* kActive =
    R"({"data":{"code":"GC-25","integration_uuid":"int-1","status":"active","kind":"gift_card","provider_label":"Kadolog","shop_name":"Centre","balance_minor":%1,"valid_until":"2027-03-31T22:30:00Z"}})";

class GiftCardPaymentTest : public ::testing::Test {
protected:
    // The host has to be shown: in Qt a child of a hidden window never reports isVisible(), and
    // the helpers below wait on exactly that.
    GiftCardPaymentTest() : api(http, device, backend.url("/api")) { host.resize(900, 700); host.show(); }
    void TearDown() override
    {
        // Checked before the clients are closed, so that it judges the requests as the test left
        // them and not as closing them would.
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    // Polls, because an answer reaches the sheet through the event loop some time after the click.
    // It returns a bool so that a test can wrap it in ASSERT_TRUE and stop at the first missing
    // text.
    bool shows(const QString& text) { return kit::waitUntil([&] { return kit::byText(&host, text) != nullptr; }); }
    // Searches afresh at each call, so no pointer is kept from a sheet that has since closed. The
    // result is null while no such field exists.
    QLineEdit* field(const char* key) { return kit::byKey<QLineEdit>(&host, key); }
    // A failed ASSERT in here leaves only this helper; the test that called it carries on with its
    // next line.
    void lookUp(const QString& code)
    {
        // The null test comes first: the sheet may not have built its field yet when the polling
        // starts.
        ASSERT_TRUE(kit::waitUntil([&] { return field("gift-card-code") && field("gift-card-code")->isVisible(); }));
        field("gift-card-code")->setText(code);
        kit::click(kit::byText(&host, "Vérifier le code"));
    }
    // Call it after lookUp(): the amount field is dereferenced without a null test. Waiting for it
    // to be enabled as well lets a test call this again straight after a failed debit.
    void debit(const QString& amount)
    {
        ASSERT_TRUE(kit::waitUntil([&] { return field("gift-card-amount")->isVisible() && field("gift-card-amount")->isEnabled(); }));
        field("gift-card-amount")->setText(amount);
        kit::click(kit::byKey<QWidget>(&host, "gift-card-debit"));
    }

    // Members are built in this order and destroyed in reverse. The api is made from the backend's
    // url and both clients, so those come first; the host comes last, so its widgets are gone
    // before the api is.
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QWidget host;
};

} // namespace

TEST(GiftCardValidity, NeverMovesToLocalTime)
{
    // Pins a zone ahead of UTC. On a machine running in UTC, a wrong conversion to local time
    // would give the same dates and go unnoticed.
    const TimeZoneScope brussels("Europe/Brussels");
    // An offset is brought back to UTC before the date is taken: 01:00 at +02:00 is 23:00 the day
    // before, hence 31 March. Text that is not a date comes back unchanged.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"2027-03-31", "31/03/2027"},
        {"2027-03-31T23:30:00", "31/03/2027"},       // no zone: as written
        {"2027-03-31T22:30:00Z", "31/03/2027"},      // 00:30 on 1 April in Brussels
        {"2027-04-01T01:00:00+02:00", "31/03/2027"}, // brought to UTC
        {"fin mars", "fin mars"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(giftCardValidityText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}

TEST_F(GiftCardPaymentTest, TheAmountIsPrefilledWithTheSmallerOfBalanceAndAmountToPay)
{
    // The balance limits the first case, min(1500, 4000) = 1500, and the amount to pay limits the
    // second, min(5000, 1250) = 1250.
    const struct {
        qint64 balance;
        qint64 toPay;
        const char* filled;
    } cases[] = {{1500, 4000, "15,00"}, {5000, 1250, "12,50"}};
    for (const auto& c : cases) {
        backend.on("GET", "/api/v1/terminal/gift-cards/*", 200, QByteArray(kActive).replace("%1", QByteArray::number(c.balance)));
        // A QCoro::Task starts running as soon as it is created, so the sheet opens here while the
        // test keeps the task to await its result later.
        QCoro::Task<std::optional<GiftCardPayment>> paying = openGiftCardPaymentSheet(&host, api, c.toPay);
        lookUp("GC-25");
        ASSERT_TRUE(kit::waitUntil([&] { return field("gift-card-amount")->isVisible(); }));
        EXPECT_EQ(field("gift-card-amount")->text(), c.filled);
        // The line gives the card's whole balance, not the prefilled amount: in the second case it
        // says 50,00 while the field holds 12,50. A no-break space stands before the euro sign.
        EXPECT_NE(kit::byText(&host, QStringLiteral("Carte cadeau · Kadolog · Centre · solde ") + (c.balance == 1500 ? "15,00\u00A0€" : "50,00\u00A0€")), nullptr);
        EXPECT_NE(kit::byText(&host, "Valable jusqu’au 31/03/2027"), nullptr);
        // No debit has been sent, so "Annuler" ends the task at once with nullopt. Each round
        // closes its sheet, because the next one searches the same host by the same keys.
        kit::click(kit::byText(&host, "Annuler"));
        EXPECT_EQ(kit::await(std::move(paying)), std::nullopt);
    }
}

TEST_F(GiftCardPaymentTest, CardStatesAndTheCodeInThePath)
{
    // The cases leave fields out on purpose. Without provider and shop the line shortens to kind
    // and balance, a missing kind reads as a gift card, and a balance of 0.7 minor units counts as
    // 0, which makes the card spent.
    const struct {
        QByteArray data;
        const char* line;
        const char* state; // "" for an active card
    } cases[] = {
        {R"({"code":"a/b c","kind":"promo_code","status":"active","balance_minor":800})", "Code promo · solde 8,00 €", ""},
        {R"({"code":"X","status":"expired","balance_minor":800,"valid_until":"bientôt"})", "Carte cadeau · solde 8,00 €",
         "Cette carte ou ce code est expiré."},
        {R"({"code":"X","balance_minor":0.7})", "Carte cadeau · solde 0,00 €", "Cette carte ou ce code est épuisé."},
    };
    for (const auto& c : cases) {
        // Drops the requests of the previous round, so that the size check below counts this
        // lookup alone.
        backend.clearRequests();
        backend.on("GET", "/api/v1/terminal/gift-cards/*", 200, "{\"data\":" + c.data + "}");
        QCoro::Task<std::optional<GiftCardPayment>> paying = openGiftCardPaymentSheet(&host, api, 1000);
        lookUp("  a/b c ");
        ASSERT_TRUE(shows(c.line)) << c.line << kit::visibleTexts(&host).join("|").toStdString();
        const QList<RecordedRequest> asked = backend.requests();
        ASSERT_EQ(asked.size(), 1);
        // The typed "  a/b c " loses its outer spaces but keeps the inner one. The slash must be
        // encoded as %2F, or the code would spread over two path segments.
        EXPECT_EQ(asked[0].target, "/api/v1/terminal/gift-cards/a%2Fb%20c");
        if (*c.state) {
            EXPECT_NE(kit::byText(&host, c.state), nullptr);
            if (c.data.contains("bientôt"))
                EXPECT_NE(kit::byText(&host, "Valable jusqu’au bientôt"), nullptr);
            EXPECT_FALSE(field("gift-card-amount")->isVisible());
            // "Autre code" takes the sheet back to its start: the code field is open and empty,
            // and the card's line is gone.
            kit::click(kit::byText(&host, "Autre code"));
            EXPECT_TRUE(field("gift-card-code")->isEnabled());
            EXPECT_EQ(field("gift-card-code")->text(), "");
            EXPECT_EQ(kit::byText(&host, c.line), nullptr);
        } else {
            // An accepted card locks the code field, so the code on screen stays the one whose
            // balance is shown.
            EXPECT_FALSE(field("gift-card-code")->isEnabled());
        }
        kit::click(kit::byText(&host, "Annuler"));
        EXPECT_EQ(kit::await(std::move(paying)), std::nullopt);
    }
}

TEST_F(GiftCardPaymentTest, LookupFailuresAndAmountChecks)
{
    // Answers are served in this order, one per lookup: a refusal with its own message, a success
    // that lacks the card's details, then a usable card of 20,00 €.
    backend.onSequence("GET", "/api/v1/terminal/gift-cards/*",
                       {FakeResponse::json(404, R"({"message":"Code inconnu."})"), FakeResponse::json(200, R"({"data":{"code":"X"}})"),
                        FakeResponse::json(200, QByteArray(kActive).replace("%1", "2000"))});
    QCoro::Task<std::optional<GiftCardPayment>> paying = openGiftCardPaymentSheet(&host, api, 1250);
    lookUp("X");
    ASSERT_TRUE(shows("Code inconnu."));
    lookUp("X");
    // A 200 is not enough: data holding only a code cannot be used as a card, and the sheet
    // reports the service as unavailable instead of showing a half-filled card.
    ASSERT_TRUE(shows("Cartes cadeaux et codes promo momentanément indisponibles."));
    lookUp("X");
    // The ceiling is min(2000, 1250) = 1250, so 12,51 is one cent too many. 12,495 is refused for
    // its third decimal and not rounded to 12,50, which would have passed.
    for (const auto& [typed, error] : {std::pair{"0", "Montant invalide."}, std::pair{"douze", "Montant à débiter (€) : nombre attendu."},
                                       std::pair{"12,495", "Montant à débiter (€) : au plus 2 décimales."}, std::pair{"12,51", "Au plus 12,50\u00A0€."}}) {
        debit(typed);
        ASSERT_TRUE(shows(error)) << typed;
    }
    // The amount checks run before anything is sent, so none of the four refused entries reached
    // the backend.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/gift-cards/GC-25/redeem"), 0);
    // With no debit to settle the route may be closed directly. Awaiting the task afterwards lets
    // the coroutine finish before the fixture goes.
    FocusRoute::of(field("gift-card-amount"))->close();
    kit::await(std::move(paying));
}

TEST_F(GiftCardPaymentTest, RetriesCarryOnePaymentUuidAndAPartialDebitIsHandedBack)
{
    backend.on("GET", "/api/v1/terminal/gift-cards/*", 200, QByteArray(kActive).replace("%1", "2500"));
    // The handler holds its own reference to the counter, and the counter is atomic, so the
    // numbering holds whichever thread runs the handler.
    const auto calls = std::make_shared<std::atomic<int>>(0);
    FakeGate silent; // the second debit gets no answer before it gives up
    backend.on("POST", "/api/v1/terminal/gift-cards/GC-25/redeem", [calls, silent](const RecordedRequest&) {
        FakeResponse answer;
        switch ((*calls)++) {
        case 0:
            // This success names the debited amount but no remaining balance, and the sheet takes
            // such an answer as uncertain: the debit may have happened, so the uuid has to be
            // kept.
            answer = FakeResponse::json(200, R"({"data":{"debited_minor":1000}})");
            break;
        case 1:
            silent.pass();
            answer = FakeResponse::json(200, "{}");
            break;
        case 2:
            answer = FakeResponse::json(503, R"({"message":"Service indisponible."})");
            break;
        default:
            answer = FakeResponse::json(200, R"({"data":{"debited_minor":800.9,"balance_minor":1700}})");
        }
        return answer;
    });
    QCoro::Task<std::optional<GiftCardPayment>> paying = openGiftCardPaymentSheet(&host, api, 4000);
    lookUp("GC-25");
    debit("10");
    ASSERT_TRUE(shows("Débit incertain : réessaie, la carte ne sera pas débitée deux fois."));
    {
        // Only that debit runs under the short limit.
        const ScopedTunable quick(CaisseApi::kDefaultTimeout, 150ms);
        debit("10");
        // The short limit may be lifted only once the request has reached the gate. Leaving the
        // scope earlier could let the debit start under the usual limit.
        ASSERT_TRUE(kit::waitUntil([&] { return silent.arrived() == 1; }));
    }
    ASSERT_TRUE(shows(CaisseApi::kOutcomeUnknownText));
    // Opened only after the sheet has given up, so the late answer cannot settle the debit. The
    // captured copy of the gate is released by this call too; otherwise the handler would stay
    // blocked.
    silent.open();
    debit("10");
    ASSERT_TRUE(shows("Service indisponible."));
    debit("10");
    // The last answer says 800.9 was debited where 1000 was asked. The fraction is dropped, and
    // the sheet hands back the 800 really taken, leaving the caller to collect the rest.
    const std::optional<GiftCardPayment> paid = kit::await(std::move(paying));
    ASSERT_TRUE(paid.has_value());
    const QList<RecordedRequest> sent = backend.requests("POST", "/api/v1/terminal/gift-cards/GC-25/redeem");
    ASSERT_EQ(sent.size(), 4);
    // Whether the previous attempt was unclear, timed out or got a 503, each body is the same to
    // the byte: "10" as 1000 minor units, under the uuid that the payment finally carries.
    for (const RecordedRequest& request : sent)
        EXPECT_EQ(request.body, QStringLiteral(R"({"amount_minor":1000,"payment_uuid":"%1"})").arg(paid->paymentUuid).toUtf8());
    // The uuid is compared with itself here, since it is random; the bodies above have already
    // tied it to the requests.
    EXPECT_EQ(*paid, (GiftCardPayment{"GC-25", "int-1", paid->paymentUuid, 800}));
    EXPECT_EQ(QUuid::fromString(paid->paymentUuid).version(), QUuid::Random);
}

TEST_F(GiftCardPaymentTest, CancelAfterAnUncertainDebitLeavesOnlyOnceTheDebitIsPutBack)
{
    backend.on("GET", "/api/v1/terminal/gift-cards/*", 200, QByteArray(kActive).replace("%1", "2500"));
    // A 200 whose data is a string and not an object tells nothing about the debit, so the outcome
    // is uncertain.
    backend.on("POST", "/api/v1/terminal/gift-cards/GC-25/redeem", 200, R"({"data":"ok"})");
    backend.onSequence("POST", "/api/v1/terminal/gift-cards/GC-25/credit",
                       {FakeResponse::json(500, R"({"message":"Plus tard."})"), FakeResponse::json(200, R"({"data":{}})")});
    QCoro::Task<std::optional<GiftCardPayment>> paying = openGiftCardPaymentSheet(&host, api, 4000);
    lookUp("GC-25");
    debit("5");
    ASSERT_TRUE(shows("Débit incertain : réessaie, la carte ne sera pas débitée deux fois."));
    auto* dialog = kit::byKey<GiftCardPaymentDialog>(&host, "gift-card-payment-dialog");
    // Read while the dialog is still there: it is gone once the task has been awaited, and the
    // credits are checked against this value afterwards.
    const QString uuid = dialog->paymentUuid();
    FocusRoute* route = FocusRoute::of(dialog);
    // The credit fails: the debit is still to settle, the dialog stays and
    // says so; the card may have been debited, nothing else leaves it.
    kit::click(kit::byText(&host, "Annuler"));
    ASSERT_TRUE(shows("La carte cadeau n’a pas pu être recréditée. Réessaie."));
    route->setFocus();
    QTest::keyClick(route, Qt::Key_Escape);
    // Runs what Escape may have posted. Without it a close still waiting in the event queue would
    // be missed by the next check.
    kit::deliverPosted();
    EXPECT_FALSE(route->isClosed());
    // The button has to be usable again after the failed credit, as a click on a disabled button
    // does nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Annuler")->isEnabled(); }));
    kit::click(kit::byText(&host, "Annuler"));
    EXPECT_EQ(kit::await(std::move(paying)), std::nullopt);
    const QList<RecordedRequest> credits = backend.requests("POST", "/api/v1/terminal/gift-cards/GC-25/credit");
    ASSERT_EQ(credits.size(), 2);
    // A credit names the debit by its payment uuid and carries no amount. The second attempt
    // repeats the first exactly, so both speak of the same debit.
    for (const RecordedRequest& credit : credits)
        EXPECT_EQ(credit.body, QStringLiteral(R"({"integration_uuid":"int-1","payment_uuid":"%1"})").arg(uuid).toUtf8());

    // A refusal below 500 debited nothing: nothing to put back.
    backend.on("POST", "/api/v1/terminal/gift-cards/GC-25/redeem", 422, R"({"message":"Carte bloquée."})");
    QCoro::Task<std::optional<GiftCardPayment>> again = openGiftCardPaymentSheet(&host, api, 4000);
    lookUp("GC-25");
    debit("5");
    ASSERT_TRUE(shows("Carte bloquée."));
    kit::click(kit::byText(&host, "Annuler"));
    EXPECT_EQ(kit::await(std::move(again)), std::nullopt);
    // A credit would have left on "Annuler": once every request has ended, it would have been received.
    ASSERT_TRUE(kit::requestsEnded());
    // The two credits of the first half are still in the count, so a total of 2 means the refused
    // debit added none.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/gift-cards/GC-25/credit"), 2);
}

TEST_F(GiftCardPaymentTest, AnotherCodeAfterAnUncertainDebitFirstPutsItBack)
{
    // One wildcard route serves both cards, so the handler picks the code from the path. Both keep
    // a balance of 2500 and the integration uuid int-1.
    backend.on("GET", "/api/v1/terminal/gift-cards/*", [](const RecordedRequest& request) {
        QByteArray card = QByteArray(kActive).replace("%1", "2500");
        if (request.path.endsWith("GC-30"))
            card.replace("GC-25", "GC-30");
        return FakeResponse::json(200, card);
    });
    backend.on("POST", "/api/v1/terminal/gift-cards/GC-25/redeem", 503, R"({"message":"Service indisponible."})");
    backend.onSequence("POST", "/api/v1/terminal/gift-cards/GC-25/credit",
                       {FakeResponse::json(503, R"({"message":"Plus tard."})"), FakeResponse::json(200, R"({"data":{}})")});
    backend.on("POST", "/api/v1/terminal/gift-cards/GC-30/redeem", 200, R"({"data":{"debited_minor":500,"balance_minor":2000}})");
    QCoro::Task<std::optional<GiftCardPayment>> paying = openGiftCardPaymentSheet(&host, api, 4000);
    lookUp("GC-25");
    debit("5");
    ASSERT_TRUE(shows("Service indisponible."));
    auto* dialog = kit::byKey<GiftCardPaymentDialog>(&host, "gift-card-payment-dialog");
    const QString first = dialog->paymentUuid();
    // Finds the button anew for each use and waits until it can be clicked, since it may be
    // disabled while a credit runs. EXPECT is used because ASSERT returns void and cannot stand in
    // a lambda that returns a widget.
    const auto other = [&] {
        QWidget* found = nullptr;
        EXPECT_TRUE(kit::waitUntil([&] { return (found = kit::byText(&host, "Autre code")) && found->isVisible() && found->isEnabled(); }));
        return found;
    };
    // The credit fails: the first card stays, its debit still to settle.
    kit::click(other());
    ASSERT_TRUE(shows("La carte cadeau n’a pas pu être recréditée. Réessaie."));
    EXPECT_FALSE(field("gift-card-code")->isEnabled());
    // The uuid has to survive the failed credit, or the next attempt would name a debit the
    // backend has never seen.
    EXPECT_EQ(dialog->paymentUuid(), first);
    kit::click(other());
    // The code field is emptied and unlocked only after the credit has succeeded; this wait
    // therefore also marks the end of the second attempt.
    ASSERT_TRUE(kit::waitUntil([&] { return field("gift-card-code")->isEnabled() && field("gift-card-code")->text().isEmpty(); }));
    const QList<RecordedRequest> credits = backend.requests("POST", "/api/v1/terminal/gift-cards/GC-25/credit");
    ASSERT_EQ(credits.size(), 2);
    for (const RecordedRequest& credit : credits)
        EXPECT_EQ(credit.body, QStringLiteral(R"({"integration_uuid":"int-1","payment_uuid":"%1"})").arg(first).toUtf8());
    // The next card is debited under a payment uuid of its own.
    lookUp("GC-30");
    debit("5");
    const std::optional<GiftCardPayment> paid = kit::await(std::move(paying));
    ASSERT_TRUE(paid.has_value());
    EXPECT_EQ(paid->code, "GC-30");
    EXPECT_NE(paid->paymentUuid, first);
    EXPECT_EQ(backend.requests("POST", "/api/v1/terminal/gift-cards/GC-30/redeem")[0].body,
              QStringLiteral(R"({"amount_minor":500,"payment_uuid":"%1"})").arg(paid->paymentUuid).toUtf8());
}

TEST_F(GiftCardPaymentTest, CreditGiftCardEncodesTheCodeAndReportsTheFailure)
{
    // The wildcard covers the rest of the path, the encoded code and "/credit" alike.
    backend.on("POST", "/api/v1/terminal/gift-cards/*", 409, R"({"message":"Déjà recrédité."})");
    // Calls the credit function directly, with no sheet. Of the four values, the code goes into
    // the path and the two uuids into the body; the 300 debited is not sent.
    QCoro::Task<Json> crediting = creditGiftCard(testWrite(), api, GiftCardPayment{"a/b c", "int-2", "pay-1", 300});
    try {
        // The failure travels through the task and is thrown again here, with the message taken
        // from the JSON body and the status from the response.
        kit::await(std::move(crediting));
        FAIL() << "no failure";
    } catch (const ApiFailure& failure) {
        EXPECT_EQ(failure.message(), "Déjà recrédité.");
        EXPECT_EQ(failure.status(), 409);
    }
    const QList<RecordedRequest> sent = backend.requests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].target, "/api/v1/terminal/gift-cards/a%2Fb%20c/credit");
    EXPECT_EQ(sent[0].body, R"({"integration_uuid":"int-2","payment_uuid":"pay-1"})");
}

TEST_F(GiftCardPaymentTest, ATapOutsideDoesNotCloseIt)
{
    QCoro::Task<std::optional<GiftCardPayment>> paying = openGiftCardPaymentSheet(&host, api, 4000);
    ASSERT_TRUE(kit::waitUntil([&] { return field("gift-card-code") && field("gift-card-code")->isVisible(); }));
    FocusRoute* route = FocusRoute::of(field("gift-card-code"));
    // A point in the corner of the route lies outside the sheet itself, so the press lands on the
    // barrier.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(route->isClosed()); // the barrier answers the press itself
    // The barrier takes the press, then hands the keyboard back to the field.
    EXPECT_TRUE(kit::waitUntil([&] { return field("gift-card-code")->hasFocus(); }));
    route->close();
    kit::await(std::move(paying));
}

TEST_F(GiftCardPaymentTest, EscapeOnTheRouteDuringADebitOrItsUncertainOutcomeLeavesItOpenAndAnnulerPutsTheDebitBack)
{
    backend.on("GET", "/api/v1/terminal/gift-cards/*", 200, QByteArray(kActive).replace("%1", "2500"));
    FakeGate held;
    backend.on("POST", "/api/v1/terminal/gift-cards/GC-25/redeem", [held](const RecordedRequest&) {
        held.pass();
        return FakeResponse::json(200, R"({"data":{"debited_minor":500,"balance_minor":2000}})");
    });
    QCoro::Task<std::optional<GiftCardPayment>> paying = openGiftCardPaymentSheet(&host, api, 4000);
    lookUp("GC-25");
    debit("5");
    // From here the debit has reached the backend and has no answer, which is the state the three
    // ways out below are tried in.
    ASSERT_TRUE(kit::waitUntil([&] { return held.held() == 1; }));
    // The key reaches the route, where the focus is while the debit runs.
    auto* dialog = kit::byKey<GiftCardPaymentDialog>(&host, "gift-card-payment-dialog");
    FocusRoute* route = FocusRoute::of(dialog);
    ASSERT_NE(route, nullptr);
    route->setFocus();
    QTest::keyClick(route, Qt::Key_Escape);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    // Closing the whole window is refused too while the debit runs, not just closing the route.
    EXPECT_FALSE(TiskrelLeaveGuard::mayCloseWindow(host.window(), {}));
    kit::deliverPosted();
    EXPECT_FALSE(route->isClosed());
    held.open();
    // The debit reaches its payment line.
    const std::optional<GiftCardPayment> paid = kit::await(std::move(paying));
    ASSERT_TRUE(paid.has_value());
    EXPECT_EQ(paid->debitedMinor, 500);

    // After an uncertain debit the outcome is still unknown: Escape and a
    // tap leave it open, and "Annuler" leaves once the debit is put back
    // under its payment uuid.
    backend.on("POST", "/api/v1/terminal/gift-cards/GC-25/redeem", 503, R"({"message":"Service indisponible."})");
    backend.on("POST", "/api/v1/terminal/gift-cards/GC-25/credit", 200, R"({"data":{}})");
    QCoro::Task<std::optional<GiftCardPayment>> again = openGiftCardPaymentSheet(&host, api, 4000);
    lookUp("GC-25");
    debit("5");
    ASSERT_TRUE(shows("Service indisponible."));
    // The first dialog went with its task, so the second sheet's dialog, uuid and route are looked
    // up again.
    auto* second = kit::byKey<GiftCardPaymentDialog>(&host, "gift-card-payment-dialog");
    const QString uuid = second->paymentUuid();
    FocusRoute* secondRoute = FocusRoute::of(second);
    secondRoute->setFocus();
    QTest::keyClick(secondRoute, Qt::Key_Escape);
    QTest::mouseClick(secondRoute, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(TiskrelLeaveGuard::mayCloseWindow(host.window(), {}));
    kit::deliverPosted();
    EXPECT_FALSE(secondRoute->isClosed());
    // Escape and the tap must not start a credit on their own either; only "Annuler" below does.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/gift-cards/GC-25/credit"), 0);
    kit::click(kit::byText(&host, "Annuler"));
    EXPECT_EQ(kit::await(std::move(again)), std::nullopt);
    ASSERT_EQ(backend.count("POST", "/api/v1/terminal/gift-cards/GC-25/credit"), 1);
    EXPECT_EQ(backend.requests("POST", "/api/v1/terminal/gift-cards/GC-25/credit")[0].body,
              QStringLiteral(R"({"integration_uuid":"int-1","payment_uuid":"%1"})").arg(uuid).toUtf8());
}

TEST_F(GiftCardPaymentTest, ADialogTornDownWhileItsDebitIsOnItsWayPutsTheDebitBack)
{
    backend.on("GET", "/api/v1/terminal/gift-cards/*", 200, QByteArray(kActive).replace("%1", "2500"));
    FakeGate held;
    backend.on("POST", "/api/v1/terminal/gift-cards/GC-25/redeem", [held](const RecordedRequest&) {
        held.pass();
        return FakeResponse::json(200, R"({"data":{"debited_minor":500,"balance_minor":2000}})");
    });
    backend.on("POST", "/api/v1/terminal/gift-cards/GC-25/credit", 200, R"({"data":{}})");
    QCoro::Task<std::optional<GiftCardPayment>> paying = openGiftCardPaymentSheet(&host, api, 4000);
    lookUp("GC-25");
    debit("5");
    ASSERT_TRUE(kit::waitUntil([&] { return held.held() == 1; }));
    auto* dialog = kit::byKey<GiftCardPaymentDialog>(&host, "gift-card-payment-dialog");
    // Taken before the delete, which destroys the dialog along with its route.
    const QString uuid = dialog->paymentUuid();
    // The window goes with the dialog while the debit has not answered.
    delete FocusRoute::of(dialog);
    // The answer now arrives with no dialog left to receive it. The 500 debited has no payment
    // line to go to, so it has to be credited under the same uuid.
    held.open();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/api/v1/terminal/gift-cards/GC-25/credit") == 1; }));
    EXPECT_EQ(backend.requests("POST", "/api/v1/terminal/gift-cards/GC-25/credit")[0].body,
              QStringLiteral(R"({"integration_uuid":"int-1","payment_uuid":"%1"})").arg(uuid).toUtf8());
    // The task has to end even though its dialog was destroyed. Its result is not looked at.
    kit::await(std::move(paying));
}
