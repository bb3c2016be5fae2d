/*
 * Gives a brand without a driver a gateway whose operations all end in a CashMachineException,
 * carrying one sentence that names the brand. Nothing is sent and no state changes, so a caller
 * meets the refusal the way it meets any other failure of a gateway.
 */
#include "caisse/features/cash_machine/brands/unsupported_machine.h"

QString UnsupportedMachineGateway::refusal() const
{
    return QStringLiteral("Le monnayeur %1 n’est pas encore pris en charge par cette application. Utilise un autre moyen de paiement.")
        .arg(_brand);
}

// The co_return is not reached, but it makes the body a coroutine: the exception is then kept in
// the task and rethrown at co_await, instead of escaping from the call itself.
QCoro::Task<CashMachineReply> UnsupportedMachineGateway::start(QString, qint64, CashOperationKind, QString, QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<CashMachineReply> UnsupportedMachineGateway::status(QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<QList<CashMachineReply>> UnsupportedMachineGateway::pending(QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<void> UnsupportedMachineGateway::acknowledge(QString) { throw CashMachineException(refusal()); co_return; }
QCoro::Task<CashMachineReply> UnsupportedMachineGateway::requestFinish(QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<CashMachineReply> UnsupportedMachineGateway::requestCancel(QString) { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<void> UnsupportedMachineGateway::markImported(QString) { throw CashMachineException(refusal()); co_return; }
QCoro::Task<CashMachineLevels> UnsupportedMachineGateway::levels() { throw CashMachineException(refusal()); co_return {}; }
QCoro::Task<void> UnsupportedMachineGateway::probe() { throw CashMachineException(refusal()); co_return; }
