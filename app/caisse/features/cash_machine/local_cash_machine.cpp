/*
 * Takes a cash machine operation from its start to its booking, writing it to the till's database
 * between steps so that a till that stops midway can find it again. A start stores the operation
 * before the gateway is called; the gateway's answer is merged by _apply, saved, acknowledged to
 * the machine and passed to _settle. Refresh and cancel run answers through the same path, and
 * finish reaches it through refresh. Booking is tracked by two flags: imported says the till is
 * done with the operation, machineImported that the machine has been told so. The first is saved
 * before the machine is called, so telling it can be repeated later.
 */
#include "caisse/features/cash_machine/local_cash_machine.h"

#include "caisse/services/storage/app_database.h"

#include <QUuid>

namespace {

bool cashInProgress(CashOperationState state) { return !isFinalCashOperationState(state); }

// Works on a copy and stamps the new update time; the caller sets its other changes on the
// returned value and saves it.
CashTransaction touched(CashTransaction operation)
{
    operation.updatedAt = MicroDateTime::now();
    return operation;
}

} // namespace

LocalCashMachine::LocalCashMachine(std::unique_ptr<CashMachineGateway> gateway, AppDatabase& database)
    : _gateway(std::move(gateway)), _database(database)
{
}

QCoro::Task<CashTransaction> LocalCashMachine::startSale(qint64 amountMinor, QString tillId, QString sellerName, QString quoteUuid,
                                                         QString saleUuid, QString scope)
{
    co_return co_await _start(CashOperationKind::sale, amountMinor, std::move(tillId), std::move(sellerName), std::move(quoteUuid),
                              std::move(saleUuid), std::move(scope));
}

QCoro::Task<CashTransaction> LocalCashMachine::startOperation(qint64 amountMinor, CashOperationKind kind, QString tillId, QString sellerName,
                                                              QString referenceUuid, QString scope)
{
    co_return co_await _start(kind, amountMinor, std::move(tillId), std::move(sellerName), QString(), std::move(referenceUuid), std::move(scope));
}

QCoro::Task<CashTransaction> LocalCashMachine::_start(CashOperationKind kind, qint64 amountMinor, QString tillId, QString sellerName,
                                                      QString quoteUuid, QString saleUuid, QString scope)
{
    try {
        co_await reconcileImports(scope);
    } catch (...) {
        // Telling the machine is tried again later; it never blocks a start.
    }
    // An unresolved operation in the scope refuses the start before anything is stored, so a
    // refused start leaves no row behind.
    const QList<CashTransaction> blocking = co_await _database.unresolvedCashTransactions(scope);
    if (!blocking.isEmpty()) {
        const CashTransaction& oldest = blocking.first();
        throw CashMachineException(QStringLiteral("Une opération précédente du monnayeur n’est pas terminée (") + describeMinor(oldest.amountMinor)
                                   + QStringLiteral(", ") + cashOperationLabel(oldest.state)
                                   + QStringLiteral("). Traite-la dans l’écran de paiement avant d’en démarrer une autre."));
    }
    // The machine counts a load or a withdrawal itself, so these must come with amount 0, while a
    // sale or a payout needs at least 1 minor unit. A load of 500 is refused, and so is a sale of
    // 0.
    const bool counted = kind == CashOperationKind::load || kind == CashOperationKind::withdrawal;
    if (counted ? amountMinor != 0 : amountMinor < 1)
        throw CashMachineException(QStringLiteral("Montant invalide pour le monnayeur."));

    CashTransaction operation;
    // The alias is made by the till before the machine is involved. It is the one key both sides
    // share if the start's answer, and with it the operation id, gets lost.
    operation.aliasId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    operation.kind = kind;
    operation.posId = tillId;
    operation.scope = scope;
    operation.saleUuid = saleUuid;
    operation.quoteUuid = quoteUuid;
    operation.posUser = sellerName;
    operation.amountMinor = amountMinor;
    operation.state = CashOperationState::created;
    operation.createdAt = MicroDateTime::now();
    operation.updatedAt = operation.createdAt;
    co_await _database.saveCashTransaction(operation);
    operation = touched(operation);
    operation.state = CashOperationState::starting;
    // Stored as starting before the gateway call: if the till stops while the call is out, the row
    // is there and refresh can look the operation up by its alias.
    co_await _database.saveCashTransaction(operation);

    std::optional<CashMachineReply> reply;
    // The error is carried out of the handler because co_await is not allowed inside a catch
    // block, and the outcome still has to be saved.
    std::optional<CashMachineException> failure;
    try {
        reply = co_await _gateway->start(operation.aliasId, amountMinor, kind, tillId, sellerName);
    } catch (const CashMachineException& error) {
        failure = error;
    }
    if (failure) {
        // The start ends normally: the operation carries the outcome. A
        // retryable failure leaves open whether the machine took it.
        operation = touched(operation);
        // An operation left as starting has no operation id yet, so a later refresh searches for
        // it through _findPending instead of asking for its status.
        operation.state = failure->retryable() ? CashOperationState::starting : CashOperationState::failed;
        operation.errorCode = failure->code();
        operation.errorMessage = failure->message();
        co_await _database.saveCashTransaction(operation);
        co_return operation;
    }
    operation = _apply(operation, *reply, false);
    // Saved before the acknowledgement goes out: a crash then keeps the operation id.
    co_await _database.saveCashTransaction(operation);
    operation = co_await _acknowledgeIfNeeded(operation);
    co_await _database.saveCashTransaction(operation);
    co_return co_await _settle(operation);
}

