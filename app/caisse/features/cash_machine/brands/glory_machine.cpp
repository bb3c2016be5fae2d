/*
 * Answers each cash machine operation, from starting a payment to probing the device, by throwing
 * the same exception with a message for the user. No state is kept, so the calls may come in any
 * order.
 */
#include "caisse/features/cash_machine/brands/glory_machine.h"

QString GloryMachineGateway::refusal()
{
    return QStringLiteral("Le monnayeur Glory n’est pas encore pris en charge par cette application. Utilise un autre moyen de paiement.");
}

// Keep the unreachable co_return in these bodies: a function is a coroutine only if it contains a
// co_ keyword, and callers get the refusal by awaiting the task, like a failure met midway through
// an operation.
QCoro::Task<CashMachineReply> GloryMachineGateway::start(QString, qint64, CashOperationKind, QString, QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<CashMachineReply> GloryMachineGateway::status(QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<QList<CashMachineReply>> GloryMachineGateway::pending(QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<void> GloryMachineGateway::acknowledge(QString) { throw CashMachineException(refusal()); co_return; }
QCoro::Task<CashMachineReply> GloryMachineGateway::requestFinish(QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<CashMachineReply> GloryMachineGateway::requestCancel(QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<void> GloryMachineGateway::markImported(QString) { throw CashMachineException(refusal()); co_return; }
QCoro::Task<CashMachineLevels> GloryMachineGateway::levels() { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<void> GloryMachineGateway::probe() { throw CashMachineException(refusal()); co_return; }
