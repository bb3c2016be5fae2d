#pragma once

#include "caisse/features/cash_machine/local_cash_machine.h"

// Glory machines are not driven yet: every call is refused.
class GloryMachineGateway : public CashMachineGateway {
public:
    static QString refusal();

    QCoro::Task<CashMachineReply> start(QString, qint64, CashOperationKind, QString, QString) override;
    QCoro::Task<CashMachineReply> status(QString) override;
    QCoro::Task<QList<CashMachineReply>> pending(QString) override;
    QCoro::Task<void> acknowledge(QString) override;
    QCoro::Task<CashMachineReply> requestFinish(QString) override;
    QCoro::Task<CashMachineReply> requestCancel(QString) override;
    QCoro::Task<void> markImported(QString) override;
    QCoro::Task<CashMachineLevels> levels() override;
    QCoro::Task<void> probe() override;
};

class GloryMachine : public LocalCashMachine {
public:
    explicit GloryMachine(AppDatabase& database) : LocalCashMachine(std::make_unique<GloryMachineGateway>(), database) {}
};
