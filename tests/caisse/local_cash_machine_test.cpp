/*
 * Drives LocalCashMachine against a scripted gateway and a database file, checking that each step
 * of a cash operation is stored around the request it belongs to. A start is saved, sent and
 * acknowledged; refreshes bring in the machine's state; a completed operation must then be booked
 * here and reported to the machine. Until it is booked it blocks further starts in its scope.
 * Tests queue the gateway's answers first, call the machine, then compare the returned operation,
 * the stored row and the gateway's list of calls.
 */
#include "caisse/services/storage/app_database.h"
#include "caisse/features/cash_machine/local_cash_machine.h"
#include "caisse_storage_kit.h"
#include "cash_machine_kit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cash_kit;
using caisse_kit::failureOf;
using caisse_kit::sqliteTool;

namespace {

// The placeholder takes the blocking operation's amount and state: a completed sale of 1250 cents
// gives "12,50 €, Terminé", with a no-break space before the euro sign.
const QString kBusy = QStringLiteral("Une opération précédente du monnayeur n’est pas terminée (%1). "
                                     "Traite-la dans l’écran de paiement avant d’en démarrer une autre.");

// Member order matters: the machine is built on the database and the database on the folder, and
// destruction runs the other way round. Every test starts with an empty folder, so row counts
// begin at zero.
class LocalCashMachineTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    std::unique_ptr<AppDatabase> database = std::make_unique<AppDatabase>(folder.path());
    // A plain pointer kept for scripting; the machine below owns the object and deletes it, so
    // this pointer is dead once the machine is reset.
    ScriptedGateway* gateway = new ScriptedGateway;
    std::unique_ptr<LocalCashMachine> machine = std::make_unique<LocalCashMachine>(std::unique_ptr<CashMachineGateway>(gateway), *database);

    QString file() const { return database->filePath(); }
    // Reads the stored row by the file's path instead of asking the machine, so it shows what was
    // really saved. The result joins the state and the two booking flags, as in "completed|1|0":
    // booked here, not yet reported to the machine.
    QString row(const QString& alias) const
    {
        return sqliteTool(file(), QStringLiteral("SELECT state, imported, machine_imported FROM cash_operations WHERE alias_id = '%1';").arg(alias));
    }
    int rows() const { return sqliteTool(file(), QStringLiteral("SELECT count(*) FROM cash_operations;")).toInt(); }
    // Starts a sale in the scope "till" for the point of sale "t-1". Tests that start several
    // sales pass another uuid, because importSale finds its operation by that uuid.
    CashTransaction sale(qint64 amount = 1250, const QString& uuid = QStringLiteral("sale-1"))
    {
        return kit::await(machine->startSale(amount, QStringLiteral("t-1"), QStringLiteral("Zoé"), QStringLiteral("q-1"), uuid, QStringLiteral("till")));
    }
};

} // namespace