// Merges an answer of the machine into a copy of the operation, without saving it. An operation
// that has already ended comes back unchanged, so a late answer cannot reopen it.
CashTransaction LocalCashMachine::_apply(const CashTransaction& operation, const CashMachineReply& reply, bool cancelAsked)
{
    if (isFinalCashOperationState(operation.state))
        return operation;
    // The stored cancelRequested state keeps a cancel in force over later polls, although refresh
    // passes false for cancelAsked.
    const bool cancelling = cancelAsked || operation.state == CashOperationState::cancelRequested;
    CashOperationState next = reply.state;
    if (cancelling) {
        // While a cancel is pending, a machine that still reports waiting leaves the operation at
        // cancelRequested, and one that reports completed ends it as cancelled. A failed answer
        // passes through as it is.
        if (next == CashOperationState::waiting || next == CashOperationState::processing || next == CashOperationState::dispensingChange
            || next == CashOperationState::unknown)
            next = CashOperationState::cancelRequested;
        else if (next == CashOperationState::completed)
            next = CashOperationState::cancelled;
    }
    if (next == CashOperationState::completed) {
        const bool takesIn = operation.kind == CashOperationKind::sale || operation.kind == CashOperationKind::load;
        // Sales and loads are measured by the money taken in, payouts and withdrawals by the money
        // given out, whose sign is dropped: -500 counts as 500.
        const qint64 moved = takesIn ? reply.totalInMinor : (reply.totalOutMinor < 0 ? -reply.totalOutMinor : reply.totalOutMinor);
        // Money counts as taken only when the machine took all of it.
        if (operation.kind == CashOperationKind::sale ? moved < operation.amountMinor : moved == 0)
            next = CashOperationState::cancelled;
    }
    CashTransaction result = operation;
    // An answer without an operation id must not erase the known one, which status, finish and
    // cancel depend on. The error fields below are replaced instead, so an earlier error
    // disappears once an answer comes without one.
    if (reply.operationId)
        result.operationId = reply.operationId;
    result.state = next;
    result.machineState = reply.machineState;
    result.totalInMinor = reply.totalInMinor;
    result.totalOutMinor = reply.totalOutMinor;
    result.errorCode = reply.errorCode;
    result.errorMessage = reply.errorMessage;
    result.changeUnavailable = reply.changeUnavailable;
    result.updatedAt = MicroDateTime::now();
    return result;
}

