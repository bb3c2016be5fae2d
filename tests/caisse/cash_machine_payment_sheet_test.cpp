/*
 * Drives the cash machine dialogs as a seller would, by text and buttons, against a
 * ScriptedGateway behind a real LocalCashMachine and database. A test scripts the replies, opens a
 * sheet as a task, waits for the text each reply brings, clicks, and then awaits the task for the
 * outcome. Holding status requests freezes the dialog in a chosen state, so checks do not race the
 * polls. Operations are recorded in the till's database, and one left unresolved there blocks the
 * next start on that till.
 */
#include "caisse/services/storage/app_database.h"
#include "caisse/features/cash_machine/local_cash_machine.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "cash_machine_kit.h"
#include "core/ui/leave_guard.h"
#include "support/widget_kit.h"

#include <QTest>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cash_kit;
using namespace std::chrono_literals;

namespace {

// Members are destroyed in reverse order, which matters here: the host and its dialogs go before
// the machine they use, the machine before the database, and the database before its folder.
class CashMachineSheetTest : public ::testing::Test {
protected:
    CashMachineSheetTest() { host.resize(900, 700); host.show(); }

    // Polls until the text appears and returns false when the wait runs out, so callers wrap it in
    // ASSERT_TRUE.
    bool shows(const QString& text) { return kit::waitUntil([&] { return kit::byText(&host, text) != nullptr; }); }
    // Null when the text is not on screen, and also when the widget that carries it is not a push
    // button.
    QPushButton* button(const QString& text) { return qobject_cast<QPushButton*>(kit::byText(&host, text)); }
    // Pressed once it takes presses: the sheet's read of the machine may
    // still hold its controls when it first shows them.
    void pressWhenLive(const QString& text)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(kit::waitUntil([&] {
            QPushButton* shown = button(text);
            return shown && shown->isEnabled();
        }));
        kit::click(button(text));
    }
    // The returned task has to be kept and awaited after the dialog is left; that is where the
    // outcome comes out.
    QCoro::Task<std::optional<CashMachineOutcome>> pay(qint64 amount, QString saleUuid = QStringLiteral("sale-1"))
    {
        return openCashMachinePaymentSheet(&host, amount, machine, "t-1", "Zoé", "q-1", saleUuid, "till");
    }

    // Shortens the wait between polls so that a test with several polls ends quickly.
    ScopedTunable fastPolls{CashMachineOperationDialog::kPollInterval, 20ms};
    QTemporaryDir folder;
    AppDatabase database{folder.path()};
    // Owned by machine below; this raw pointer stays for scripting and for reading the calls.
    ScriptedGateway* gateway = new ScriptedGateway;
    LocalCashMachine machine{std::unique_ptr<CashMachineGateway>(gateway), database};
    QWidget host;
};

} // namespace

TEST_F(CashMachineSheetTest, aSaleIsFollowedUntilTheMachineHasTakenItAll)
{
    gateway->starts.push_back(reply(CashOperationState::waiting));
    // Three polls: 300 of 1250 taken, which leaves 9,50 € to insert; then a timeout, which is
    // shown but does not end the follow-up; then 1500 taken and 250 given back.
    gateway->statuses = {reply(CashOperationState::processing, QStringLiteral("op-1"), 300),
                         CashMachineException(QStringLiteral("Le CashDro ne répond pas (délai dépassé)."), std::nullopt, true),
                         reply(CashOperationState::completed, QStringLiteral("op-1"), 1500, -250)};
    // One poll answered at a time: each state stays on screen until the test has seen it.
    gateway->holdStatusesAfter(1);
    QCoro::Task<std::optional<CashMachineOutcome>> paying = pay(1250);
    ASSERT_TRUE(shows("Paiement au monnayeur"));
    ASSERT_TRUE(shows("Introduction des espèces\nReste à introduire : 9,50\u00A0€"));
    // Lets only the second poll answer, so the timeout message cannot be replaced by the completed
    // state before it is seen.
    gateway->holdStatusesAfter(2);
    ASSERT_TRUE(shows("Le CashDro ne répond pas (délai dépassé)."));
    gateway->releaseStatuses();
    ASSERT_TRUE(shows("Terminé"));
    EXPECT_NE(kit::byText(&host, "Monnaie rendue par la machine : 2,50\u00A0€"), nullptr);
    // Once completed there is nothing left to finish or cancel, so both buttons must be gone.
    EXPECT_EQ(kit::byText(&host, "Terminer"), nullptr);
    EXPECT_EQ(kit::byText(&host, "Annuler l’opération"), nullptr);
    kit::click(button("Continuer"));
    // The outcome carries the net amount, 1500 − 250 = 1250, not the cash inserted.
    EXPECT_EQ(kit::await(std::move(paying)), (CashMachineOutcome{"op-1", 1250}));
    // The dialog books nothing itself.
    EXPECT_EQ(kit::await(machine.unresolved("till")).size(), 1);
}

