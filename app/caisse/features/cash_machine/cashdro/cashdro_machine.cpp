/*
 * Translates the brand-neutral gateway calls into CashDro requests, and the answers back into
 * brand-neutral replies. Calls that return a CashMachineReply carry a refusal code inside it,
 * whereas acknowledge, markImported and levels throw on a code other than 1. pending and probe can
 * make several requests, the others make one. CashdroMachine::http builds the chain from HTTP
 * client to front.
 */
#include "caisse/features/cash_machine/cashdro/cashdro_machine.h"

namespace {

QString cashdroTypeCode(CashOperationKind kind)
{
    switch (kind) {
    case CashOperationKind::sale:
        return QStringLiteral("4");
    case CashOperationKind::payout:
        return QStringLiteral("3");
    case CashOperationKind::load:
        return QStringLiteral("1");
    case CashOperationKind::withdrawal:
        break;
    }
    return QStringLiteral("2");
}

} // namespace

CashdroMachineGateway::CashdroMachineGateway(CashdroClient client, CashdroConfig config) : _client(std::move(client)), _config(std::move(config)) {}

QCoro::Task<CashMachineReply> CashdroMachineGateway::start(QString aliasId, qint64 amountMinor, CashOperationKind kind, QString tillId, QString sellerName)
{
    // A load or a withdrawal goes out without its amount, so amountMinor has no effect for them.
    const bool amountSent = kind == CashOperationKind::sale || kind == CashOperationKind::payout;
    std::optional<CashdroReply> answer;
    std::optional<CashdroUnreachable> unreachable;
    // Only an unreachable machine is caught: a server error or an unreadable answer passes through
    // and stays retryable.
    try {
        answer = co_await _client.startOperation(cashdroTypeCode(kind), _tillId(tillId), sellerName, aliasId,
                                                 amountSent ? std::optional<qint64>(amountMinor) : std::nullopt);
    } catch (const CashdroUnreachable& error) {
        unreachable = error;
    }
    if (unreachable) {
        // A start that never left the till cannot be on the machine: it ends failed.
        if (!unreachable->sent())
            throw CashMachineException(unreachable->message(), std::nullopt, false);
        // The machine may have taken the start, so the exception stays retryable and the state has
        // to be read again.
        throw *unreachable;
    }
    co_return toCashMachineReply(*answer);
}

QCoro::Task<CashMachineReply> CashdroMachineGateway::status(QString operationId)
{
    co_return toCashMachineReply(co_await _client.askOperation(operationId));
}

QCoro::Task<QList<CashMachineReply>> CashdroMachineGateway::pending(QString tillId)
{
    const CashdroReply listed = co_await _client.askPendingOperations(_tillId(tillId));
    QStringList ids;
    for (const CashdroReply& operation : listed.operations) {
        // An entry without an id cannot be asked about, so it is left out.
        if (operation.operationId)
            ids.append(*operation.operationId);
    }
    // Keeps the end of the list in its order: with 13 ids, mid(3) drops the first three. Each id
    // costs one request, so the cap also bounds the wait.
    if (ids.size() > 10)
        ids = ids.mid(ids.size() - 10);
    QList<CashMachineReply> replies;
    // An exception on one id ends the whole call, and the replies gathered so far are lost with
    // it.
    for (const QString& id : ids)
        replies.append(toCashMachineReply(co_await _client.askOperation(id)));
    co_return replies;
}

QCoro::Task<void> CashdroMachineGateway::acknowledge(QString operationId) { ensureOk(co_await _client.acknowledge(operationId)); }

QCoro::Task<CashMachineReply> CashdroMachineGateway::requestFinish(QString operationId)
{
    co_return toCashMachineReply(co_await _client.finishOperation(operationId, QStringLiteral("1")));
}

QCoro::Task<CashMachineReply> CashdroMachineGateway::requestCancel(QString operationId)
{
    co_return toCashMachineReply(co_await _client.finishOperation(operationId, QStringLiteral("3")));
}

QCoro::Task<void> CashdroMachineGateway::markImported(QString operationId) { ensureOk(co_await _client.setOperationImported(operationId)); }

QCoro::Task<CashMachineLevels> CashdroMachineGateway::levels() { co_return cashdroLevels(co_await _client.getPiecesCurrency()); }

QCoro::Task<void> CashdroMachineGateway::probe()
{
    // Code 1 from doTest is enough, and -1 ends the probe at once because the credentials were
    // refused. After another code the pending list gets a try, and its success also counts. If
    // both fail, the error is that of doTest: -4 followed by -2 reports -4.
    const CashdroReply test = co_await _client.doTest();
    if (test.code == 1)
        co_return;
    if (test.code == -1)
        throw CashMachineException(cashdroErrorMessage(-1), -1, false);
    const CashdroReply listed = co_await _client.askPendingOperations(QString());
    if (listed.code == 1)
        co_return;
    throw CashMachineException(cashdroErrorMessage(test.code), test.code, false);
}

std::unique_ptr<CashdroMachine> CashdroMachine::http(std::shared_ptr<CashdroHttpClient> client, CashdroConfig config, AppDatabase& database)
{
    // Client and gateway each hold a copy of the config: the first for address, credentials and
    // time limit, the second for posId.
    auto gateway = std::make_unique<CashdroMachineGateway>(CashdroClient(std::move(client), config), config);
    return std::make_unique<CashdroMachine>(std::move(gateway), database);
}
