/*
 * Exercises the stored record of a cash operation and the local tables that hold operations and
 * receipts to print. The first test covers the record alone: lenient and strict reading, the exact
 * written form, the derived amounts and copyWith. The other two save rows in a database in a
 * temporary folder and follow them as their state changes, checking which list each row appears
 * in. Both drive the test clock by hand, since the lists are expected in order of time, and set it
 * back to the real one before they end.
 */
#include "caisse/services/storage/app_database.h"
#include "caisse/services/storage/cash_transaction.h"
#include "caisse_storage_kit.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace caisse_kit;
using namespace std::chrono_literals;

namespace {

// The sale id is derived from the alias ("completed" gives "sale-completed"), and both times come
// from a single reading of the clock, so a new record has equal creation and update times.
CashTransaction operation(const QString& alias, CashOperationState state, bool imported = false, bool machineImported = false)
{
    CashTransaction transaction;
    transaction.aliasId = alias;
    transaction.scope = QStringLiteral("till");
    transaction.saleUuid = QStringLiteral("sale-") + alias;
    transaction.state = state;
    transaction.imported = imported;
    transaction.machineImported = machineImported;
    transaction.createdAt = MicroDateTime::now();
    transaction.updatedAt = transaction.createdAt;
    return transaction;
}

// Keeps the order of the list, so comparisons against it check the sorting as well as the content.
QStringList aliasesOf(const QList<CashTransaction>& transactions)
{
    QStringList aliases;
    for (const CashTransaction& transaction : transactions)
        aliases.append(transaction.aliasId);
    return aliases;
}

} // namespace