TEST_F(CashMachineSheetTest, aCompletedSaleLeftBehindIsOfferedAgain)
{
    gateway->starts.push_back(reply(CashOperationState::completed, QStringLiteral("op-7"), 2000));
    // Started without a dialog, so the operation is completed and recorded but no sale has taken
    // it.
    kit::await(machine.startSale(2000, "t-1", "Zoé", "q-0", "sale-1", "till"));
    const QString bookAsMovement =
        QStringLiteral("Un paiement au monnayeur resté sans vente peut aussi être enregistré comme apport dans « Mouvement d’espèces ».");
    // More than this payment asks: not taken, it can be booked as a movement.
    QCoro::Task<std::optional<CashMachineOutcome>> above = pay(1250, QStringLiteral("sale-1"));
    ASSERT_TRUE(shows("Une opération du monnayeur attend d’être traitée sur ce poste : reprends-la avant d’en démarrer une autre."));
    EXPECT_NE(kit::byText(&host, "Encaissement · 20,00\u00A0€"), nullptr);
    EXPECT_NE(kit::byText(&host, "Terminé · pas encore enregistrée"), nullptr);
    EXPECT_NE(kit::byText(&host, bookAsMovement), nullptr);
    // 2000 is more than the 1250 asked, so the sheet explains the situation but offers no button
    // to take the payment.
    EXPECT_EQ(button("Utiliser ce paiement (20,00\u00A0€)"), nullptr);
    pressWhenLive("Fermer");
    EXPECT_EQ(kit::await(std::move(above)), std::nullopt);
    // Within the amount asked, any sale of the till may take it, its own or another.
    for (const QString sale : {QStringLiteral("sale-1"), QStringLiteral("sale-2")}) {
        SCOPED_TRACE(sale.toStdString());
        QCoro::Task<std::optional<CashMachineOutcome>> paying = pay(2500, sale);
        ASSERT_TRUE(shows("Utiliser ce paiement (20,00\u00A0€)"));
        pressWhenLive("Utiliser ce paiement (20,00\u00A0€)");
        // The outcome is the 2000 the machine took, not the 2500 asked; the caller has to deal
        // with the remaining 500. Taking the payment does not resolve it, so the second round
        // finds it again.
        EXPECT_EQ(kit::await(std::move(paying)), (CashMachineOutcome{"op-7", 2000}));
    }
    // Only startSale reached the machine: reusing a payment must not start another operation.
    EXPECT_EQ(gateway->calls.filter("start").size(), 1);
}

