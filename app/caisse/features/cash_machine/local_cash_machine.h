/*
 * Declares the cash machine front that stores operations in the till's database and talks to the
 * machine through a gateway. The public calls share a few private steps that merge an answer,
 * acknowledge it, settle the operation and report its booking.
 */
#pragma once

#include "caisse/features/cash_machine/cash_machine.h"

#include <memory>

class AppDatabase;

// The front over one brand's gateway and the till's database: each call
// takes the caller's copy of an operation and returns the new one, saved.
class LocalCashMachine : public CashMachine {
public:
    // Takes ownership of the gateway but just refers to the database, which must outlive this
    // object.
    LocalCashMachine(std::unique_ptr<CashMachineGateway> gateway, AppDatabase& database);

    // The reference is valid as long as this front lives.
    CashMachineGateway& gateway() const { return *_gateway; }

    QCoro::Task<CashTransaction> startSale(qint64 amountMinor, QString tillId, QString sellerName, QString quoteUuid, QString saleUuid,
                                           QString scope) override;
    QCoro::Task<CashTransaction> startOperation(qint64 amountMinor, CashOperationKind kind, QString tillId, QString sellerName,
                                                QString referenceUuid, QString scope) override;
    QCoro::Task<CashTransaction> refresh(CashTransaction operation) override;
    QCoro::Task<CashTransaction> finish(CashTransaction operation) override;
    QCoro::Task<CashTransaction> cancel(CashTransaction operation) override;
    QCoro::Task<QList<CashTransaction>> unresolved(QString scope) override;
    QCoro::Task<void> reconcileImports(QString scope) override;
    QCoro::Task<void> importSale(QString saleUuid) override;
    QCoro::Task<void> markImported(QString aliasId) override;
    QCoro::Task<QList<CashTransaction>> operationsFor(QString saleUuid) override;
    QCoro::Task<CashMachineLevels> levels() override;
    QCoro::Task<void> probe() override;

private:
    QCoro::Task<CashTransaction> _start(CashOperationKind kind, qint64 amountMinor, QString tillId, QString sellerName, QString quoteUuid,
                                        QString saleUuid, QString scope);
    // Static because it neither calls the machine nor saves: the caller must store the result.
    static CashTransaction _apply(const CashTransaction& operation, const CashMachineReply& reply, bool cancelAsked);
    // Leaves saving to the caller, unlike _settle and _notifyImported, which save what they
    // change.
    QCoro::Task<CashTransaction> _acknowledgeIfNeeded(CashTransaction operation);
    QCoro::Task<CashTransaction> _settle(CashTransaction operation);
    QCoro::Task<CashTransaction> _notifyImported(CashTransaction operation);
    // Used by refresh when the operation id is unknown; it compares aliases among the till's
    // pending operations.
    QCoro::Task<CashMachineReply> _findPending(CashTransaction operation);

    std::unique_ptr<CashMachineGateway> _gateway;
    AppDatabase& _database;
};
