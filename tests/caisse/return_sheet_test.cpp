/*
 * Covers taking goods back from a ticket, from the amounts computed and the records read to the
 * return dialog and the outcome shown after it. The fixture opens the dialog on a sale against a
 * fake backend whose answers come in a set order or wait at a gate. A return's uuid runs through
 * most of the dialog tests: it is kept while the result is unknown and replaced once the server
 * has refused. A refund posts the return and goes on to the outcome dialog, while an exchange only
 * asks for a price and hands a credit to its callback. The last tests open the outcome dialog
 * directly, for vouchers and for pending returns.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/services/printing/print_service.h"
#include "caisse/features/returns/exchange_credit.h"
#include "caisse/features/returns/presentation/return_sheet.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "dialog_ways_out.h"
#include "support/fake_gate.h"
#include "printer_listener.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/fake_plugins.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <atomic>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(ReturnRecords, RefundIsProportionalAndRoundedHalfAwayFromZero)
{
    // A line's refund is its paid total times the quantity taken over the quantity sold, not the
    // unit price times the quantity. Two of three loaves at 1000 give 666.67, so 667, where twice
    // 333 would give 666. The line with quantity 0 refunds nothing, which also avoids a division
    // by zero.
    const QList<ReturnTicketLine> lines{{"p-1", "Pain", 3, 333, 1000},
                                        {"p-2", "Café", 0.5, 1500, 750},
                                        {"p-3", "Offert", 0, 0, 900},
                                        {"p-4", "Fromage", 0.8, 135, 108}};
    const struct {
        QList<double> taken;
        // The last case adds 333.33 and 94.5, which comes to 428 whether the lines are rounded
        // before or after they are added.
        qint64 cents;
    } cases[] = {{{1, 0, 0, 0}, 333}, {{2, 0, 0, 0}, 667}, {{3, 0, 0, 0}, 1000}, {{0, 0.5, 0, 0}, 750}, {{1, 0.5, 1, 0}, 1083},
                 {{0, 0, 0, 0}, 0},
                 // 108 × 0.3 / 0.8 is 40.5 exactly, a double gives 40.4999…
                 {{0, 0, 0, 0.3}, 41}, {{1, 0, 0, 0.7}, 428}};
    for (const auto& c : cases)
        EXPECT_EQ(returns::refundMinor(lines, c.taken), c.cents);
}

TEST(ReturnRecords, AnOutcomeReadsItsResponse)
{
    // Fractions of a cent are cut, not rounded: 1250.7 reads as 1250. Only the refunds by
    // "cashdro" add up to the cash-machine part, 450.9 and 100 making 550; the 5 in plain cash is
    // left out.
    const ReturnOutcome full = ReturnOutcome::fromJson(json::parse(R"({"return_uuid":"r-1","state":"completed","error":null,
        "response":{"document_number":"NC-9","refunded_minor":1250.7,"gift_cards":[{"code":"AV-1","amount_minor":500,"shop_name":"Web"}],
        "refunds":[{"method":"gift_card","bank_reference":"GC-77","amount_minor":300},{"method":"cashdro","amount_minor":450.9},
                   {"method":"cashdro","amount_minor":100},{"method":"cash","amount_minor":5}]}})"));
    EXPECT_TRUE(full.isCompleted());
    EXPECT_EQ(full.creditNoteNumber, "NC-9");
    EXPECT_EQ(full.refundedMinor, 1250);
    ASSERT_EQ(full.giftCards.size(), 1);
    EXPECT_EQ(full.giftCards[0].code, "AV-1");
    // A refund onto a gift card is named by its bank reference, apart from the new cards listed
    // under "gift_cards".
    EXPECT_EQ(full.giftCardRefunds, QList<GiftCardRefund>({{"GC-77", 300}}));
    EXPECT_EQ(full.cashMachineMinor, 550);
    // A response that is not an object is read as if it held nothing: no credit note and an amount
    // of 0, without an exception.
    const ReturnOutcome bare = ReturnOutcome::fromJson(json::parse(R"({"return_uuid":"r-2","state":"pending","response":"?"})"));
    EXPECT_FALSE(bare.isCompleted());
    EXPECT_EQ(bare.creditNoteNumber, std::nullopt);
    EXPECT_EQ(bare.refundedMinor, 0);
    // When both spellings are there, credit_note_number wins over document_number and
    // refund_total_minor over refunded_minor.
    const ReturnOutcome preferred = ReturnOutcome::fromJson(
        json::parse(R"({"return_uuid":"r","state":"completed","response":{"credit_note_number":"NC-1","document_number":"T","refund_total_minor":7,"refunded_minor":9}})"));
    EXPECT_EQ(preferred.creditNoteNumber, "NC-1");
    EXPECT_EQ(preferred.refundedMinor, 7);
    // The uuid is the one field an outcome cannot do without, since the return could not be asked
    // about again.
    EXPECT_THROW(ReturnOutcome::fromJson(json::parse(R"({"state":"completed"})")), FormatException);
}

// A ticket of 1000 and 600 cents. Its uuid holds a slash, so a path that is not encoded would
// show, and its third line has no product, so it cannot be taken back.
SaleResult threeLineSale()
{
    return SaleResult::fromJson(json::parse(R"({"sale_uuid":"s/1","state":"completed","response":{"document_number":"T-12",
        "totals":{"total_minor":1600},"quote":{"lines":[{"product_uuid":"p-1","description":"Baguette","quantity":3,"unit_ttc_minor":333,"line_ttc_minor":1000},
        {"product_uuid":"p-2","description":"Croissant","quantity":1,"unit_ttc_minor":600,"line_ttc_minor":600},{"description":"Sans produit"}]}}})"));
}

// Gives each test its own backend, database folder and host window. The dialog's result is in
// state: done once it closes, and its value is true only when it ended in an exchange.
class ReturnSheetTest : public ::testing::Test {
protected:
    ReturnSheetTest() : api(http, device, backend.url("/api")), database(folder.path())
    {
        host.resize(900, 800);
        host.show();
    }
    // The requests are checked while the clients are still open. The database is closed here,
    // before the temporary folder is removed with the members.
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
        kit::await(database.close());
        Clock::setForTesting(std::nullopt);
    }
    // Opens the return dialog on a sale and waits until it is visible. Without a print callback it
    // passes one that does nothing, so tests about the return itself need no printer.
    ReturnDialog* openOn(SaleResult sale, ReturnVoucherPrint print = {}, std::function<void(ExchangeCredit)> onExchange = {})
    {
        if (!print)
            print = [](ReturnOutcome, QString) -> QCoro::Task<void> { co_return; };
        // Replaces the task of an earlier opening, so a test that loops has to give state a new
        // object first and let the old dialog finish.
        showing.emplace(
            kit::detail::drive<bool>(openReturnSheet(&host, api, std::move(sale), QStringLiteral("Boulangerie du Parc"), std::move(onExchange), print, 12), state));
        ReturnDialog* dialog = nullptr;
        EXPECT_TRUE(kit::waitUntil([&] { return (dialog = host.window()->findChild<ReturnDialog*>()) && dialog->isVisible(); }));
        kit::deliverPosted(); // what its opening queued is shown
        return dialog;
    }
    // A redraw hides the old buttons before they are deleted, so the first match by key may be a
    // stale one. Null means that no such button is on show.
    QPushButton* live(const QString& key)
    {
        for (QPushButton* button : host.window()->findChildren<QPushButton*>(key))
            if (button->isVisibleTo(host.window()))
                return button;
        return nullptr;
    }
    QString errorText()
    {
        for (QLabel* label : host.window()->findChildren<QLabel*>(QStringLiteral("caisse-return-error")))
            if (label->isVisibleTo(host.window()))
                return label->text();
        return QString();
    }
    // Reads the uuid from the body of the return POST at this index, counted from the last time
    // the requests were cleared. The path is written decoded here, although the slash travels
    // encoded.
    QString sentUuid(int index)
    {
        return QString::fromStdString(json::parse(backend.requests("POST", "/api/v1/terminal/sales/s/1/returns").value(index).body)["return_uuid"].get<std::string>());
    }

    // Declaration order matters: api needs backend and the two clients, and database needs the
    // folder's path. Destruction runs backwards, so the task goes first and the database goes
    // before its folder.
    FakePlugins plugins;
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QTemporaryDir folder;
    AppDatabase database;
    QWidget host;
    std::shared_ptr<kit::detail::AwaitState<bool>> state = std::make_shared<kit::detail::AwaitState<bool>>();
    std::optional<QCoro::Task<void>> showing;
};

// Four presses walk through the uuid's life. The 503 keeps it, so the second press repeats it; the
// 422 and the 403 each settle the attempt, so the third and fourth presses carry new ones.
TEST_F(ReturnSheetTest, TheReturnUuidFollowsEachOutcome)
{
    // One answer for each press of the submit button, in this order.
    backend.onSequence("POST", "/api/v1/terminal/sales/s/1/returns",
                       {FakeResponse::json(503, R"({"message":"Gestion indisponible."})"), FakeResponse::json(422, R"({"message":"Quantité refusée."})"),
                        FakeResponse::json(403, R"({"message":"Forbidden"})"),
                        FakeResponse::json(201, R"({"data":{"return_uuid":"r-1","state":"completed","response":{"credit_note_number":"NC-4","refund_total_minor":333}}})")});
    ReturnDialog* dialog = openOn(threeLineSale());
    EXPECT_NE(kit::byText(dialog, "Ticket T-12 · Total 16,00\u00A0€"), nullptr);
    EXPECT_FALSE(live("caisse-return-submit")->isEnabled());
    EXPECT_EQ(live("caisse-return-mode-refund"), nullptr); // nothing taken back yet
    EXPECT_EQ(live("caisse-return-plus-2"), nullptr);      // the line without product is left out
    kit::click(live("caisse-return-plus-0"));
    // The estimate follows the line's total: a third of 1000 is 3,33 and two thirds are 6,67, not
    // 6,66.
    EXPECT_EQ(live("caisse-return-submit")->text(), "Rembourser ≈ 3,33\u00A0€");
    kit::click(live("caisse-return-plus-0"));
    EXPECT_EQ(live("caisse-return-submit")->text(), "Rembourser ≈ 6,67\u00A0€");
    kit::click(live("caisse-return-minus-0")); // drawn again in the same call, the old content hidden
    // Only the visible field is typed into, because the redraw above leaves the old one behind
    // under the same name.
    for (QLineEdit* reason : host.window()->findChildren<QLineEdit*>(QStringLiteral("caisse-return-reason")))
        if (reason->isVisibleTo(host.window()))
            kit::typeText(reason, QStringLiteral("  Rassis "));

    kit::click(live("caisse-return-submit"));
    ASSERT_TRUE(kit::waitUntil([&] { return errorText() == "Gestion indisponible."; }));
    // After a 503 the server may or may not have recorded the return. The quantities and the mode
    // are locked, so that the retry sends the same content under the same uuid.
    EXPECT_TRUE(dialog->uncertain());
    EXPECT_EQ(live("caisse-return-submit")->text(), "Réessayer");
    EXPECT_FALSE(live("caisse-return-plus-0")->isEnabled());
    EXPECT_EQ(live("caisse-return-mode-refund"), nullptr);
    const QString first = sentUuid(0);
    // The whole body is compared as text, so the order of the keys and the quantity written as 1.0
    // count too. The reason has lost its outer spaces.
    EXPECT_EQ(QString::fromUtf8(backend.requests("POST", "/api/v1/terminal/sales/s/1/returns")[0].body).toStdString(),
              QStringLiteral(R"({"return_uuid":"%1","lines":[{"product_uuid":"p-1","quantity":1.0}],"reason":"Rassis"})").arg(first).toStdString());
    // The raw target shows the sale's slash as %2F; unencoded it would split the uuid into two
    // path segments.
    EXPECT_EQ(backend.requests("POST", "/api/v1/terminal/sales/s/1/returns")[0].target, "/api/v1/terminal/sales/s%2F1/returns");

    kit::click(live("caisse-return-submit"));
    ASSERT_TRUE(kit::waitUntil([&] { return errorText() == "Quantité refusée."; }));
    EXPECT_EQ(sentUuid(1), first);
    // A 422 is a definite refusal: nothing is in doubt any more, so the uuid is dropped and the
    // seller may change the lines.
    EXPECT_FALSE(dialog->uncertain());
    EXPECT_FALSE(dialog->returnUuid());
    kit::click(live("caisse-return-submit"));
    // For a 403 the dialog shows its own explanation instead of the server's "Forbidden".
    ASSERT_TRUE(kit::waitUntil([&] { return errorText() == "Tu n’as pas le droit de rembourser un ticket. Demande à un responsable de caisse."; }));
    EXPECT_NE(sentUuid(2), first);
    EXPECT_TRUE(live("caisse-return-plus-0")->isEnabled());
    kit::click(live("caisse-return-submit"));
    QWidget* outcome = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (outcome = host.window()->findChild<QWidget*>(QStringLiteral("caisse-return-outcome"))) && outcome->isVisible(); }));
    EXPECT_NE(sentUuid(3), sentUuid(2));
    EXPECT_NE(kit::byText(outcome, "Retour enregistré"), nullptr);
    EXPECT_NE(kit::byText(outcome, "Note de crédit NC-4 · 3,33\u00A0€ remboursés."), nullptr);
    kit::click(kit::byText(outcome, "Fermer"));
    ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
    // False tells the caller that the dialog closed without an exchange, even though a refund was
    // made.
    EXPECT_EQ(state->value, false);
}

// A return whose answer never came reaches the kit, which looks the kept
// uuid up: found, the dialog closes on it; not found, "Réessayer" sends it
// again under the same uuid.
TEST_F(ReturnSheetTest, AnUnknownReturnIsLookedUpThenSentAgainUnderItsUuid)
{
    // %1 is replaced by the kept uuid for the lookup only. The POST answers with the text as it
    // stands, which does no harm here because the credit note is what gets checked.
    const QByteArray recorded = R"({"data":{"return_uuid":"%1","state":"completed","response":{"credit_note_number":"NC-5","refund_total_minor":333}}})";
    for (const bool found : {true, false}) {
        SCOPED_TRACE(found ? "found" : "not found");
        backend.clearRequests();
        state = std::make_shared<kit::detail::AwaitState<bool>>();
        // The handler holds its own share of the counter, so the count lives as long as the
        // backend keeps the handler.
        const auto calls = std::make_shared<std::atomic<int>>(0);
        FakeGate silent; // the first return gets no answer before it gives up
        backend.on("POST", "/api/v1/terminal/sales/s/1/returns", [calls, silent, recorded](const RecordedRequest&) {
            // Only the first return waits at the gate; the retry is answered at once.
            if ((*calls)++ == 0)
                silent.pass();
            return FakeResponse::json(201, recorded);
        });
        ReturnDialog* dialog = openOn(threeLineSale());
        kit::click(live("caisse-return-plus-0"));
        {
            // The short time limit covers the press and the lookup that follows it. The retry
            // further down is outside this block.
            ScopedTunable limit{CaisseApi::kDefaultTimeout, 300ms};
            kit::click(live("caisse-return-submit"));
            // Once the request has reached the gate its body has been recorded, so its uuid can be
            // read. The lookup's answer depends on that uuid and has to be set before the 300 ms
            // run out.
            ASSERT_TRUE(kit::waitUntil([&] { return silent.arrived() == 1; }));
            const QString kept = sentUuid(0);
            if (found)
                backend.on("GET", "/api/v1/terminal/returns/" + kept, 200, QByteArray(recorded).replace("%1", kept.toUtf8()));
            else
                backend.on("GET", "/api/v1/terminal/returns/" + kept, 404, R"({"message":"Retour inconnu."})");
            ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/returns/" + kept) == 1; }));
        }
        // Lets the held handler go, so that it does not stay blocked once the test moves on.
        silent.open();
        if (!found) {
            // The button can be missing for a moment during a redraw, hence the null check before
            // asking whether it is enabled.
            ASSERT_TRUE(kit::waitUntil([&] { return live("caisse-return-submit") && live("caisse-return-submit")->isEnabled(); }));
            EXPECT_TRUE(dialog->uncertain());
            EXPECT_EQ(live("caisse-return-submit")->text(), "Réessayer");
            kit::click(live("caisse-return-submit"));
        }
        QWidget* outcome = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (outcome = host.window()->findChild<QWidget*>(QStringLiteral("caisse-return-outcome"))) && outcome->isVisible(); }));
        EXPECT_NE(kit::byText(outcome, "Note de crédit NC-5 · 3,33\u00A0€ remboursés."), nullptr);
        // A return that was found needs no second POST. One that was not found is sent twice, and
        // both bodies carry the same uuid, so the server can tell a repeat from a new return.
        const int sent = found ? 1 : 2;
        ASSERT_EQ(backend.count("POST", "/api/v1/terminal/sales/s/1/returns"), sent);
        EXPECT_EQ(sentUuid(sent - 1), sentUuid(0));
        kit::click(kit::byText(outcome, "Fermer"));
        ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
        // The closed dialog has to be gone before the next round, where openOn() looks up a dialog
        // by type and could otherwise find the old one.
        kit::dropDeleted();
    }
}

// A refund and an exchange's pricing are the kit's press, which holds the
// dialog by itself: no way out leaves it while either runs, and each goes
// out as the kit's write.
TEST_F(ReturnSheetTest, NoWayOutClosesItWhileItsWriteRuns)
{
    // Both writes go through the same checks. They differ in the path they post to and in how they
    // end: a refund passes through the outcome dialog, an exchange closes at once.
    const struct {
        const char* name;
        const char* mode; // the mode's key, none for a refund
        const char* path;
        QByteArray answer;
        bool exchange;
    } cases[] = {
        {"a refund", nullptr, "/api/v1/terminal/sales/s/1/returns",
         R"({"data":{"return_uuid":"r-1","state":"completed","response":{"credit_note_number":"NC-4","refund_total_minor":333}}})", false},
        {"an exchange's pricing", "caisse-return-mode-exchange", "/api/v1/terminal/sales/s/1/returns/preview", R"({"data":{"due_minor":333}})",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before the press, so it sees the write from its start. At the end, outside()
        // must list nothing.
        const kit_writes::Watch watch;
        backend.clearRequests();
        state = std::make_shared<kit::detail::AwaitState<bool>>();
        FakeGate release;
        const QByteArray answer = c.answer;
        // The answer waits at the gate, which keeps the write running for as long as the checks
        // below need.
        backend.on("POST", c.path, [release, answer](const RecordedRequest&) {
            release.pass();
            return FakeResponse::json(200, answer);
        });
        ReturnDialog* dialog = openOn(threeLineSale(), {}, [](ExchangeCredit) {});
        kit::click(live("caisse-return-plus-0"));
        if (c.mode)
            kit::click(live(c.mode));
        kit::click(live("caisse-return-submit"));
        ASSERT_TRUE(kit::waitUntil([&] { return release.held() == 1; }));
        EXPECT_TRUE(dialog->busy());
        // The drawing follows the press, and a second press sends nothing.
        EXPECT_FALSE(dialog->canSubmit());
        EXPECT_FALSE(live("caisse-return-plus-1")->isEnabled());
        EXPECT_FALSE(kit::byText(host.window(), "Annuler")->isEnabled());
        // The effect of this second press is judged at the end, where the backend must have
        // counted a single POST.
        kit::click(live("caisse-return-submit"));
        // Tried while the request is still held; once the gate opens the dialog is free to close
        // and the check would mean nothing.
        EXPECT_TRUE(caisse_kit::standsEveryWayOut(FocusRoute::of(dialog)));
        release.open();
        if (!c.exchange) {
            QWidget* outcome = nullptr;
            ASSERT_TRUE(kit::waitUntil(
                [&] { return (outcome = host.window()->findChild<QWidget*>(QStringLiteral("caisse-return-outcome"))) && outcome->isVisible(); }));
            kit::click(kit::byText(outcome, "Fermer"));
        }
        ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
        // True for the exchange, false for the refund.
        EXPECT_EQ(state->value, c.exchange);
        EXPECT_EQ(backend.count("POST", c.path), 1);
        EXPECT_EQ(watch.outside(), QStringList());
        kit::dropDeleted();
    }
}

TEST_F(ReturnSheetTest, AnExchangeClosesWithThePricedCredit)
{
    // The first price is refused and the second is granted, which shows that a refusal leaves the
    // dialog usable. The 933.8 is cut to 933 in the credit.
    backend.onSequence("POST", "/api/v1/terminal/sales/s/1/returns/preview",
                       {FakeResponse::json(422, R"({"message":"Produit non échangeable."})"), FakeResponse::json(200, R"({"data":{"due_minor":933.8}})")});
    std::optional<ExchangeCredit> credit;
    ReturnDialog* dialog = openOn(threeLineSale(), {}, [&](ExchangeCredit made) { credit = std::move(made); });
    kit::click(live("caisse-return-plus-0"));
    kit::click(live("caisse-return-plus-1"));
    kit::click(live("caisse-return-mode-exchange"));
    // One baguette at a third of 1000 cents and one croissant at 600 make about 933. This is the
    // dialog's own estimate, shown before the server has priced anything.
    EXPECT_EQ(live("caisse-return-submit")->text(), "Échanger ≈ 9,33\u00A0€");
    for (QLineEdit* reason : host.window()->findChildren<QLineEdit*>(QStringLiteral("caisse-return-reason")))
        if (reason->isVisibleTo(host.window()))
            kit::typeText(reason, QStringLiteral(" Taille "));
    kit::click(live("caisse-return-submit"));
    ASSERT_TRUE(kit::waitUntil([&] { return errorText() == "Produit non échangeable."; }));
    // A refused price leaves nothing in doubt, unlike a return whose answer is missing, because a
    // preview records nothing.
    EXPECT_FALSE(dialog->uncertain());
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/sales/s/1/returns"), 0); // nothing is recorded before the checkout
    kit::click(live("caisse-return-submit"));
    ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
    EXPECT_EQ(state->value, true);
    const auto previews = backend.requests("POST", "/api/v1/terminal/sales/s/1/returns/preview");
    ASSERT_EQ(previews.size(), 2);
    EXPECT_EQ(previews[1].target, "/api/v1/terminal/sales/s%2F1/returns/preview");
    const std::string lines = R"([{"product_uuid":"p-1","quantity":1.0},{"product_uuid":"p-2","quantity":1.0}])";
    // The preview sends the lines alone. The uuid and the reason are not in it; they travel in the
    // credit.
    EXPECT_EQ(QString::fromUtf8(previews[1].body).toStdString(), R"({"lines":)" + lines + "}");
    ASSERT_TRUE(credit);
    // The uuid is made on this side, since the preview's answer has none. The credit carries it so
    // that the return can be recorded later under it.
    EXPECT_FALSE(QUuid::fromString(credit->returnUuid).isNull());
    EXPECT_EQ(credit->saleUuid, "s/1");
    EXPECT_EQ(credit->documentNumber, "T-12");
    EXPECT_EQ(credit->lines.dump(), lines);
    EXPECT_EQ(credit->dueMinor, 933);
    // The reason is handed over as typed, spaces included, whereas a refund trims it before
    // sending.
    EXPECT_EQ(credit->reason, " Taille ");
}

TEST_F(ReturnSheetTest, AStoreCreditNeedsAnAcceptedShop)
{
    // The only shop offered has no uuid, so it cannot be chosen and the list counts as empty.
    backend.onSequence("GET", "/api/v1/terminal/gift-card-shops", {FakeResponse::json(200, R"({"data":[{"name":"Sans uuid"}]})")});
    ReturnDialog* dialog = openOn(threeLineSale());
    kit::click(live("caisse-return-plus-1"));
    kit::click(live("caisse-return-mode-credit"));
    ASSERT_TRUE(kit::waitUntil([&] {
        return kit::byText(dialog, "Aucune boutique web n’est acceptée pour les cartes cadeaux sur cette caisse (Gestion → Caisses → Paramètres).");
    }));
    EXPECT_EQ(live("caisse-return-submit")->text(), "Avoir ≈ 6,00\u00A0€");
    // The amount is still estimated, 600 cents for the croissant, but without a shop to issue the
    // credit it cannot be submitted.
    EXPECT_FALSE(live("caisse-return-submit")->isEnabled());
    kit::click(kit::byText(dialog, "Annuler"));
    ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
    EXPECT_EQ(backend.count("GET", "/api/v1/terminal/gift-card-shops"), 1);
}

TEST_F(ReturnSheetTest, VouchersPrintOnceThenOnDemandAndAMissingCashMachineIsSaid)
{
    // The voucher prints the time to the minute: one clock for the print and the expected bytes.
    Clock::setForTesting(QDateTime(QDate(2026, 3, 14), QTime(9, 59, 59, 900)));
    // Listens on a local port as a network printer would and keeps the bytes of each connection,
    // so the real print service can be used.
    caisse_kit::PrinterListener printer;
    PrinterConfig config;
    config.kind = PrinterKind::networkEscpos;
    config.host = QStringLiteral("127.0.0.1");
    config.port = printer.port();
    PrintService service([this]() -> AppDatabase& { return database; }, std::nullopt, config, true);
    // The callback captures a plain pointer to the service, which is declared before the dialog's
    // task and so outlives it.
    PrintService* printing = &service;
    ReturnVoucherPrint print = [printing](ReturnOutcome outcome, QString storeName) {
        return printing->printAvoir(storeName, outcome.creditNoteNumber.value_or(QString()), outcome.refundedMinor, outcome.giftCards);
    };
    // Two cards of 1000 and 500 cents make up the 1500 refunded, and the second has no shop name.
    // A further 250 went through the cash machine.
    const ReturnOutcome outcome = ReturnOutcome::fromJson(json::parse(R"({"return_uuid":"r-9","state":"completed","response":{"credit_note_number":"NC-2",
        "refund_total_minor":1500,"gift_cards":[{"code":"AV-1","amount_minor":1000,"shop_name":"Web"},{"code":"AV-2","amount_minor":500}],
        "refunds":[{"method":"cashdro","amount_minor":250}]}})"));
    auto done = std::make_shared<kit::detail::AwaitState<void>>();
    QCoro::Task<void> running = kit::detail::drive<void>(showReturnOutcome(&host, outcome, print, QStringLiteral("Boulangerie du Parc")), done);
    QWidget* dialog = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = host.window()->findChild<QWidget*>(QStringLiteral("caisse-return-outcome"))) && dialog->isVisible(); }));
    // The first voucher prints without a press. Waiting for the connection to close makes sure all
    // of its bytes have arrived before they are compared.
    ASSERT_TRUE(kit::waitUntil([&] { return printer.closed == 1; }));
    EXPECT_EQ(printer.streams[0], buildAvoirEscPos(QStringLiteral("Boulangerie du Parc"), QStringLiteral("NC-2"), 1500, outcome.giftCards, 48));
    // A card without a shop drops the last part of its line. No cash machine is configured for
    // this window, so the seller is told to give the 2,50 € by hand.
    for (const char* text : {"Avoirs émis", "AV-1 · 10,00\u00A0€ · Web", "AV-2 · 5,00\u00A0€", "Monnayeur",
                             "Ticket payé au monnayeur, mais aucun monnayeur n’est configuré sur ce poste : rends 2,50\u00A0€ au client en espèces."})
        EXPECT_NE(kit::byText(dialog, QString::fromUtf8(text)), nullptr) << text;
    // With no machine there is nothing to retry on, so the button is absent.
    EXPECT_EQ(kit::byText(dialog, "Réessayer au monnayeur"), nullptr);
    // Each press prints again, which opens a second connection to the printer.
    kit::click(kit::byText(dialog, "Imprimer l’avoir"));
    ASSERT_TRUE(kit::waitUntil([&] { return printer.closed == 2; }));
    kit::click(kit::byText(dialog, "Fermer"));
    ASSERT_TRUE(kit::waitUntil([&] { return done->done; }));
}

TEST_F(ReturnSheetTest, APendingReturnIsAskedAgain)
{
    // The same return is asked about twice: the first answer settles it, the second is an error
    // from the server.
    backend.onSequence("GET", "/api/v1/terminal/returns/r-1",
                       {FakeResponse::json(200, R"({"data":{"return_uuid":"r-1","state":"completed","response":{}}})"),
                        FakeResponse::json(502, R"({"message":"Gestion ne répond pas."})")});
    const std::optional<ReturnOutcome> resolved = kit::await(resolvePendingReturn(api, QStringLiteral("r-1")));
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->isCompleted());
    // An error does not escape as an exception. It becomes an outcome in state "failed" that keeps
    // the uuid and the server's message, so the caller can show it and ask again.
    const std::optional<ReturnOutcome> failed = kit::await(resolvePendingReturn(api, QStringLiteral("r-1")));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->state, "failed");
    EXPECT_EQ(failed->returnUuid, "r-1");
    EXPECT_EQ(failed->error, "Gestion ne répond pas.");
    // A body that is not JSON is handled too: an outcome still comes back.
    backend.on("GET", "/api/v1/terminal/returns/r-2", 200, "pas du JSON");
    EXPECT_TRUE(kit::await(resolvePendingReturn(api, QStringLiteral("r-2"))));

    auto done = std::make_shared<kit::detail::AwaitState<void>>();
    ReturnVoucherPrint print = [](ReturnOutcome, QString) -> QCoro::Task<void> { co_return; };
    // The "failed" outcome is shown as a return still pending, because a failed question says
    // nothing about whether the return was recorded.
    QCoro::Task<void> running = kit::detail::drive<void>(showReturnOutcome(&host, *failed, print, QString()), done);
    QWidget* dialog = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = host.window()->findChild<QWidget*>(QStringLiteral("caisse-return-outcome"))) && dialog->isVisible(); }));
    EXPECT_NE(kit::byText(dialog, "Retour en attente"), nullptr);
    EXPECT_NE(kit::byText(dialog, "Gestion ne répond pas."), nullptr);
    kit::click(kit::byText(dialog, "Fermer"));
    ASSERT_TRUE(kit::waitUntil([&] { return done->done; }));
}

} // namespace