TEST(CaisseCashTransaction, ReadsWritesAndDerives)
{
    // An empty object is readable: each missing field takes its default. The state becomes unknown
    // rather than created, and the dates become the epoch.
    const CashTransaction empty = CashTransaction::fromJson(Json::object());
    EXPECT_EQ(empty.aliasId, "");
    EXPECT_EQ(empty.kind, CashOperationKind::sale);
    EXPECT_EQ(empty.state, CashOperationState::unknown);
    EXPECT_EQ(empty.amountMinor, 0);
    EXPECT_FALSE(empty.imported || empty.machineImported || empty.acknowledged || empty.changeUnavailable);
    EXPECT_EQ(empty.posId, std::nullopt);
    EXPECT_EQ(empty.errorCode, std::nullopt);
    EXPECT_EQ(empty.createdAt, MicroDateTime::epoch());
    EXPECT_EQ(empty.createdAt.local.toMSecsSinceEpoch(), 0);

    // Values of the right JSON type but without meaning are tolerated: an unknown kind reads as
    // sale, an unknown state as unknown, 1250.9 loses its fraction and becomes 1250, and an
    // unreadable date becomes the epoch.
    const CashTransaction odd = CashTransaction::fromJson(
        Json::parse(R"({"kind":"gift","state":"exploded","amount_minor":1250.9,"created_at":"not a date"})"));
    EXPECT_EQ(odd.kind, CashOperationKind::sale);
    EXPECT_EQ(odd.state, CashOperationState::unknown);
    EXPECT_EQ(odd.amountMinor, 1250);
    EXPECT_EQ(odd.createdAt, MicroDateTime::epoch());
    // A wrong JSON type is refused instead: a number for text, text for a flag or an amount, a
    // number for a date.
    for (const char* text : {R"({"alias_id":5})", R"({"imported":"true"})", R"({"amount_minor":"5"})", R"({"created_at":17})"})
        EXPECT_THROW(CashTransaction::fromJson(Json::parse(text)), FormatException) << text;

    // Some optional fields, such as operationId, stay unset on purpose, to show how they are
    // written.
    CashTransaction full;
    full.aliasId = "a-1";
    full.kind = CashOperationKind::payout;
    full.posId = "pos-7";
    full.scope = "[\"acme\",\"s\",\"t\"]";
    full.saleUuid = "ret-1";
    full.posUser = "Marie";
    full.amountMinor = 5000;
    full.state = CashOperationState::dispensingChange;
    // Money paid out is kept as a negative total; the derived amounts further down turn it round.
    full.totalOutMinor = -3000;
    full.errorCode = 12;
    full.errorMessage = "Monnaie insuffisante";
    full.changeUnavailable = true;
    // A moment is a QDateTime in milliseconds plus the microseconds below them: 123 and 456 are
    // written as .123456. The next one has no microseconds and keeps three digits, .005.
    full.createdAt = {QDateTime(QDate(2024, 5, 2), QTime(12, 0, 0, 123)), 456};
    full.updatedAt = {QDateTime(QDate(2024, 5, 2), QTime(12, 0, 1, 5)), 0};
    const Json written = full.toJson();
    std::vector<std::string> keys;
    // Collects the keys in the order written; the check fails if a field is renamed, moved, added
    // or left out.
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"alias_id", "kind", "pos_id", "scope", "sale_uuid", "quote_uuid", "pos_user",
                                              "amount_minor", "operation_id", "state", "machine_state", "total_in_minor",
                                              "total_out_minor", "error_code", "error_message", "change_unavailable",
                                              "acknowledged", "imported", "machine_imported", "created_at", "updated_at"}));
    // An unset optional field is written as null, not omitted.
    EXPECT_TRUE(written["operation_id"].is_null());
    EXPECT_EQ(written["state"], "dispensingChange");
    EXPECT_EQ(written["created_at"], "2024-05-02T12:00:00.123456");
    EXPECT_EQ(written["updated_at"], "2024-05-02T12:00:01.005");
    // Reading back must lose nothing, including the microseconds and the unset fields.
    EXPECT_EQ(CashTransaction::fromJson(written), full);

    // Python reads both forms of the dates as the same moments.
    QProcess python;
    python.start("python3", {"-c", "import sys, datetime\n"
                                   "for t in sys.argv[1:]: print(datetime.datetime.fromisoformat(t).isoformat(timespec='microseconds'))",
                             QString::fromStdString(written["created_at"].get<std::string>()),
                             QString::fromStdString(written["updated_at"].get<std::string>())});
    // Needs python3 on the path: if it cannot be started, waitForFinished returns false and the
    // test stops here. The limit of 30 seconds keeps a stuck process from blocking the run.
    ASSERT_TRUE(python.waitForFinished(30'000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), "2024-05-02T12:00:00.123456\n2024-05-02T12:00:01.005000");

    // A date with a zone is the same moment in local time.
    EXPECT_EQ(MicroDateTime::parse("1970-01-01T00:00:01.5Z")->local.toMSecsSinceEpoch(), 1500);
    // Two o'clock at an offset of two hours is midnight UTC, hence 0. Comparing milliseconds since
    // the epoch keeps the result independent of the zone of the computer running the test.
    EXPECT_EQ(MicroDateTime::parse("1970-01-01T02:00:00+02:00")->local.toMSecsSinceEpoch(), 0);

    // For a payout, what moved is what went out: -3000 gives 3000, which leaves 5000 - 3000 = 2000
    // short. A payout has no change.
    EXPECT_EQ(full.movedMinor(), 3000);
    EXPECT_EQ(full.shortfallMinor(), 2000);
    EXPECT_EQ(full.changeMinor(), 0);
    // The same figures as a sale read differently: what moved is the money put in (2000), and what
    // went out is change (3000). With nothing paid out the change is 0, and a sale reports no
    // shortfall even though 2000 is below its amount of 5000.
    CashTransaction sale = full;
    sale.kind = CashOperationKind::sale;
    sale.totalInMinor = 2000;
    EXPECT_EQ(sale.movedMinor(), 2000);
    EXPECT_EQ(sale.changeMinor(), 3000);
    sale.totalOutMinor = 0;
    EXPECT_EQ(sale.changeMinor(), 0);
    EXPECT_EQ(sale.shortfallMinor(), 0);
    EXPECT_EQ(cashOperationKindLabel(CashOperationKind::withdrawal), "Retrait");

    const MicroDateTime later{QDateTime(QDate(2024, 5, 3), QTime(9, 0)), 1};
    // The caller supplies the update time and names only the fields to change; the others, the
    // creation time among them, are carried over.
    const CashTransaction copied = full.copyWith(later, {.state = CashOperationState::failed, .imported = true});
    EXPECT_EQ(copied.updatedAt, later);
    EXPECT_EQ(copied.createdAt, full.createdAt);
    EXPECT_EQ(copied.state, CashOperationState::failed);
    EXPECT_TRUE(copied.imported);
    EXPECT_EQ(copied.errorCode, 12); // none cannot clear it
    EXPECT_EQ(copied.errorMessage, "Monnaie insuffisante");
}

TEST(CaisseCashRecords, TheLifecycleOfACashOperation)
{
    QTemporaryDir folder;
    AppDatabase database(folder.path());
    // One stored operation and the list that must show it.
    struct Case {
        const char* alias;
        CashOperationState state;
        bool imported;
        bool machineImported;
        const char* listedBy; // "unresolved", "machine" or "neither"
    };
    // The table spells out the rule. Operations that have not ended are unresolved, and so is a
    // completed one until it is imported. An imported one that has ended waits for the machine
    // until machineImported is set. Cancelled or failed operations that were not imported need
    // nothing more and appear in neither list.
    const std::vector<Case> cases{
        {"created", CashOperationState::created, false, false, "unresolved"},
        {"starting", CashOperationState::starting, false, false, "unresolved"},
        {"waiting", CashOperationState::waiting, false, false, "unresolved"},
        {"processing", CashOperationState::processing, false, false, "unresolved"},
        {"dispensing", CashOperationState::dispensingChange, false, false, "unresolved"},
        {"cancelRequested", CashOperationState::cancelRequested, false, false, "unresolved"},
        {"unknown", CashOperationState::unknown, false, false, "unresolved"},
        {"completed", CashOperationState::completed, false, false, "unresolved"},
        {"completedImported", CashOperationState::completed, true, false, "machine"},
        {"completedDone", CashOperationState::completed, true, true, "neither"},
        {"cancelled", CashOperationState::cancelled, false, false, "neither"},
        {"failed", CashOperationState::failed, false, false, "neither"},
        {"cancelledImported", CashOperationState::cancelled, true, false, "machine"},
        {"failedImported", CashOperationState::failed, true, false, "machine"},
    };
    // The clock stands still and moves one second after each save, so every record has its own
    // creation time and the lists must come back in the order of the table.
    Clock::setForTesting(QDateTime(QDate(2024, 5, 2), QTime(8, 0)));
    QStringList unresolved, machine;
    for (const Case& c : cases) {
        kit::await(database.saveCashTransaction(operation(c.alias, c.state, c.imported, c.machineImported)));
        Clock::advanceForTesting(1s);
        // Wrapped in a QString to compare the text; two char pointers would compare addresses.
        if (QString(c.listedBy) == "unresolved")
            unresolved.append(c.alias);
        else if (QString(c.listedBy) == "machine")
            machine.append(c.alias);
    }
    // Shares its sale with "completed" but belongs to another scope: it must stay out of the
    // till's lists and still be found by its sale.
    CashTransaction elsewhere = operation("elsewhere", CashOperationState::created);
    elsewhere.scope = "other";
    elsewhere.saleUuid = "sale-completed";
    kit::await(database.saveCashTransaction(elsewhere));
    Clock::setForTesting(std::nullopt);

    EXPECT_EQ(aliasesOf(kit::await(database.unresolvedCashTransactions("till"))), unresolved);
    EXPECT_EQ(aliasesOf(kit::await(database.cashTransactionsAwaitingMachineImport("till"))), machine);

    // A completed operation leaves the unresolved list once imported, then the machine list.
    std::optional<CashTransaction> completed = kit::await(database.cashTransactionByAlias("completed"));
    ASSERT_TRUE(completed.has_value());
    // Saving under an alias that exists replaces the row; the count at the end shows that none was
    // added.
    kit::await(database.saveCashTransaction(completed->copyWith(MicroDateTime::now(), {.imported = true})));
    EXPECT_FALSE(aliasesOf(kit::await(database.unresolvedCashTransactions("till"))).contains("completed"));
    EXPECT_TRUE(aliasesOf(kit::await(database.cashTransactionsAwaitingMachineImport("till"))).contains("completed"));
    // Read again before the next change, so that the copy carries the imported flag just stored; a
    // copy of the older object would write it back as false.
    completed = kit::await(database.cashTransactionByAlias("completed"));
    kit::await(database.saveCashTransaction(completed->copyWith(MicroDateTime::now(), {.machineImported = true})));
    EXPECT_FALSE(aliasesOf(kit::await(database.cashTransactionsAwaitingMachineImport("till"))).contains("completed"));
    EXPECT_TRUE(kit::await(database.cashTransactionByAlias("completed"))->machineImported);

    EXPECT_EQ(kit::await(database.cashTransactionByAlias("nobody")), std::nullopt);
    // The lookup by sale goes across scopes. Sorting the aliases keeps the check independent of
    // the order they come in.
    QStringList ofSale = aliasesOf(kit::await(database.cashTransactionsOfSale("sale-completed")));
    ofSale.sort();
    EXPECT_EQ(ofSale, (QStringList{"completed", "elsewhere"}));
    // Fourteen rows from the table and "elsewhere" make 15. The count comes from a separate tool
    // reading the file, not from the database object under test.
    EXPECT_EQ(sqliteTool(folder.filePath(AppDatabase::fileName()), "SELECT count(*) FROM cash_operations;"), "15");
}

TEST(CaisseCashRecords, TheLifecycleOfAReceipt)
{
    QTemporaryDir folder;
    AppDatabase database(folder.path());
    // Both tickets carry the same completion time, so the order of the queue can only come from
    // when they were queued. The total gives the first payload something extra to carry through
    // the database.
    const Ticket first = Ticket::fromJson(Json{{"sale_uuid", "s1"}, {"completed_at", "2026-03-05T14:07:09.120"}, {"total", 100}});
    const Ticket second = Ticket::fromJson(Json{{"sale_uuid", "s2"}, {"completed_at", "2026-03-05T14:07:09.120"}});
    Clock::setForTesting(QDateTime(QDate(2024, 5, 2), QTime(8, 0)));
    // On the test clock s1 is queued at 8:00:00, and s2 and s3 five seconds later, s3 in another
    // scope.
    kit::await(database.enqueuePrintJob("till", first));
    Clock::advanceForTesting(5s);
    kit::await(database.enqueuePrintJob("till", second));
    kit::await(database.enqueuePrintJob("other", Ticket::fromJson(Json{{"sale_uuid", "s3"}, {"completed_at", "2026-03-05T14:07:09.120"}})));

    EXPECT_EQ(kit::await(database.printJobState("s1")), PrintJobState::queued);
    EXPECT_EQ(kit::await(database.printJobState("nothing")), std::nullopt);
    // The first update sets the attempts to 2; the second gives no number and must leave them
    // alone. Updating a sale that was never queued passes without a failure.
    kit::await(database.updatePrintJob("s1", PrintJobState::failed, 2));
    kit::await(database.updatePrintJob("s1", PrintJobState::failed));
    kit::await(database.updatePrintJob("nothing", PrintJobState::printed));
    QList<PrintQueueData> pending = kit::await(database.pendingPrintJobs("till"));
    // A failed job is still pending, so it remains in the queue next to s2; s3 is left out because
    // of its scope.
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0].saleUuid, "s1");
    EXPECT_EQ(pending[0].state, PrintJobState::failed);
    EXPECT_EQ(pending[0].attempts, 2);
    // The payload is the ticket's JSON as text and must read back to an equal ticket.
    EXPECT_EQ(Ticket::fromJson(json::parse(pending[0].payload.toUtf8())).toJson(), first.toJson());

    kit::await(database.updatePrintJob("s1", PrintJobState::printed));
    EXPECT_EQ(kit::await(database.pendingPrintJobs("till")).size(), 1);

    // Queued again (a reprint): at the end of the queue, its attempts kept.
    Clock::advanceForTesting(5s);
    kit::await(database.enqueuePrintJob("till", first));
    pending = kit::await(database.pendingPrintJobs("till"));
    // The real clock is restored ahead of the ASSERT, which leaves the test at once when it fails
    // and would otherwise pass the fixed time on to later tests.
    Clock::setForTesting(std::nullopt);
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[1].saleUuid, "s1");
    EXPECT_EQ(pending[1].state, PrintJobState::queued);
    EXPECT_EQ(pending[1].attempts, 2);
    // Queued again after two steps of five seconds, so its time is 8:00:10. That new time is what
    // puts it behind s2, queued at 8:00:05.
    EXPECT_EQ(pending[1].createdAt, QDateTime(QDate(2024, 5, 2), QTime(8, 0, 10)));
}