TEST_F(LocalCashMachineTest, aSaleIsSavedBeforeEachRequestAndAfterEachAnswer)
{
    QString atStart;
    // The hook runs while the start request is being made, so the state it reads was saved before
    // the machine could answer.
    gateway->onStart = [this, &atStart] { atStart = sqliteTool(file(), QStringLiteral("SELECT state FROM cash_operations;")); };
    gateway->starts.push_back(reply(CashOperationState::waiting));
    gateway->statuses = {reply(CashOperationState::processing, QStringLiteral("op-1"), 500),
                         reply(CashOperationState::completed, std::nullopt, 2000, -750)};
    CashTransaction operation = sale();
    EXPECT_EQ(atStart, "starting");
    EXPECT_EQ(operation.state, CashOperationState::waiting);
    EXPECT_EQ(operation.operationId, QStringLiteral("op-1"));
    EXPECT_TRUE(operation.acknowledged);
    EXPECT_EQ(operation.posId, QStringLiteral("t-1"));
    EXPECT_EQ(row(operation.aliasId), "waiting|0|0");
    operation = kit::await(machine->refresh(operation));
    EXPECT_EQ(row(operation.aliasId), "processing|0|0");
    operation = kit::await(machine->refresh(operation));
    EXPECT_EQ(operation.state, CashOperationState::completed);
    EXPECT_EQ(operation.operationId, QStringLiteral("op-1")); // kept when an answer has none
    EXPECT_EQ(operation.changeMinor(), 750);
    EXPECT_EQ(row(operation.aliasId), "completed|0|0");
    // One acknowledgement follows the start, and each refresh costs one status request; nothing is
    // started or acknowledged again.
    EXPECT_EQ(gateway->calls, (QStringList{"start 36 1250 t-1", "acknowledge op-1", "status op-1", "status op-1"}));

    // Completed and not booked: it blocks the till.
    EXPECT_EQ(failureOf(machine->startSale(100, "t-1", "Zoé", "q-2", "sale-2", "till")), kBusy.arg(QStringLiteral("12,50\u00a0€, Terminé")));
    // The refused start left no row behind: the check for a blocking operation comes before the
    // insert.
    EXPECT_EQ(rows(), 1);
    // Booking sets both flags here because the gateway accepts the report; only then does the
    // scope become free.
    kit::await(machine->importSale(QStringLiteral("sale-1")));
    EXPECT_EQ(row(operation.aliasId), "completed|1|1");
    EXPECT_TRUE(kit::await(machine->unresolved(QStringLiteral("till"))).isEmpty());
    // Finishing an operation that is already completed and booked returns it without another
    // request: the last call is still the import report.
    EXPECT_EQ(kit::await(machine->finish(kit::await(machine->operationsFor("sale-1")).first())).state, CashOperationState::completed);
    EXPECT_EQ(gateway->calls.last(), "imported op-1");
}

TEST_F(LocalCashMachineTest, refusesStartsThatCannotRun)
{
    gateway->starts.push_back(reply(CashOperationState::waiting));
    // A sale of 0 and a payout of -5 are refused, and so are a load of 100 and a withdrawal of 1,
    // since for those two the amount must be 0.
    const QList<std::tuple<qint64, CashOperationKind>> invalid{
        {0, CashOperationKind::sale}, {-5, CashOperationKind::payout}, {100, CashOperationKind::load}, {1, CashOperationKind::withdrawal}};
    for (const auto& [amount, kind] : invalid)
        EXPECT_EQ(failureOf(machine->startOperation(amount, kind, "t-1", "Zoé", "ref", "till")), "Montant invalide pour le monnayeur.");
    // The amounts are checked before anything is written, so four refusals leave no row.
    EXPECT_EQ(rows(), 0);
    const CashTransaction load = kit::await(machine->startOperation(0, CashOperationKind::load, "t-1", "Zoé", "ref", "till"));
    EXPECT_EQ(load.quoteUuid, "");
    // The busy text words the state as for a sale, even though the blocking operation is a load.
    EXPECT_EQ(failureOf(machine->startSale(100, "t-1", "Zoé", "q", "s", "till")), kBusy.arg(QStringLiteral("0,00\u00a0€, En attente d’espèces")));
    EXPECT_EQ(gateway->calls.filter("start").size(), 1);
    // Another till's scope is not blocked.
    gateway->starts.push_back(reply(CashOperationState::waiting, QStringLiteral("op-2")));
    EXPECT_EQ(kit::await(machine->startSale(100, "t-2", "Zoé", "q", "s", "other")).state, CashOperationState::waiting);
}

