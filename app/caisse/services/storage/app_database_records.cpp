// The print queue and the cash-machine operations of AppDatabase.
#include "caisse/services/storage/app_database.h"

#include "caisse/services/storage/app_database_worker.h"
#include "core/utils/exceptions.h"

using namespace app_database_detail;

namespace {

// Turns a stored state name back into its enum value. A name this program doesn't know throws
// FormatException, which the worker's submit carries to the awaiting caller. In pendingPrintJobs
// one such row therefore fails the whole list instead of being skipped.
PrintJobState printStateOfColumn(const SQLite::Column& column)
{
    const std::optional<PrintJobState> state = printJobStateFromName(textOfColumn(column));
    if (!state)
        throw FormatException(QStringLiteral("État d’impression inconnu dans la base locale de la caisse."));
    return *state;
}

// Steps through a statement whose parameters are already bound and whose column 0 is the payload.
// No rows give an empty list. A payload that can't be read throws and drops the records read
// before it, so callers get the full result or a failure.
QList<CashTransaction> cashTransactionsOfRows(SQLite::Statement& query)
{
    QList<CashTransaction> found;
    while (query.executeStep())
        found.append(CashTransaction::fromJson(payloadObject(query.getColumn(0).getString())));
    return found;
}

} // namespace

// The ticket is turned into text here, before the job is handed over. This method is no coroutine
// itself: submit queues the job during the call, so statements run in the order of the calls, not
// of the awaits.
QCoro::Task<void> AppDatabase::enqueuePrintJob(QString scope, Ticket ticket)
{
    const std::string saleUuid = utf8(ticket.saleUuid);
    const std::string payload = json::dump(ticket.toJson()).toStdString();
    // Read at the call, not when the worker reaches the job, so time spent waiting behind other
    // statements doesn't shift the job's place in the queue.
    const qint64 now = flooredSecondsNow();
    // The lambda owns copies, since the parameters are gone by the time it may run. It returns a
    // bool because Outcome keeps its value in an optional, which can't hold void; awaitDone then
    // drops it.
    return awaitDone(_worker->submit<bool>([saleUuid, scope = utf8(scope), payload, now](SQLite::Database& database) {
        // Queued again (a reprint): back at the end of the queue, its failed attempts kept.
        SQLite::Statement upsert(database,
                                 "INSERT INTO print_queue (sale_uuid, scope, payload, state, created_at, updated_at) "
                                 "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (sale_uuid) DO UPDATE SET "
                                 "sale_uuid = excluded.sale_uuid, scope = excluded.scope, payload = excluded.payload, "
                                 "state = excluded.state, created_at = excluded.created_at, updated_at = excluded.updated_at");
        upsert.bind(1, saleUuid);
        upsert.bind(2, scope);
        upsert.bind(3, payload);
        upsert.bind(4, utf8(printJobStateName(PrintJobState::queued)));
        upsert.bind(5, static_cast<int64_t>(now));
        upsert.bind(6, static_cast<int64_t>(now));
        upsert.exec();
        return true;
    }));
}

QCoro::Task<std::optional<PrintJobState>> AppDatabase::printJobState(QString saleUuid)
{
    return _worker->submit<std::optional<PrintJobState>>([saleUuid = utf8(saleUuid)](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT state FROM print_queue WHERE sale_uuid = ?");
        query.bind(1, saleUuid);
        // No row means the sale was never queued and gives an empty optional. That stays distinct
        // from a row with an unknown state, which throws.
        if (!query.executeStep())
            return std::optional<PrintJobState>();
        return std::optional<PrintJobState>(printStateOfColumn(query.getColumn(0)));
    });
}

// Changes the state of a job already queued. created_at is left alone, so a failed job keeps its
// place in line. A sale that isn't in the queue matches no row, and the call still ends normally.
QCoro::Task<void> AppDatabase::updatePrintJob(QString saleUuid, PrintJobState state, std::optional<qint64> attempts)
{
    const qint64 now = flooredSecondsNow();
    return awaitDone(_worker->submit<bool>(
        [saleUuid = utf8(saleUuid), state = utf8(printJobStateName(state)), attempts, now](SQLite::Database& database) {
            SQLite::Statement update(database,
                                     "UPDATE print_queue SET state = ?, attempts = COALESCE(?, attempts), updated_at = ? "
                                     "WHERE sale_uuid = ?");
            update.bind(1, state);
            if (attempts)
                update.bind(2, static_cast<int64_t>(*attempts));
            else
                update.bind(2);
            // Without a value, parameter 2 was bound as NULL and COALESCE keeps the stored count:
            // 2 attempts stay 2. A given 0 is not NULL and resets the count to 0.
            update.bind(3, static_cast<int64_t>(now));
            update.bind(4, saleUuid);
            update.exec();
            return true;
        }));
}

QCoro::Task<QList<PrintQueueData>> AppDatabase::pendingPrintJobs(QString scope)
{
    return _worker->submit<QList<PrintQueueData>>([scope = utf8(scope)](SQLite::Database& database) {
        // Failed jobs are listed beside queued ones so that they can be tried again. created_at
        // holds whole seconds only, so rowid settles the order of jobs from the same second.
        SQLite::Statement query(database,
                                "SELECT sale_uuid, scope, payload, state, attempts, created_at, updated_at FROM print_queue "
                                "WHERE scope = ? AND state IN (?, ?) ORDER BY created_at ASC, rowid ASC");
        query.bind(1, scope);
        query.bind(2, utf8(printJobStateName(PrintJobState::queued)));
        query.bind(3, utf8(printJobStateName(PrintJobState::failed)));
        QList<PrintQueueData> pending;
        while (query.executeStep()) {
            // The braces fill the record by position: the column indexes, the SELECT list and the
            // members of PrintQueueData must keep the same order.
            pending.append({textOfColumn(query.getColumn(0)), textOfColumn(query.getColumn(1)), textOfColumn(query.getColumn(2)),
                            printStateOfColumn(query.getColumn(3)), qint64(query.getColumn(4).getInt64()),
                            localFromSeconds(query.getColumn(5).getInt64()), localFromSeconds(query.getColumn(6).getInt64())});
        }
        return pending;
    });
}