TEST_F(CashMachineSheetTest, anUnbookedLoadBlocksAPayoutUntilItIsRecorded)
{
    gateway->starts.push_back(reply(CashOperationState::completed, QStringLiteral("op-3"), 5000));
    // A completed load that nobody has marked as imported stays unresolved for this till.
    kit::await(machine.startOperation(0, CashOperationKind::load, "t-1", "Zoé", "l-1", "till"));
    QCoro::Task<std::optional<CashTransaction>> paying =
        openCashMachineOperationSheet(&host, CashOperationKind::payout, machine, "t-1", "Zoé", "ret-1", "till", 800);
    ASSERT_TRUE(shows("Chargement · 50,00\u00A0€"));
    // The payout sheet shows the amount of the load but does not offer to record it; that has to
    // happen elsewhere.
    EXPECT_EQ(kit::byText(&host, "Enregistrer cette opération (50,00\u00A0€)"), nullptr);
    // Resuming checks the unresolved operations again. The load is still unbooked, so the sheet
    // stays blocked.
    kit::click(button("Reprendre le suivi"));
    ASSERT_TRUE(shows("Ces opérations ne sont pas encore résolues : l’encaissement au monnayeur reste bloqué."));
    // Once booked, resuming starts the payout.
    kit::await(machine.markImported(kit::await(machine.unresolved("till")).first().aliasId));
    // Scripted only now, as the queue was empty until here: a payout started too early would have
    // thrown instead of waiting for this answer.
    gateway->starts.push_back(reply(CashOperationState::completed, QStringLiteral("op-4"), 0, -500));
    kit::click(button("Reprendre le suivi"));
    ASSERT_TRUE(shows("Terminé\nRendu au client : 5,00\u00A0€\nLa machine n’a pas pu tout rendre : il manque 3,00\u00A0€."));
    kit::click(button("Continuer"));
    const std::optional<CashTransaction> paid = kit::await(std::move(paying));
    ASSERT_TRUE(paid);
    // 800 was asked and 500 came out, so 300 is missing. A short payout still counts as completed,
    // and the caller has to read the shortfall.
    EXPECT_EQ(paid->shortfallMinor(), 300);
}

TEST_F(CashMachineSheetTest, aRefusedStartCanOnlyBeClosed)
{
    // The failure has no text of its own, so the dialog must supply the sentence expected below.
    gateway->starts.push_back(CashMachineException(QString(), -2, false));
    QCoro::Task<std::optional<CashMachineOutcome>> paying = pay(1250);
    ASSERT_TRUE(shows("Le monnayeur a refusé l’opération."));
    // A refused start leaves no operation to cancel, so closing is the only way out.
    EXPECT_EQ(kit::byText(&host, "Annuler l’opération"), nullptr);
    kit::click(button("Fermer"));
    EXPECT_EQ(kit::await(std::move(paying)), std::nullopt);

    // Refused before any operation exists: the seller can still leave.
    QCoro::Task<std::optional<CashTransaction>> invalid =
        openCashMachineOperationSheet(&host, CashOperationKind::payout, machine, "t-1", "Zoé", "ret-1", "till", 0);
    // An amount of 0 is turned down before the gateway is asked; had it been asked, its empty
    // queue would have given another message.
    ASSERT_TRUE(shows("Montant invalide pour le monnayeur."));
    kit::click(button("Fermer"));
    EXPECT_EQ(kit::await(std::move(invalid)), std::nullopt);
}

TEST_F(CashMachineSheetTest, pollsNeverOverlapAndALoadIsFinishedByTheSeller)
{
    // A load has no target amount, so the machine cannot tell when it is over and the seller ends
    // it.
    gateway->starts.push_back(reply(CashOperationState::waiting, QStringLiteral("op-5")));
    for (int i = 0; i < 4; ++i)
        gateway->statuses.push_back(reply(CashOperationState::processing, QStringLiteral("op-5"), 1000 * (i + 1)));
    gateway->finishes.push_back(reply(CashOperationState::processing, QStringLiteral("op-5"), 4000));
    gateway->statuses.push_back(reply(CashOperationState::completed, QStringLiteral("op-5"), 4000));
    // The fourth poll outlasts the poll interval: still in flight when the seller touches "Terminer".
    gateway->holdStatusesAfter(3);
    QCoro::Task<std::optional<CashTransaction>> loading =
        openCashMachineOperationSheet(&host, CashOperationKind::load, machine, "t-1", "Zoé", "l-9", "till");
    ASSERT_TRUE(shows("Chargement du monnayeur"));
    // Three polls have answered, at 1000, 2000 and 3000, so 30,00 € is on screen while the fourth
    // is held.
    ASSERT_TRUE(shows("Chargement en cours\nChargé : 30,00\u00A0€"));
    ASSERT_TRUE(kit::waitUntil([&] { return gateway->statusesInFlight == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return button("Terminer") && button("Terminer")->isEnabled(); }));
    kit::click(button("Terminer"));
    // The touch is accepted at once and the button goes dead, although the finish request has to
    // wait for the poll in flight.
    ASSERT_TRUE(kit::waitUntil([&] { return button("Terminer") && !button("Terminer")->isEnabled(); }));
    gateway->releaseStatuses();
    ASSERT_TRUE(shows("Terminé\nChargé : 40,00\u00A0€"));
    EXPECT_NE(kit::byText(&host, "40,00\u00A0€"), nullptr);
    // The refresh after the finish could overlap the held poll if the dialog did not wait; a mark
    // of 1 shows that it did.
    EXPECT_EQ(gateway->mostStatusesInFlight, 1);
    kit::click(button("Continuer"));
    // The result is what was loaded in total, including the 1000 that only the held poll reported.
    EXPECT_EQ(kit::await(std::move(loading))->movedMinor(), 4000);
}