TEST_F(LocalCashMachineTest, aLostStartIsFoundAgainByItsAlias)
{
    // The last argument is what separates this from a refusal: with true the request may have
    // reached the machine, so the operation stays "starting"; with false, in the next test, it
    // ends as failed.
    gateway->starts.push_back(CashMachineException(QStringLiteral("Le monnayeur ne répond pas."), std::nullopt, true));
    // The lost answer does not make the start throw. The caller gets the operation back with the
    // message in it and can refresh it later.
    CashTransaction operation = sale();
    EXPECT_EQ(operation.state, CashOperationState::starting);
    EXPECT_EQ(operation.errorMessage, QStringLiteral("Le monnayeur ne répond pas."));
    EXPECT_EQ(row(operation.aliasId), "starting|0|0");
    // Neither finished nor cancelled without an operation id.
    EXPECT_EQ(failureOf(machine->finish(operation)), "Le démarrage sur le monnayeur n’est pas confirmé : vérifie la machine.");
    EXPECT_EQ(failureOf(machine->cancel(operation)),
              "Le démarrage sur le monnayeur n’est pas confirmé. Vérifie l’état de la machine avant d’annuler — l’opération n’est jamais annulée à sa place.");

    // A pending operation under another alias must not be adopted, even though it belongs to the
    // same point of sale.
    CashMachineReply other = reply(CashOperationState::waiting, QStringLiteral("op-9"));
    other.aliasId = QStringLiteral("someone-else");
    gateway->pendings.push_back(QList<CashMachineReply>{other});
    // Without an operation id there is nothing to ask a status for, so refresh searches the
    // machine's pending operations. None has this alias, and the state becomes unknown, which
    // still blocks the scope.
    operation = kit::await(machine->refresh(operation));
    EXPECT_EQ(operation.state, CashOperationState::unknown);
    EXPECT_FALSE(operation.operationId);
    EXPECT_EQ(failureOf(machine->startSale(100, "t-1", "Zoé", "q", "s", "till")), kBusy.arg(QStringLiteral("12,50\u00a0€, État à vérifier")));

    CashMachineReply mine = reply(CashOperationState::processing, QStringLiteral("op-7"), 300);
    mine.aliasId = operation.aliasId;
    // With both entries listed, the alias picks op-7 over op-9; the operation takes that id and is
    // acknowledged as after a normal start.
    gateway->pendings.push_back(QList<CashMachineReply>{other, mine});
    operation = kit::await(machine->refresh(operation));
    EXPECT_EQ(operation.state, CashOperationState::processing);
    EXPECT_EQ(operation.operationId, QStringLiteral("op-7"));
    EXPECT_TRUE(operation.acknowledged);
    EXPECT_EQ(gateway->calls.filter("start").size(), 1); // never sent twice
    EXPECT_EQ(gateway->calls.filter("pending t-1").size(), 2);
}

TEST_F(LocalCashMachineTest, endsWhatMovedNoMoneyAndBooksIt)
{
    // Refused by the machine: failed, returned normally, not blocking.
    gateway->starts.push_back(CashMachineException(QStringLiteral("Le monnayeur est occupé."), -2, false));
    const CashTransaction refused = sale();
    EXPECT_EQ(refused.state, CashOperationState::failed);
    EXPECT_EQ(refused.errorCode, -2);
    EXPECT_TRUE(kit::await(machine->unresolved("till")).isEmpty());

    // A sale that took in less than asked ends cancelled and booked at once.
    gateway->starts.push_back(reply(CashOperationState::completed, QStringLiteral("op-2"), 1000));
    // 1000 of the 1250 asked came in, so the machine's "completed" is turned into "cancelled", and
    // both booking flags are set without a call to importSale.
    const CashTransaction short1 = sale(1250, QStringLiteral("sale-2"));
    EXPECT_EQ(short1.state, CashOperationState::cancelled);
    EXPECT_TRUE(short1.imported);
    EXPECT_TRUE(short1.machineImported);
    EXPECT_EQ(row(short1.aliasId), "cancelled|1|1");

    // A payout that paid out part stays completed; one that paid nothing is cancelled.
    gateway->starts = {reply(CashOperationState::completed, QStringLiteral("op-3"), 0, -400)};
    // 400 of 1000 were paid out, which leaves a shortfall of 600. Money did move, so the operation
    // stays completed and has to be booked.
    const CashTransaction partial = kit::await(machine->startOperation(1000, CashOperationKind::payout, "t-1", "Zoé", "ret-1", "till"));
    EXPECT_EQ(partial.state, CashOperationState::completed);
    EXPECT_EQ(partial.shortfallMinor(), 600);
    // Booked by alias, so that this payout no longer blocks the withdrawal started next in the
    // same scope.
    kit::await(machine->markImported(partial.aliasId));
    gateway->starts = {reply(CashOperationState::completed, QStringLiteral("op-4"), 0, 0)};
    EXPECT_EQ(kit::await(machine->startOperation(0, CashOperationKind::withdrawal, "t-1", "Zoé", "w-1", "till")).state, CashOperationState::cancelled);
}