// Returns the changed copy without saving it; the callers save afterwards. A gateway error is
// noted on the operation instead of thrown, and acknowledged stays false, so the next refresh
// tries again.
QCoro::Task<CashTransaction> LocalCashMachine::_acknowledgeIfNeeded(CashTransaction operation)
{
    if (!operation.operationId || operation.acknowledged || !cashInProgress(operation.state))
        co_return operation;
    std::optional<CashMachineException> failure;
    try {
        co_await _gateway->acknowledge(*operation.operationId);
    } catch (const CashMachineException& error) {
        failure = error;
    }
    operation = touched(operation);
    if (failure) {
        operation.errorCode = failure->code();
        operation.errorMessage = failure->message();
    } else {
        operation.acknowledged = true;
    }
    co_return operation;
}

// A cancelled or failed operation has nothing for the till to book, so it is marked imported at
// once. A completed one passes through unchanged and waits for importSale or markImported.
QCoro::Task<CashTransaction> LocalCashMachine::_settle(CashTransaction operation)
{
    const bool endedWithoutMoney = operation.state == CashOperationState::cancelled || operation.state == CashOperationState::failed;
    if (!endedWithoutMoney || operation.imported)
        co_return operation;
    operation = touched(operation);
    operation.imported = true;
    // Saved before the machine is told: if that call fails, the till's side is settled and just
    // the telling remains.
    co_await _database.saveCashTransaction(operation);
    operation = co_await _notifyImported(operation);
    // Hands back the row as the database now holds it, or the local copy if no row is found for
    // the alias.
    const std::optional<CashTransaction> stored = co_await _database.cashTransactionByAlias(operation.aliasId);
    co_return stored.value_or(operation);
}

// Tells the machine that the till has booked the operation. Without an operation id, or once the
// machine was told, it does nothing, so callers may repeat it. Gateway failures are swallowed
// here, but a failed save still reaches the caller.
QCoro::Task<CashTransaction> LocalCashMachine::_notifyImported(CashTransaction operation)
{
    if (!operation.operationId || operation.machineImported)
        co_return operation;
    bool told = false;
    try {
        co_await _gateway->markImported(*operation.operationId);
        told = true;
    } catch (...) {
        // Told again by the next start of the scope or the next booking.
    }
    if (!told)
        co_return operation;
    operation = touched(operation);
    operation.machineImported = true;
    co_await _database.saveCashTransaction(operation);
    co_return operation;
}

QCoro::Task<CashMachineReply> LocalCashMachine::_findPending(CashTransaction operation)
{
    const QList<CashMachineReply> pending = co_await _gateway->pending(operation.posId.value_or(QString()));
    for (const CashMachineReply& reply : pending) {
        if (reply.aliasId == operation.aliasId)
            co_return reply;
    }
    // No match gives a reply too, not an error, so refresh can merge it like a status answer.
    co_return CashMachineReply::notFound();
}

// An ended operation is returned without a call to the machine or the database.
QCoro::Task<CashTransaction> LocalCashMachine::refresh(CashTransaction operation)
{
    if (isFinalCashOperationState(operation.state))
        co_return operation;
    // Retries an acknowledgement that failed earlier; it is skipped while there is no operation
    // id.
    operation = co_await _acknowledgeIfNeeded(operation);
    // Without an operation id the start answer never came: look for it by its alias.
    CashMachineReply reply;
    if (operation.operationId)
        reply = co_await _gateway->status(*operation.operationId);
    else
        reply = co_await _findPending(operation);
    operation = _apply(operation, reply, false);
    co_await _database.saveCashTransaction(operation);
    // Serves an operation whose id has just arrived with this answer, found by its alias, and
    // which could not be acknowledged above.
    operation = co_await _acknowledgeIfNeeded(operation);
    co_await _database.saveCashTransaction(operation);
    co_return co_await _settle(operation);
}

