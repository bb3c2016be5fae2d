#pragma once

#include "caisse/features/cash_machine/cashdro/cashdro_client.h"
#include "caisse/features/cash_machine/local_cash_machine.h"

// The CashDro behind the brand-neutral gateway. The till id sent is the
// configured "pos_id" when there is one, else the front's.
class CashdroMachineGateway : public CashMachineGateway {
public:
    CashdroMachineGateway(CashdroClient client, CashdroConfig config);

    QCoro::Task<CashMachineReply> start(QString aliasId, qint64 amountMinor, CashOperationKind kind, QString tillId, QString sellerName) override;
    QCoro::Task<CashMachineReply> status(QString operationId) override;
    // The last 10 listed operations, asked one after the other.
    QCoro::Task<QList<CashMachineReply>> pending(QString tillId) override;
    QCoro::Task<void> acknowledge(QString operationId) override;
    QCoro::Task<CashMachineReply> requestFinish(QString operationId) override;
    QCoro::Task<CashMachineReply> requestCancel(QString operationId) override;
    QCoro::Task<void> markImported(QString operationId) override;
    QCoro::Task<CashMachineLevels> levels() override;
    QCoro::Task<void> probe() override;

private:
    QString _tillId(const QString& given) const { return _config.posId.isEmpty() ? given : _config.posId; }

    CashdroClient _client;
    CashdroConfig _config;
};

class CashdroMachine : public LocalCashMachine {
public:
    using LocalCashMachine::LocalCashMachine;
    static std::unique_ptr<CashdroMachine> http(std::shared_ptr<CashdroHttpClient> client, CashdroConfig config, AppDatabase& database);
};