TEST_F(CashMachineSheetTest, aCancelTouchedDuringAPollWaitsForItsAnswer)
{
    gateway->starts.push_back(reply(CashOperationState::waiting, QStringLiteral("op-6")));
    for (int i = 0; i < 4; ++i)
        gateway->statuses.push_back(reply(CashOperationState::processing, QStringLiteral("op-6"), 100 * (i + 1)));
    // The cancel request is answered with processing, so cancelling is not over yet: only the next
    // status says cancelled, with the 400 given back.
    gateway->cancels.push_back(reply(CashOperationState::processing, QStringLiteral("op-6"), 400));
    gateway->statuses.push_back(reply(CashOperationState::cancelled, QStringLiteral("op-6"), 400, -400));
    gateway->holdStatusesAfter(3);
    QCoro::Task<std::optional<CashMachineOutcome>> paying = pay(1255);
    ASSERT_TRUE(kit::waitUntil([&] { return gateway->statusesInFlight == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return button("Annuler l’opération") && button("Annuler l’opération")->isEnabled(); }));
    kit::click(button("Annuler l’opération"));
    ASSERT_TRUE(kit::waitUntil([&] { return button("Annuler l’opération") && !button("Annuler l’opération")->isEnabled(); }));
    // The button is already disabled, yet the machine has not been asked: the request is queued
    // behind the poll.
    EXPECT_TRUE(gateway->calls.filter("cancel").isEmpty());
    gateway->releaseStatuses();
    ASSERT_TRUE(shows("Annulé"));
    EXPECT_EQ(gateway->mostStatusesInFlight, 1);
    // The held poll answered first, then the cancel and its own refresh.
    QStringList asked;
    for (const QString& call : gateway->calls)
        if (call.startsWith("status") || call.startsWith("cancel"))
            asked.append(call);
    // Only the last three are compared, because the earlier polls are plain follow-up.
    EXPECT_EQ(asked.mid(asked.size() - 3), (QStringList{"status op-6", "cancel op-6", "status op-6"}));
    kit::click(button("Fermer"));
    // A cancelled sale gives no outcome, so the caller cannot take it for a payment.
    EXPECT_EQ(kit::await(std::move(paying)), std::nullopt);
}