TEST_F(LocalCashMachineTest, cancelsOnlyWhatTheMachineConfirmed)
{
    gateway->starts.push_back(reply(CashOperationState::waiting));
    CashTransaction operation = sale();
    QString beforeCancel;
    // The machine answers the cancel request with "processing", so the same call to cancel goes on
    // to ask for the status and gets the final answer there.
    gateway->cancels.push_back(reply(CashOperationState::processing));
    gateway->statuses.push_back(reply(CashOperationState::completed, QStringLiteral("op-1"), 1250));
    operation = kit::await(machine->cancel(operation));
    // A completed answer after a cancel request ends cancelled.
    EXPECT_EQ(operation.state, CashOperationState::cancelled);
    EXPECT_EQ(row(operation.aliasId), "cancelled|1|1");
    // From here on the operation has ended: cancel, finish and refresh must return it unchanged
    // and send nothing.
    const QStringList before = gateway->calls;
    EXPECT_EQ(kit::await(machine->cancel(operation)), operation);
    EXPECT_EQ(kit::await(machine->finish(operation)), operation);
    EXPECT_EQ(kit::await(machine->refresh(operation)), operation);
    EXPECT_EQ(gateway->calls, before);

    // The cancel request is saved before it is sent; its failure leaves it there.
    gateway->starts.push_back(reply(CashOperationState::waiting, QStringLiteral("op-5")));
    CashTransaction second = sale(500, QStringLiteral("sale-5"));
    gateway->cancels.push_back(CashMachineException(QStringLiteral("Le monnayeur ne répond pas."), std::nullopt, true));
    // Unlike a lost start, a lost cancel request reaches the caller as an error, while the row
    // keeps "cancelRequested" so the wish to cancel is not forgotten.
    EXPECT_EQ(failureOf(machine->cancel(second)), "Le monnayeur ne répond pas.");
    EXPECT_EQ(row(second.aliasId), "cancelRequested|0|0");
}

TEST_F(LocalCashMachineTest, booksWhileTheMachineIsAwayAndTellsItLater)
{
    gateway->starts.push_back(reply(CashOperationState::completed, QStringLiteral("op-1"), 1250));
    const CashTransaction done = sale();
    kit::await(machine->markImported(QStringLiteral("no-such-alias")));
    gateway->importFailure = CashMachineException(QStringLiteral("Le monnayeur ne répond pas."), std::nullopt, true);
    // The booking succeeds although the report to the machine fails: the first flag is set and the
    // second stays 0 as a reminder to report later.
    kit::await(machine->importSale(QStringLiteral("sale-1")));
    EXPECT_EQ(row(done.aliasId), "completed|1|0");
    // A retry that fails again changes nothing and raises no error, so it can be repeated at will.
    kit::await(machine->reconcileImports(QStringLiteral("till")));
    EXPECT_EQ(row(done.aliasId), "completed|1|0");

    gateway->importFailure.reset();
    gateway->starts.push_back(reply(CashOperationState::waiting, QStringLiteral("op-2")));
    // Starting the next sale first reports what is still owed: the import of op-1 goes out before
    // the new start, as the last three calls show.
    sale(100, QStringLiteral("sale-2"));
    EXPECT_EQ(row(done.aliasId), "completed|1|1");
    EXPECT_EQ(gateway->calls.mid(gateway->calls.size() - 3), (QStringList{"imported op-1", "start 36 100 t-1", "acknowledge op-2"}));

    gateway->levelsAnswer = CashMachineLevels{600, 2500};
    EXPECT_EQ(kit::await(machine->levels()), (CashMachineLevels{600, 2500}));
    kit::await(machine->probe());
}

