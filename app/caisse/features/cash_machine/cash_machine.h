#pragma once

#include "caisse/services/storage/cash_transaction.h"
#include "caisse/services/cash_machine/cash_operation_state.h"
#include "caisse/services/cash_machine/cashdro_config.h"
#include "core/utils/exceptions.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The one failure of the cash machine layer; message is shown unchanged.
// Retryable when the machine may still have done something: the state must
// be read again rather than given up.
class CashMachineException : public MessageException {
public:
    explicit CashMachineException(QString message, std::optional<qint64> code = std::nullopt, bool retryable = false)
        : MessageException(std::move(message)), _code(code), _retryable(retryable)
    {
    }
    std::optional<qint64> code() const { return _code; }
    bool retryable() const { return _retryable; }

private:
    std::optional<qint64> _code;
    bool _retryable;
};

// A machine's answer, whatever its brand.
struct CashMachineReply {
    std::optional<QString> aliasId;
    std::optional<QString> operationId;
    CashOperationState state = CashOperationState::unknown;
    std::optional<QString> machineState;
    qint64 totalInMinor = 0;
    qint64 totalOutMinor = 0;
    std::optional<qint64> errorCode;
    std::optional<QString> errorMessage;
    bool changeUnavailable = false;

    // The operation is not on the machine.
    static CashMachineReply notFound() { return {}; }
    bool operator==(const CashMachineReply&) const = default;
};

// The cash in the machine, in cents; callers use the sum.
struct CashMachineLevels {
    qint64 recyclerMinor = 0;
    qint64 cassetteMinor = 0;
    bool operator==(const CashMachineLevels&) const = default;
};

// One machine brand. Every operation fails with a CashMachineException.
class CashMachineGateway {
public:
    virtual ~CashMachineGateway() = default;
    virtual QCoro::Task<CashMachineReply> start(QString aliasId, qint64 amountMinor, CashOperationKind kind, QString tillId, QString sellerName) = 0;
    virtual QCoro::Task<CashMachineReply> status(QString operationId) = 0;
    virtual QCoro::Task<QList<CashMachineReply>> pending(QString tillId) = 0;
    virtual QCoro::Task<void> acknowledge(QString operationId) = 0;
    virtual QCoro::Task<CashMachineReply> requestFinish(QString operationId) = 0;
    virtual QCoro::Task<CashMachineReply> requestCancel(QString operationId) = 0;
    virtual QCoro::Task<void> markImported(QString operationId) = 0;
    virtual QCoro::Task<CashMachineLevels> levels() = 0;
    virtual QCoro::Task<void> probe() = 0;
};

// The till's cash machine front: every operation is saved before it is sent
// and after every answer; the database row is its only record. A dialog or
// screen keeps a share of the front it works with, so a settings change that
// replaces the till's front leaves the running operation its own.
class CashMachine : public std::enable_shared_from_this<CashMachine> {
public:
    virtual ~CashMachine() = default;
    virtual QCoro::Task<CashTransaction> startSale(qint64 amountMinor, QString tillId, QString sellerName, QString quoteUuid, QString saleUuid,
                                                   QString scope) = 0;
    virtual QCoro::Task<CashTransaction> startOperation(qint64 amountMinor, CashOperationKind kind, QString tillId, QString sellerName,
                                                        QString referenceUuid, QString scope) = 0;
    virtual QCoro::Task<CashTransaction> refresh(CashTransaction operation) = 0;
    virtual QCoro::Task<CashTransaction> finish(CashTransaction operation) = 0;
    virtual QCoro::Task<CashTransaction> cancel(CashTransaction operation) = 0;
    // In progress, or completed and not booked, oldest first.
    virtual QCoro::Task<QList<CashTransaction>> unresolved(QString scope) = 0;
    virtual QCoro::Task<void> reconcileImports(QString scope) = 0;
    virtual QCoro::Task<void> importSale(QString saleUuid) = 0;
    virtual QCoro::Task<void> markImported(QString aliasId) = 0;
    virtual QCoro::Task<QList<CashTransaction>> operationsFor(QString saleUuid) = 0;
    virtual QCoro::Task<CashMachineLevels> levels() = 0;
    virtual QCoro::Task<void> probe() = 0;
};

// "12,34 €": whole euros, a comma, two digits; no grouping.
QString describeMinor(qint64 amountMinor);
// The short French label of a state.
QString cashOperationLabel(CashOperationState state);
// The label of a state for that kind of operation.
QString cashOperationStateLabel(CashOperationKind kind, CashOperationState state);

// cashmatic and glory name brands whose gateways refuse every call.
enum class CashMachineKind { none, cashdro, cashmatic, glory };

struct CashMachineSettings {
    CashMachineKind kind = CashMachineKind::none;
    CashdroConfig cashdro;
    std::optional<QString> name;

    bool operator==(const CashMachineSettings&) const = default;
};

// The device's cash-machine settings; kind none until the sale screen
// applies those of the till configuration.
class CashMachineSettingsNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const CashMachineSettings& state() const { return _state; }
    // A machine only with a configured CashDro (host, user name and
    // password); else the default settings, the name dropped.
    void applyRemote(std::optional<CashdroConfig> config, std::optional<QString> name);

signals:
    void changed();

private:
    CashMachineSettings _state;
};

// Scope of the till, the seller's name and the till id, for the machine's operations.
struct CashStation {
    QString scope;
    QString sellerName;
    QString tillId;

    bool operator==(const CashStation&) const = default;
};

class CashStationNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<CashStation>& state() const { return _state; }
    void setState(std::optional<CashStation> station);

signals:
    void changed();

private:
    std::optional<CashStation> _state;
};

struct CashMachineStation {
    std::shared_ptr<CashMachine> machine;
    CashStation station;
};

// The configured machine with the current station, read from the till's
// container above context; none without a machine, a station or a container.
std::optional<CashMachineStation> readCashMachineStation(const QWidget* context);
