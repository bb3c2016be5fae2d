/*
 * Refuses every cash machine operation with one French message asking the user to pay another way.
 * No operation reads its arguments or contacts a device, so a refused call changes nothing.
 */
#include "caisse/features/cash_machine/brands/cashmatic_machine.h"

QString CashmaticMachineGateway::refusal()
{
    return QStringLiteral("Le monnayeur Cashmatic n’est pas encore pris en charge par cette application. Utilise un autre moyen de paiement.");
}

// The co_return after the throw is never reached, but it makes each function a coroutine: the
// exception is kept in the task and rethrown where that is awaited. Without it, the throw would
// leave the call itself, before the caller had a task.
QCoro::Task<CashMachineReply> CashmaticMachineGateway::start(QString, qint64, CashOperationKind, QString, QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<CashMachineReply> CashmaticMachineGateway::status(QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<QList<CashMachineReply>> CashmaticMachineGateway::pending(QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<void> CashmaticMachineGateway::acknowledge(QString) { throw CashMachineException(refusal()); co_return; }
QCoro::Task<CashMachineReply> CashmaticMachineGateway::requestFinish(QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<CashMachineReply> CashmaticMachineGateway::requestCancel(QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<void> CashmaticMachineGateway::markImported(QString) { throw CashMachineException(refusal()); co_return; }
QCoro::Task<CashMachineLevels> CashmaticMachineGateway::levels() { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<void> CashmaticMachineGateway::probe() { throw CashMachineException(refusal()); co_return; }
