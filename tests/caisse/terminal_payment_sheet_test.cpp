/*
 * Checks two dialogs of the till: one takes a card payment on the terminal, the other finishes as
 * sales the payments left without one. The first sends a create under a uuid it chose, then asks
 * for the status until a final state arrives; its task gives the outcome, or nothing when no
 * payment was made. The second lists payments and sends a checkout for the one pressed. Tests
 * script the answers and shorten the intervals before opening a sheet, since opening it sends the
 * first request. Gates hold an answer back so that the test can act while a request is running.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/sales/presentation/payment/terminal_payment_sheet.h"
#include "caisse/features/sales/presentation/payment/unattached_payments_sheet.h"
#include "core/utils/french_dates.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/leave_guard.h"
#include "core/utils/background_write.h"
#include "dialog_ways_out.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/fake_gate.h"
#include "support/widget_kit.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The create is posted here; the status, cancel and unattached routes lie under it.
constexpr const char* kPayments = "/api/v1/terminal/terminal-payments";

// Members are destroyed in reverse order: the host window, with the dialogs under it, goes before
// the api, and the api before the clients it was built on.
class TerminalPaymentTest : public ::testing::Test {
protected:
    TerminalPaymentTest() : api(http, device, backend.url("/api")) { host.resize(900, 700); host.show(); }
    // Requests are waited for before the clients close, so one still running is reported here
    // instead of being met by the close.
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    // Looked up at each call, and null while no dialog is open, which is why the waits test it
    // before using it.
    TerminalPaymentDialog* dialog() { return kit::byKey<TerminalPaymentDialog>(&host, "terminal-payment-dialog"); }
    // Needs an open dialog, as the uuid is read from it. Each payment has its own path, so counts
    // do not mix between payments.
    QString statusPath() { return QStringLiteral("/api/v1/terminal/terminal-payments/") + dialog()->paymentUuid(); }
    // Waits for the text to appear; a bare kit::byText looks once, which suits texts that must be
    // absent.
    bool shows(const QString& text) { return kit::waitUntil([&] { return kit::byText(&host, text) != nullptr; }); }

    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QWidget host;
};

} // namespace

// The create goes out as the kit's write: the dialog's device operation runs.
TEST_F(TerminalPaymentTest, CreatesThenPollsUntilCompletedAndHandsTheLastAmountBack)
{
    const kit_writes::Watch watch;
    const ScopedTunable quick(TerminalPaymentDialog::kPollInterval, 40ms);
    backend.on("POST", kPayments, 201, R"({"data":{"state":"pending","message":"Présente la carte."}})");
    // The first status has no state and the second no message: neither may stop the polling. The
    // third is final and carries its own amount.
    backend.onSequence("GET", "/api/v1/terminal/terminal-payments/*",
                       {FakeResponse::json(200, R"({"data":{"message":"Saisie du code…"}})"),
                        FakeResponse::json(200, R"({"data":{"state":"processing"}})"),
                        FakeResponse::json(200, R"({"data":{"state":"completed","message":"Paiement accepté.","amount_minor":1990}})")});
    QCoro::Task<std::optional<TerminalPaymentOutcome>> paying = openTerminalPaymentSheet(&host, api, 2000, QStringLiteral("q-1"));
    ASSERT_TRUE(shows("Paiement accepté."));
    // 1990 minor units from the last answer, not the 2000 asked for, written with a comma and a
    // no-break space before the sign.
    EXPECT_NE(kit::byText(&host, "19,90\u00A0€"), nullptr);

    const QList<RecordedRequest> created = backend.requests("POST", kPayments);
    ASSERT_EQ(created.size(), 1);
    const QString uuid = dialog()->paymentUuid();
    // The uuid is made by the dialog and not given by the server, so a payment can be followed
    // even when its create gets no answer.
    EXPECT_EQ(QUuid::fromString(uuid).version(), QUuid::Random);
    EXPECT_EQ(created[0].body, QStringLiteral(R"({"payment_uuid":"%1","quote_uuid":"q-1","amount_minor":2000})").arg(uuid).toUtf8());
    // Every poll asks for that same payment, one after the other; none after "completed".
    const QList<RecordedRequest> polls = backend.requests("GET", statusPath());
    // Three scripted answers, three polls: a fourth would mean that "completed" had not ended the
    // polling.
    EXPECT_EQ(polls.size(), 3);
    EXPECT_FALSE(dialog()->pollPending());

    kit::click(kit::byText(&host, "Continuer"));
    const std::optional<TerminalPaymentOutcome> outcome = kit::await(std::move(paying));
    ASSERT_TRUE(outcome.has_value());
    // The opener gets the amount the terminal reported, 1990, which is what the sale has to count.
    EXPECT_EQ(*outcome, (TerminalPaymentOutcome{uuid, 1990}));
    EXPECT_EQ(watch.outside(), QStringList());
}

TEST_F(TerminalPaymentTest, AnAnswerWithoutStateOrMessageKeepsThem)
{
    // The next poll is scheduled but stays far off, so what the dialog shows comes from the create
    // answer alone.
    const ScopedTunable slow(TerminalPaymentDialog::kPollInterval, 10min);
    backend.on("POST", kPayments, 201, R"({"data":{"amount_minor":2000}})");
    QCoro::Task<std::optional<TerminalPaymentOutcome>> paying = openTerminalPaymentSheet(&host, api, 2000, QStringLiteral("q-1"));
    // A pending poll means that the create answer was applied and not taken as final.
    ASSERT_TRUE(kit::waitUntil([&] { return dialog() && dialog()->pollPending(); }));
    // State and text are still those set before the request went out.
    EXPECT_EQ(dialog()->state(), "creating");
    EXPECT_EQ(dialog()->message(), "Envoi du montant au terminal…");
    // Drawn again for the answer: its buttons are shown at the next turn.
    EXPECT_TRUE(shows("Annuler"));
    // Closing the route from code works even while the payment is running, which Escape does not
    // do; the task then ends without an outcome.
    FocusRoute::of(dialog())->close();
    EXPECT_EQ(kit::await(std::move(paying)), std::nullopt);
}

TEST_F(TerminalPaymentTest, AFinalCreateAnswerOrAFailedCreateSchedulesNoPoll)
{
    const ScopedTunable quick(TerminalPaymentDialog::kPollInterval, 20ms);
    // Three ways to fail at once: a create answered with a final state, a refusal whose message is
    // shown as received, and a 200 whose "data" is a list instead of an object, which gets the
    // connection text.
    const struct {
        int status;
        QByteArray body;
        QString shown;
    } cases[] = {
        {201, R"({"data":{"state":"failed","message":"Carte refusée."}})", "Carte refusée."},
        {422, R"({"message":"Terminal hors ligne."})", "Terminal hors ligne."},
        {200, R"({"data":[]})", "Connexion indisponible. Vérifie le réseau puis choisis un autre moyen si besoin."},
    };
    for (const auto& c : cases) {
        backend.on("POST", kPayments, c.status, c.body);
        QCoro::Task<std::optional<TerminalPaymentOutcome>> paying = openTerminalPaymentSheet(&host, api, 500, QStringLiteral("q"));
        ASSERT_TRUE(shows(c.shown)) << c.shown.toStdString();
        EXPECT_EQ(dialog()->state(), "failed");
        EXPECT_FALSE(dialog()->pollPending());
        // A poll would be in flight or received by now.
        ASSERT_TRUE(kit::requestsEnded());
        // The path holds this dialog's uuid, so earlier rounds of the loop cannot add to the
        // count.
        EXPECT_EQ(backend.count("GET", statusPath()), 0);
        // Nothing is left to cancel, so "Fermer" takes the place of "Annuler".
        EXPECT_EQ(kit::byText(&host, "Annuler"), nullptr);
        kit::click(kit::byText(&host, "Fermer"));
        EXPECT_EQ(kit::await(std::move(paying)), std::nullopt);
    }
}

TEST_F(TerminalPaymentTest, CancelBeforeTheCreateAnswerUsesTheSameUuidAndTheCreateAnswerStillApplies)
{
    const kit_writes::Watch watch;
    const ScopedTunable quick(TerminalPaymentDialog::kPollInterval, 30ms);
    FakeGate created; // the create answer comes once the cancel has been refused
    backend.on("POST", kPayments, [created](const RecordedRequest&) {
        created.pass();
        return FakeResponse::json(201, R"({"data":{"state":"pending","message":"Présente la carte."}})");
    });
    // The pattern also covers the uuid followed by /cancel; the create has its own route above.
    backend.on("POST", "/api/v1/terminal/terminal-payments/*", 409, R"({"message":"Trop tard pour annuler."})");
    backend.onSequence("GET", "/api/v1/terminal/terminal-payments/*",
                       {FakeResponse::json(200, R"({"data":{"state":"cancelled","message":"Paiement annulé."}})")});
    QCoro::Task<std::optional<TerminalPaymentOutcome>> paying = openTerminalPaymentSheet(&host, api, 700, QStringLiteral("q"));
    // Offered before the create is answered, which works because the uuid is already known here.
    ASSERT_TRUE(shows("Annuler"));
    kit::click(kit::byText(&host, "Annuler"));
    const QString cancelPath = statusPath() + "/cancel";
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", cancelPath) == 1; }));
    // An enabled button again means that the 409 has been handled. The next wait then shows that
    // the create was still unanswered at that time.
    ASSERT_TRUE(kit::waitUntil([&] { auto* b = kit::byText(&host, "Annuler"); return b && b->isEnabled(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return created.held() == 1; }));
    // The refusal is not shown; the create answer arrives and the polling ends the payment.
    created.open();
    ASSERT_TRUE(shows("Paiement annulé."));
    EXPECT_EQ(kit::byText(&host, "Trop tard pour annuler."), nullptr);
    // The path says which payment to cancel; the request has no body.
    EXPECT_EQ(backend.requests("POST", cancelPath)[0].body, "");
    kit::click(kit::byText(&host, "Fermer"));
    EXPECT_EQ(kit::await(std::move(paying)), std::nullopt);
    // The create and the cancel, both the device operation's.
    EXPECT_EQ(watch.outside(), QStringList());
}

// The cancel is the kit's press: while it runs "Annuler" reads
// "Annulation…" and sends nothing more, even drawn again by the polling.
TEST_F(TerminalPaymentTest, ASecondCancelSendsNothingWhileTheFirstRuns)
{
    const ScopedTunable quick(TerminalPaymentDialog::kPollInterval, 20ms);
    backend.on("POST", kPayments, 201, R"({"data":{"state":"pending","message":"Présente la carte."}})");
    // Holds the answer to the cancel while the polls go on being answered.
    FakeGate refused;
    backend.on("POST", "/api/v1/terminal/terminal-payments/*", [refused](const RecordedRequest&) {
        refused.pass();
        return FakeResponse::json(409, R"({"message":"Trop tard pour annuler."})");
    });
    backend.on("GET", "/api/v1/terminal/terminal-payments/*", 200, R"({"data":{"state":"pending","message":"Présente la carte."}})");
    QCoro::Task<std::optional<TerminalPaymentOutcome>> paying = openTerminalPaymentSheet(&host, api, 700, QStringLiteral("q"));
    ASSERT_TRUE(shows("Présente la carte."));
    kit::click(kit::byText(&host, "Annuler"));
    ASSERT_TRUE(kit::waitUntil([&] { return refused.held() == 1; }));
    const QString cancelPath = statusPath() + "/cancel";
    // One more poll might have been on its way before the count was read. With 3 counted, the wait
    // asks for 5, so at least one answer was handled in between and redrew the buttons.
    const int polled = backend.count("GET", statusPath());
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", statusPath()) > polled + 1; })); // drawn again meanwhile
    kit::deliverPosted();
    QPushButton* cancel = nullptr;
    // Found by key because its text has changed, and looked up again at each try because a redraw
    // may replace it.
    ASSERT_TRUE(kit::waitUntil([&] { return (cancel = kit::byKey<QPushButton>(&host, "terminal-payment-cancel")) && cancel->isVisibleTo(&host); }));
    EXPECT_EQ(cancel->text(), "Annulation…");
    EXPECT_FALSE(cancel->isEnabled());
    // A press on the disabled button must not reach the server; the count after the release would
    // show a second cancel.
    kit::click(cancel);
    refused.open();
    ASSERT_TRUE(kit::waitUntil([&] { auto* b = kit::byText(&host, "Annuler"); return b && b->isEnabled(); }));
    EXPECT_EQ(backend.count("POST", cancelPath), 1);
    // Replaces the pending answer while the polling runs, so the next poll ends the payment and
    // "Fermer" appears.
    backend.on("GET", "/api/v1/terminal/terminal-payments/*", 200, R"({"data":{"state":"cancelled","message":"Paiement annulé."}})");
    ASSERT_TRUE(shows("Paiement annulé."));
    kit::click(kit::byText(&host, "Fermer"));
    EXPECT_EQ(kit::await(std::move(paying)), std::nullopt);
}

TEST_F(TerminalPaymentTest, WithoutNetworkItKeepsPollingAndCannotBeClosed)
{
    const ScopedTunable quick(TerminalPaymentDialog::kPollInterval, 20ms);
    backend.on("POST", kPayments, 201, R"({"data":{"state":"pending","message":"Présente la carte."}})");
    // Every status request fails, yet the payment may still go through on the terminal: the dialog
    // must neither give up nor show the error.
    backend.on("GET", "/api/v1/terminal/terminal-payments/*", 503, R"({"message":"Indisponible."})");
    QCoro::Task<std::optional<TerminalPaymentOutcome>> paying = openTerminalPaymentSheet(&host, api, 700, QStringLiteral("q"));
    // A third request shows that a failed poll schedules the next one.
    ASSERT_TRUE(kit::waitUntil([&] { return dialog() && backend.count("GET", statusPath()) >= 3; }));
    EXPECT_EQ(dialog()->message(), "Présente la carte.");
    EXPECT_EQ(kit::byText(&host, "Indisponible."), nullptr);

    // Escape, wherever the keyboard is, a tap outside and the window's close leave it open.
    FocusRoute* route = FocusRoute::of(dialog());
    QTest::keyClick(route, Qt::Key_Escape);
    QTest::keyClick(dialog(), Qt::Key_Escape);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    // The window itself may not close either, since the outcome would be lost with the dialog.
    EXPECT_FALSE(TiskrelLeaveGuard::mayCloseWindow(host.window(), {}));
    kit::deliverPosted(); // a closing they asked for would have run
    ASSERT_NE(dialog(), nullptr);
    EXPECT_FALSE(route->isClosed());
    // Counted after the attempts to leave: two more polls show that the payment is still followed
    // and not just left on screen.
    const int before = backend.count("GET", statusPath());
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", statusPath()) >= before + 2; }));
    EXPECT_TRUE(kit::byText(&host, "Annuler")->isEnabled());
    // The payment never ends in this test, so the route is closed from code to let the task
    // finish.
    route->close();
    EXPECT_EQ(kit::await(std::move(paying)), std::nullopt);
}

TEST_F(TerminalPaymentTest, ACreateWithoutAFinalAnswerIsFollowedUpUnderItsUuidUntilTheServerDecides)
{
    // A lost create answer differs from a 422: the server may have taken the card. The dialog goes
    // to its unconfirmed state and leaves the decision to the status route, where a 404 means that
    // the payment was never created.
    const ScopedTunable quick(TerminalPaymentDialog::kPollInterval, 20ms);
    // The create reached the server (it took the card) but its answer was
    // lost: a time-out, a server error, an answer nobody can read. Then the
    // status says the payment went through, or that it never existed.
    const struct {
        const char* name;
        // Keeps the create answer at the gate until the client has given up waiting for it.
        bool late;
        int status;
        QByteArray body;
        FakeResponse poll;
        QString ended;
        // Tells whether the opener must get an outcome, here 1250 minor units, or nothing.
        bool completed;
    } cases[] = {
        {"answered late", true, 201, R"({"data":{"state":"pending"}})",
         FakeResponse::json(200, R"({"data":{"state":"completed","message":"Paiement accepté.","amount_minor":1250}})"), "Paiement accepté.", true},
        {"server error", false, 503, R"({"message":"Passerelle indisponible."})",
         FakeResponse::json(200, R"({"data":{"state":"completed","message":"Paiement accepté.","amount_minor":1250}})"), "Paiement accepté.", true},
        {"unreadable", false, 502, "<html>Bad gateway</html>",
         FakeResponse::json(200, R"({"data":{"state":"failed","message":"Carte refusée."}})"), "Carte refusée.", false},
        {"never created", false, 500, R"({"message":"Erreur."})", FakeResponse::json(404, R"({"message":"Introuvable."})"),
         TerminalPaymentDialog::kNeverCreatedText, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The check for a single create counts requests over the whole backend, so each case
        // starts from none.
        backend.clearRequests();
        FakeGate late;
        // Copied so that the handler, which the backend keeps, does not depend on the loop's
        // reference.
        const int status = c.status;
        const QByteArray body = c.body;
        const bool held = c.late;
        backend.on("POST", kPayments, [late, status, body, held](const RecordedRequest&) {
            if (held)
                late.pass();
            return FakeResponse::json(status, body);
        });
        FakeGate polled; // no status answer before the test looked at the dialog
        const FakeResponse poll = c.poll;
        backend.on("GET", "/api/v1/terminal/terminal-payments/*", [polled, poll](const RecordedRequest&) {
            polled.pass();
            return poll;
        });
        // Declared outside the block so that the payment goes on after the short time-out has
        // ended.
        std::optional<QCoro::Task<std::optional<TerminalPaymentOutcome>>> paying;
        {
            // Meant for the create. The status request is held at its own gate while the test
            // tries to leave, and must not run out of time because of it.
            const ScopedTunable limit(CaisseApi::kDefaultTimeout, 150ms);
            paying.emplace(openTerminalPaymentSheet(&host, api, 1250, QStringLiteral("q-7")));
            ASSERT_TRUE(kit::waitUntil([&] { return dialog() && dialog()->state() == TerminalPaymentDialog::kUnconfirmedState; }));
        }
        // In the late case the client has already given up, so the answer released here must not
        // replace the unconfirmed text.
        late.open();
        EXPECT_TRUE(shows(TerminalPaymentDialog::kUnconfirmedText));
        // An undecided payment offers no way to close, since a charge could be left without a
        // sale.
        EXPECT_EQ(kit::byText(&host, "Fermer"), nullptr);
        // Escape on the route, where the keyboard is, and a tap outside leave it open.
        FocusRoute* route = FocusRoute::of(dialog());
        ASSERT_NE(route, nullptr);
        route->setFocus();
        QTest::keyClick(route, Qt::Key_Escape);
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
        kit::deliverPosted();
        ASSERT_NE(dialog(), nullptr);
        EXPECT_FALSE(route->isClosed());
        // One status request waits at the gate, so the polling began without a readable create
        // answer.
        ASSERT_TRUE(kit::waitUntil([&] { return polled.held() == 1; }));
        polled.open();
        ASSERT_TRUE(shows(c.ended));
        const QString uuid = dialog()->paymentUuid();
        // One create, and every status asked of that same payment.
        ASSERT_EQ(backend.count("POST", kPayments), 1);
        EXPECT_TRUE(backend.requests("POST", kPayments)[0].body.contains(uuid.toUtf8()));
        EXPECT_GE(backend.count("GET", statusPath()), 1);
        // Goes through all requests, so a status asked under another uuid would be found too.
        for (const RecordedRequest& asked : backend.requests())
            if (asked.method == "GET")
                EXPECT_EQ(asked.path, statusPath());
        // Decided, the payment may be left any way: a completed one is
        // handed back all the same.
        EXPECT_TRUE(TiskrelLeaveGuard::mayCloseWindow(host.window(), {}));
        // Escape now closes the dialog, and a completed payment must still come back with its uuid
        // and amount.
        route->setFocus();
        QTest::keyClick(route, Qt::Key_Escape);
        const std::optional<TerminalPaymentOutcome> outcome = kit::await(std::move(*paying));
        if (c.completed)
            EXPECT_EQ(outcome, (TerminalPaymentOutcome{uuid, 1250}));
        else
            EXPECT_EQ(outcome, std::nullopt);
        ASSERT_TRUE(kit::requestsEnded());
    }
}

TEST_F(TerminalPaymentTest, APaymentCreatedAgainstARefusingBackendFailsWithTheConnectionText)
{
    // Port 1 on the local machine is expected to refuse the connection. The create then never
    // left, so the payment fails at once instead of going to the unconfirmed state that a time-out
    // leads to.
    CaisseApi down(http, device, QStringLiteral("http://127.0.0.1:1/api"));
    QCoro::Task<std::optional<TerminalPaymentOutcome>> paying = openTerminalPaymentSheet(&host, down, 700, QStringLiteral("q"));
    ASSERT_TRUE(shows("Connexion indisponible. Vérifie le réseau du magasin."));
    kit::click(kit::byText(&host, "Fermer"));
    EXPECT_EQ(kit::await(std::move(paying)), std::nullopt);
}

// The unattached payments, finished as sales.

// A payment left pending or unanswered is finished again under the sale uuid
// it went under, never as a second sale; another payment has a key of its
// own. Each finish goes out as the kit's write.
TEST_F(TerminalPaymentTest, FinishingAnUnattachedPaymentAgainKeepsItsSaleUuid)
{
    const kit_writes::Watch watch;
    // The second payment has neither a quote nor a date: its checkout must send a null quote_uuid.
    backend.on("GET", "/api/v1/terminal/terminal-payments/unattached", 200,
               R"({"data":[{"id":"tp-1","amount_minor":1250,"completed_at":"2026-01-15T09:12:00Z","quote_uuid":"q-9"},
                           {"id":"tp-2","amount_minor":300}]})");
    // Answers in the order of the presses: tp-1 stays pending, tp-2 gets a server error, then tp-1
    // is finished.
    backend.onSequence("POST", "/api/v1/terminal/sales/checkout",
                       {FakeResponse::json(200, R"({"data":{"sale_uuid":"s1","state":"pending"}})"),
                        FakeResponse::json(503, R"({"message":"Gestion ne répond pas."})"),
                        FakeResponse::json(200, R"({"data":{"sale_uuid":"s3","state":"completed","response":{"document_number":"T-7"}}})")});
    QCoro::Task<std::optional<SaleResult>> showing = unattachedPaymentsSheet(&host, api);
    ASSERT_TRUE(shows("12,50 €"));
    // When the terminal took it, in French and local time, not as received.
    EXPECT_EQ(kit::byText(&host, "2026-01-15T09:12:00Z"), nullptr);
    // The expected text is built from the UTC instant by the same formatter, so no local hour is
    // written here.
    EXPECT_NE(kit::byText(&host, frenchDateTime(QDateTime(QDate(2026, 1, 15), QTime(9, 12), Qt::UTC))), nullptr);

    kit::click(kit::byKey<QWidget>(&host, "unattached-finish-0"));
    ASSERT_TRUE(shows(UnattachedPaymentsDialog::kUncertainText));
    // The buttons have to be usable again before the next press, as a click on a disabled one
    // would send nothing.
    ASSERT_NE(kit::waitForControl(&host, "unattached-finish-1"), nullptr);
    kit::click(kit::byKey<QPushButton>(&host, "unattached-finish-1", true));
    ASSERT_TRUE(shows("Gestion ne répond pas."));
    ASSERT_NE(kit::waitForControl(&host, "unattached-finish-0"), nullptr);
    kit::click(kit::byKey<QPushButton>(&host, "unattached-finish-0", true));
    // No press on "Fermer" is needed: a completed sale closes the dialog and hands its result
    // back.
    const std::optional<SaleResult> sale = kit::await(std::move(showing));
    ASSERT_TRUE(sale.has_value());
    EXPECT_EQ(sale->documentNumber, "T-7");

    const QList<RecordedRequest> sent = backend.requests("POST", "/api/v1/terminal/sales/checkout");
    ASSERT_EQ(sent.size(), 3);
    QStringList uuids;
    for (const RecordedRequest& request : sent) {
        Json body = Json::parse(request.body.toStdString());
        uuids << QString::fromStdString(body["sale_uuid"].get<std::string>());
        // Taken out because its value changes at each run; the rest of the body can then be
        // compared whole.
        body.erase("sale_uuid");
        if (request.body.contains("tp-1"))
            EXPECT_EQ(body.dump(), R"({"quote_uuid":"q-9","payments":[{"method":"card","amount_minor":1250,"terminal_payment_id":"tp-1"}]})");
        else
            EXPECT_EQ(body.dump(), R"({"quote_uuid":null,"payments":[{"method":"card","amount_minor":300,"terminal_payment_id":"tp-2"}]})");
    }
    EXPECT_EQ(uuids[0], uuids[2]); // tp-1, pending then finished: one sale
    EXPECT_NE(uuids[0], uuids[1]);
    // The body keeps the order in which its keys were written. Sorted by name, "payments" would
    // come first.
    EXPECT_EQ(Json::parse(sent[0].body.toStdString()).begin().key(), "sale_uuid");
    EXPECT_EQ(watch.outside(), QStringList());
}

TEST_F(TerminalPaymentTest, AnUnattachedAmountThatDoesNotReadIsNeverFinishedAsZero)
{
    // Three amounts: 1250.5 is a number and gets rounded, "douze" is text, and tp-3 has none. The
    // last two must not turn into a sale of 0.
    backend.on("GET", "/api/v1/terminal/terminal-payments/unattached", 200,
               R"({"data":[{"id":"tp-1","amount_minor":1250.5,"completed_at":"hier"},{"id":"tp-2","amount_minor":"douze"},{"id":"tp-3"}]})");
    backend.on("POST", "/api/v1/terminal/sales/checkout", 200, R"({"data":{"sale_uuid":"s1","state":"completed"}})");
    QCoro::Task<std::optional<SaleResult>> showing = unattachedPaymentsSheet(&host, api);
    ASSERT_TRUE(shows("12,51\u00A0€")); // half a cent, rounded away from zero
    // A date that cannot be parsed is shown as received instead of being dropped.
    EXPECT_NE(kit::byText(&host, "hier"), nullptr);
    EXPECT_TRUE(kit::byKey<QPushButton>(&host, "unattached-finish-0")->isEnabled());
    for (const char* key : {"unattached-finish-1", "unattached-finish-2"})
        EXPECT_FALSE(kit::byKey<QPushButton>(&host, key)->isEnabled()) << key;
    // One notice for each unreadable amount, beside a button that stays disabled.
    EXPECT_EQ(kit::visibleTexts(&host).count("Montant illisible : préviens un responsable."), 2);

    kit::click(kit::byKey<QWidget>(&host, "unattached-finish-0"));
    const std::optional<SaleResult> sale = kit::await(std::move(showing));
    ASSERT_TRUE(sale.has_value());
    const QList<RecordedRequest> sent = backend.requests("POST", "/api/v1/terminal/sales/checkout");
    ASSERT_EQ(sent.size(), 1);
    // The sale sends 1251, the same rounded amount as the 12,51 on screen.
    EXPECT_EQ(Json::parse(sent[0].body.toStdString())["payments"][0]["amount_minor"], 1251);
}

TEST_F(TerminalPaymentTest, UnattachedListStatesAndAFinishThatHoldsTheDialog)
{
    // Each sheet opened below reads the list once and takes the next answer: no "data" gives the
    // empty text, a 403 gives its message, and the last has one payment to finish.
    backend.onSequence("GET", "/api/v1/terminal/terminal-payments/unattached",
                       {FakeResponse::json(200, R"({})"), FakeResponse::json(403, R"({"message":"Vendeur inconnu."})"),
                        FakeResponse::json(200, R"({"data":[{"id":"tp-1","amount_minor":1250}]})")});
    FakeGate finished; // the finish answers once the test let it
    backend.on("POST", "/api/v1/terminal/sales/checkout", [finished](const RecordedRequest&) {
        finished.pass();
        return FakeResponse::json(200, R"({"data":{"sale_uuid":"s1","state":"completed"}})");
    });
    QCoro::Task<std::optional<SaleResult>> empty = unattachedPaymentsSheet(&host, api);
    ASSERT_TRUE(shows("Aucun paiement en attente : tous les encaissements terminal sont rattachés à une vente."));
    kit::click(kit::byText(&host, "Fermer"));
    EXPECT_EQ(kit::await(std::move(empty)), std::nullopt);

    QCoro::Task<std::optional<SaleResult>> refused = unattachedPaymentsSheet(&host, api);
    ASSERT_TRUE(shows("Vendeur inconnu."));
    kit::click(kit::byText(&host, "Fermer"));
    EXPECT_EQ(kit::await(std::move(refused)), std::nullopt);

    // While a sale is recorded neither "Fermer" nor any way out leaves the
    // dialog: its answer reaches the opener.
    QCoro::Task<std::optional<SaleResult>> held = unattachedPaymentsSheet(&host, api);
    ASSERT_TRUE(shows("Terminer la vente"));
    kit::click(kit::byText(&host, "Terminer la vente"));
    // The checkout has reached the server and waits there, so the checks that follow see the
    // dialog while the sale is being recorded.
    ASSERT_TRUE(kit::waitUntil([&] { return finished.held() == 1; }));
    auto* finish = kit::byKey<QPushButton>(&host, "unattached-finish-0");
    EXPECT_TRUE(finish->property("tkBusy").toBool());
    EXPECT_FALSE(finish->isEnabled());
    EXPECT_FALSE(kit::byText(&host, "Fermer")->isEnabled());
    kit::click(kit::byText(&host, "Fermer"));
    // The route is found from the finish button and must withstand the ways out that the helper
    // tries.
    EXPECT_TRUE(caisse_kit::standsEveryWayOut(FocusRoute::of(finish)));
    finished.open();
    const std::optional<SaleResult> sale = kit::await(std::move(held));
    ASSERT_TRUE(sale.has_value());
    // The attempts to leave neither repeated the checkout nor lost its result.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/sales/checkout"), 1);
}