// A second touch of "Terminer" or "Annuler l’opération" while the first waits
// for a poll, on the button drawn again meanwhile, asks the machine nothing
// more.
TEST_F(CashMachineSheetTest, ASecondTouchWhileAStepWaitsAsksTheMachineNothingMore)
{
    struct Row {
        const char* touched;
        const char* asked;
        Answer answer;
        Answer last;
        const char* leave; // the button that leaves once the step has ended
    };
    // In both rows the step itself answers processing, and the poll after it brings the final
    // state.
    const Row rows[] = {
        {"Terminer", "finish", reply(CashOperationState::processing, QStringLiteral("op-7"), 300),
         reply(CashOperationState::completed, QStringLiteral("op-7"), 300), "Continuer"},
        {"Annuler l’opération", "cancel", reply(CashOperationState::processing, QStringLiteral("op-7"), 300),
         reply(CashOperationState::cancelled, QStringLiteral("op-7"), 300, -300), "Fermer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.touched);
        // A till of its own: the first row's load, left unrecorded, would block the next.
        QTemporaryDir rowFolder;
        AppDatabase rowDatabase{rowFolder.path()};
        // This gateway and the machine below hide the fixture's members of the same name inside
        // the loop.
        auto* gateway = new ScriptedGateway;
        LocalCashMachine machine{std::unique_ptr<CashMachineGateway>(gateway), rowDatabase};
        gateway->starts.push_back(reply(CashOperationState::waiting, QStringLiteral("op-7")));
        for (int i = 0; i < 2; ++i)
            gateway->statuses.push_back(reply(CashOperationState::processing, QStringLiteral("op-7"), 100 * (i + 1)));
        (QString::fromUtf8(row.asked) == u"finish" ? gateway->finishes : gateway->cancels).push_back(row.answer);
        gateway->statuses.push_back(row.last);
        // The first poll shows 100 and the second is held, which gives the step something to wait
        // for.
        gateway->holdStatusesAfter(1);
        QCoro::Task<std::optional<CashTransaction>> loading =
            openCashMachineOperationSheet(&host, CashOperationKind::load, machine, "t-1", "Zoé", "l-7", "till");
        ASSERT_TRUE(kit::waitUntil([&] { return gateway->statusesInFlight == 1; }));
        ASSERT_TRUE(kit::waitUntil([&] { return button(row.touched) && button(row.touched)->isEnabled(); }));
        kit::click(button(row.touched));
        // Lets the redraw caused by the first touch take place, so the second touch lands on the
        // button now on screen.
        kit::deliverPosted();
        ASSERT_NE(button(row.touched), nullptr);
        EXPECT_FALSE(button(row.touched)->isEnabled());
        kit::click(button(row.touched));
        gateway->releaseStatuses();
        ASSERT_TRUE(kit::waitUntil([&] { return button(row.leave) && button(row.leave)->isEnabled(); }));
        // Two touches, one request. A second one would also have found its queue empty and thrown.
        EXPECT_EQ(gateway->calls.filter(QString::fromUtf8(row.asked)).size(), 1);
        kit::click(button(row.leave));
        // The dialog has to be finished before this row's machine and database are destroyed at
        // the end of the loop.
        kit::await(std::move(loading));
    }
}

// While the customer inserts cash no way out leaves the dialog; once the
// machine took it all, Escape leaves it and the payment is handed back as
// "Continuer" hands it.
TEST_F(CashMachineSheetTest, EscapeOnTheRouteWhileTheCustomerInsertsCashLeavesItOpenAndOnceCompletedHandsThePaymentBack)
{
    gateway->starts.push_back(reply(CashOperationState::waiting));
    gateway->statuses = {reply(CashOperationState::processing, QStringLiteral("op-1"), 300),
                         reply(CashOperationState::completed, QStringLiteral("op-1"), 1250)};
    gateway->holdStatusesAfter(1);
    QCoro::Task<std::optional<CashMachineOutcome>> paying = pay(1250);
    ASSERT_TRUE(shows("Introduction des espèces\nReste à introduire : 9,50\u00A0€"));
    auto* dialog = kit::byKey<QWidget>(&host, "cash-operation-dialog");
    FocusRoute* route = FocusRoute::of(dialog);
    ASSERT_NE(route, nullptr);
    // The key event is sent to the route itself, so the focus is put there first.
    route->setFocus();
    QTest::keyClick(route, Qt::Key_Escape);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    // Three ways out are tried: Escape, a press near the route's corner and closing the window.
    // Leaving now would lose track of cash already inserted.
    EXPECT_FALSE(TiskrelLeaveGuard::mayCloseWindow(host.window(), {}));
    // A close may only have been posted, so pending events are delivered before the route is
    // checked.
    kit::deliverPosted();
    EXPECT_FALSE(route->isClosed());
    gateway->releaseStatuses();
    ASSERT_TRUE(shows("Terminé"));
    // The guard follows the state of the operation: with the machine done, the same window may
    // close.
    EXPECT_TRUE(TiskrelLeaveGuard::mayCloseWindow(host.window(), {}));
    route->setFocus();
    QTest::keyClick(route, Qt::Key_Escape);
    // Escape must not count as giving up here. The customer has paid, so null would lose the 1250.
    EXPECT_EQ(kit::await(std::move(paying)), (CashMachineOutcome{"op-1", 1250}));
}