QCoro::Task<CashTransaction> LocalCashMachine::finish(CashTransaction operation)
{
    if (isFinalCashOperationState(operation.state))
        co_return operation;
    // Thrown as retryable because a later refresh may still find the operation by its alias and
    // bring the missing id.
    if (!operation.operationId)
        throw CashMachineException(QStringLiteral("Le démarrage sur le monnayeur n’est pas confirmé : vérifie la machine."), std::nullopt, true);
    co_await _gateway->requestFinish(*operation.operationId);
    std::optional<CashTransaction> refreshed;
    try {
        // The finish request has gone through by now, so a machine error while reading the new
        // state is dropped and the caller gets its own copy back; a later refresh catches up. A
        // failed request itself does reach the caller.
        refreshed = co_await refresh(operation);
    } catch (const CashMachineException&) {
    }
    co_return refreshed.value_or(operation);
}

QCoro::Task<CashTransaction> LocalCashMachine::cancel(CashTransaction operation)
{
    if (isFinalCashOperationState(operation.state))
        co_return operation;
    if (!operation.operationId)
        throw CashMachineException(QStringLiteral("Le démarrage sur le monnayeur n’est pas confirmé. Vérifie l’état de la machine avant "
                                                  "d’annuler — l’opération n’est jamais annulée à sa place."),
                                   std::nullopt, true);
    operation = touched(operation);
    operation.state = CashOperationState::cancelRequested;
    // The wish to cancel is stored before the request goes out. A till that stops in between reads
    // the operation back as cancelRequested, and _apply then treats further answers as those of a
    // cancel.
    co_await _database.saveCashTransaction(operation);
    const CashMachineReply reply = co_await _gateway->requestCancel(*operation.operationId);
    operation = _apply(operation, reply, true);
    co_await _database.saveCashTransaction(operation);
    operation = co_await _settle(operation);
    std::optional<CashTransaction> refreshed;
    try {
        // If the cancel has already ended the operation, refresh returns it at once; otherwise the
        // machine is asked for its state once more.
        refreshed = co_await refresh(operation);
    } catch (const CashMachineException&) {
    }
    co_return refreshed.value_or(operation);
}

QCoro::Task<QList<CashTransaction>> LocalCashMachine::unresolved(QString scope) { co_return co_await _database.unresolvedCashTransactions(scope); }

// Since _notifyImported swallows gateway failures, one operation the machine does not accept does
// not hold up those after it.
QCoro::Task<void> LocalCashMachine::reconcileImports(QString scope)
{
    const QList<CashTransaction> awaiting = co_await _database.cashTransactionsAwaitingMachineImport(scope);
    for (const CashTransaction& operation : awaiting)
        co_await _notifyImported(operation);
}

// A sale can have several operations. Those already imported by the till are just told to the
// machine again if needed; the others are booked first.
QCoro::Task<void> LocalCashMachine::importSale(QString saleUuid)
{
    const QList<CashTransaction> operations = co_await _database.cashTransactionsOfSale(saleUuid);
    for (const CashTransaction& operation : operations) {
        if (operation.imported)
            co_await _notifyImported(operation);
        else
            co_await markImported(operation.aliasId);
    }
}

// Starts from the stored row, not from a caller's copy that may be out of date. An unknown alias
// is ignored.
QCoro::Task<void> LocalCashMachine::markImported(QString aliasId)
{
    std::optional<CashTransaction> operation = co_await _database.cashTransactionByAlias(aliasId);
    if (!operation)
        co_return;
    CashTransaction booked = touched(*operation);
    booked.imported = true;
    co_await _database.saveCashTransaction(booked);
    co_await _notifyImported(booked);
}

QCoro::Task<QList<CashTransaction>> LocalCashMachine::operationsFor(QString saleUuid) { co_return co_await _database.cashTransactionsOfSale(saleUuid); }

QCoro::Task<CashMachineLevels> LocalCashMachine::levels() { co_return co_await _gateway->levels(); }

QCoro::Task<void> LocalCashMachine::probe() { co_await _gateway->probe(); }