TEST_F(LocalCashMachineTest, anOperationInProgressSurvivesARestart)
{
    gateway->starts.push_back(reply(CashOperationState::waiting));
    const CashTransaction before = sale();
    // The machine goes before the database it was built on, and it takes the old gateway with it;
    // hence the new gateway below, which knows nothing of the earlier sale.
    machine.reset();
    database.reset();
    database = std::make_unique<AppDatabase>(folder.path());
    gateway = new ScriptedGateway;
    machine = std::make_unique<LocalCashMachine>(std::unique_ptr<CashMachineGateway>(gateway), *database);
    EXPECT_EQ(failureOf(machine->startSale(100, "t-1", "Zoé", "q", "s", "till")), kBusy.arg(QStringLiteral("12,50\u00a0€, En attente d’espèces")));
    // The operation comes from the file alone, and it carries enough, its operation id included,
    // for refresh to carry on with a status request.
    const QList<CashTransaction> blocking = kit::await(machine->unresolved(QStringLiteral("till")));
    ASSERT_EQ(blocking.size(), 1);
    gateway->statuses.push_back(reply(CashOperationState::completed, QStringLiteral("op-1"), 1250));
    EXPECT_EQ(kit::await(machine->refresh(blocking.first())).state, CashOperationState::completed);
    EXPECT_EQ(row(before.aliasId), "completed|0|0");
}

TEST(CashMachineTexts, writeAmountsAndStates)
{
    // The kit's amounts: a no-break space before "€", thousands grouped.
    const QList<std::pair<qint64, QString>> amounts{{1234, "12,34\u00a0€"}, {5, "0,05\u00a0€"}, {0, "0,00\u00a0€"},
                                                    {123456, "1\u202f234,56\u00a0€"}, {-5, "-0,05\u00a0€"}};
    // 123456 shows the narrow no-break space between thousands, and -5 shows that the sign
    // survives when the whole part is zero.
    for (const auto& [cents, text] : amounts)
        EXPECT_EQ(describeMinor(cents), text);
    using S = CashOperationState;
    using K = CashOperationKind;
    // Only waiting and processing are worded by kind: a sale waits for cash from the customer, the
    // other kinds wait for the machine, and payout and withdrawal share one text while paying out.
    const QList<std::tuple<K, S, QString>> labels{
        {K::sale, S::created, "Démarrage…"}, {K::sale, S::starting, "Démarrage…"}, {K::sale, S::waiting, "En attente d’espèces"},
        {K::sale, S::processing, "Introduction des espèces"}, {K::sale, S::dispensingChange, "Distribution de la monnaie"},
        {K::sale, S::completed, "Terminé"}, {K::sale, S::cancelRequested, "Annulation…"}, {K::sale, S::cancelled, "Annulé"},
        {K::sale, S::failed, "Échec"}, {K::sale, S::unknown, "État à vérifier"},
        {K::payout, S::processing, "Distribution des espèces"}, {K::withdrawal, S::processing, "Distribution des espèces"},
        {K::load, S::processing, "Chargement en cours"}, {K::payout, S::waiting, "En attente de la machine"},
        {K::withdrawal, S::waiting, "En attente de la machine"}, {K::load, S::waiting, "En attente de la machine"},
        {K::load, S::completed, "Terminé"}};
    for (const auto& [kind, state, label] : labels)
        EXPECT_EQ(cashOperationStateLabel(kind, state), label);
}