// Writes the record twice over: whole in payload, and in part in columns of its own. The queries
// below select by the columns but return what the payload says, so both must be written together
// from the same transaction.
QCoro::Task<void> AppDatabase::saveCashTransaction(CashTransaction transaction)
{
    struct Row {
        std::string aliasId, scope, saleUuid, state, payload;
        int imported, machineImported;
        qint64 createdAt, updatedAt;
    };
    // Also filled by position, in the order of Row's members. The times lose their fraction here
    // and serve for sorting; the payload keeps them to the microsecond.
    const Row row{utf8(transaction.aliasId),
                  utf8(transaction.scope),
                  utf8(transaction.saleUuid),
                  utf8(cashOperationStateName(transaction.state)),
                  json::dump(transaction.toJson()).toStdString(),
                  transaction.imported ? 1 : 0,
                  transaction.machineImported ? 1 : 0,
                  transaction.createdAt.flooredSeconds(),
                  transaction.updatedAt.flooredSeconds()};
    // An alias already stored has its whole row replaced, with no merging. Saving an older copy
    // would bring back its state and import flags, so start from the latest record.
    return awaitDone(_worker->submit<bool>([row](SQLite::Database& database) {
        SQLite::Statement upsert(database,
                                 "INSERT INTO cash_operations (alias_id, scope, sale_uuid, state, imported, machine_imported, "
                                 "payload, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                 "ON CONFLICT (alias_id) DO UPDATE SET alias_id = excluded.alias_id, scope = excluded.scope, "
                                 "sale_uuid = excluded.sale_uuid, state = excluded.state, imported = excluded.imported, "
                                 "machine_imported = excluded.machine_imported, payload = excluded.payload, "
                                 "created_at = excluded.created_at, updated_at = excluded.updated_at");
        upsert.bind(1, row.aliasId);
        upsert.bind(2, row.scope);
        upsert.bind(3, row.saleUuid);
        upsert.bind(4, row.state);
        upsert.bind(5, row.imported);
        upsert.bind(6, row.machineImported);
        upsert.bind(7, row.payload);
        upsert.bind(8, static_cast<int64_t>(row.createdAt));
        upsert.bind(9, static_cast<int64_t>(row.updatedAt));
        upsert.exec();
        return true;
    }));
}

QCoro::Task<std::optional<CashTransaction>> AppDatabase::cashTransactionByAlias(QString aliasId)
{
    return _worker->submit<std::optional<CashTransaction>>([aliasId = utf8(aliasId)](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT payload FROM cash_operations WHERE alias_id = ?");
        query.bind(1, aliasId);
        // alias_id is the conflict target of the upsert above, so at most one row can match and
        // the first is the only one.
        const QList<CashTransaction> found = cashTransactionsOfRows(query);
        return found.isEmpty() ? std::optional<CashTransaction>() : std::optional<CashTransaction>(found.constFirst());
    });
}

QCoro::Task<QList<CashTransaction>> AppDatabase::unresolvedCashTransactions(QString scope)
{
    return _worker->submit<QList<CashTransaction>>([scope = utf8(scope)](SQLite::Database& database) {
        // Still open at the machine (or its outcome unknown), or completed and not yet recorded on the server.
        SQLite::Statement query(database,
                                "SELECT payload FROM cash_operations WHERE scope = ? AND "
                                "(state NOT IN (?, ?, ?) OR (state = ? AND imported = 0)) ORDER BY created_at ASC");
        query.bind(1, scope);
        // completed is bound twice, first to exclude it and then to let it back in while imported
        // is 0. So completed with imported 0 is listed, completed with imported 1 is not, and
        // cancelled or failed are left out whatever their flag. The unknown state is none of the
        // three and stays listed.
        query.bind(2, utf8(cashOperationStateName(CashOperationState::completed)));
        query.bind(3, utf8(cashOperationStateName(CashOperationState::cancelled)));
        query.bind(4, utf8(cashOperationStateName(CashOperationState::failed)));
        query.bind(5, utf8(cashOperationStateName(CashOperationState::completed)));
        return cashTransactionsOfRows(query);
    });
}

// The step after unresolvedCashTransactions: a completed record leaves that list once imported is
// set and shows up here until machine_imported is set too. The state isn't tested.
QCoro::Task<QList<CashTransaction>> AppDatabase::cashTransactionsAwaitingMachineImport(QString scope)
{
    return _worker->submit<QList<CashTransaction>>([scope = utf8(scope)](SQLite::Database& database) {
        SQLite::Statement query(database,
                                "SELECT payload FROM cash_operations WHERE scope = ? AND imported = 1 AND machine_imported = 0 "
                                "ORDER BY created_at ASC");
        query.bind(1, scope);
        return cashTransactionsOfRows(query);
    });
}

// Looks across scopes and sets no order, so a caller that needs the operations by date must sort
// them.
QCoro::Task<QList<CashTransaction>> AppDatabase::cashTransactionsOfSale(QString saleUuid)
{
    return _worker->submit<QList<CashTransaction>>([saleUuid = utf8(saleUuid)](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT payload FROM cash_operations WHERE sale_uuid = ?");
        query.bind(1, saleUuid);
        return cashTransactionsOfRows(query);
    });
}
