#pragma once

#include "caisse/features/cash_machine/local_cash_machine.h"

// A brand of machine the till does not drive yet: every call is refused with
// a sentence that names the brand.
class UnsupportedMachineGateway : public CashMachineGateway {
public:
    explicit UnsupportedMachineGateway(QString brand) : _brand(std::move(brand)) {}

    QString refusal() const;

    QCoro::Task<CashMachineReply> start(QString, qint64, CashOperationKind, QString, QString) override;
    QCoro::Task<CashMachineReply> status(QString) override;
    QCoro::Task<QList<CashMachineReply>> pending(QString) override;
    QCoro::Task<void> acknowledge(QString) override;
    QCoro::Task<CashMachineReply> requestFinish(QString) override;
    QCoro::Task<CashMachineReply> requestCancel(QString) override;
    QCoro::Task<void> markImported(QString) override;
    QCoro::Task<CashMachineLevels> levels() override;
    QCoro::Task<void> probe() override;

private:
    QString _brand;
};
