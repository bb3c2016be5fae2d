#pragma once

#include "caisse/services/cash_machine/cash_operation_state.h"
#include "core/utils/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A local date-time to the microsecond: QDateTime keeps milliseconds, the
// microseconds beyond them are kept beside it.
struct MicroDateTime {
    QDateTime local;      // local time, to the millisecond
    int extraMicros = 0;  // 0..999, the microseconds beyond local's milliseconds

    static MicroDateTime now(); // from Clock
    static MicroDateTime epoch();
    // ISO 8601 as "yyyy-MM-ddTHH:mm:ss.zzz", with six fraction digits when extraMicros is not 0.
    QString toIsoString() const;
    // "yyyy-MM-dd[T ]HH:mm[:ss[.fraction]]" with an optional "Z" or "±hh[:mm]"; none when unreadable.
    static std::optional<MicroDateTime> parse(const QString& text);
    // Whole seconds since the epoch, rounded towards minus infinity.
    qint64 flooredSeconds() const;

    bool operator==(const MicroDateTime& other) const
    {
        return local.toMSecsSinceEpoch() == other.local.toMSecsSinceEpoch() && extraMicros == other.extraMicros;
    }
};

// The kind of a cash-machine operation, stored by name.
enum class CashOperationKind { sale, payout, load, withdrawal };

QString cashOperationKindName(CashOperationKind kind);
// The label screens put before its amount ("Encaissement", ...).
QString cashOperationKindLabel(CashOperationKind kind);
// The kind of that name; sale for a missing or unknown name.
CashOperationKind cashOperationKindFromName(const std::optional<QString>& name);

// The named changes of CashTransaction::copyWith; none keeps the field.
struct CashTransactionChanges {
    std::optional<CashOperationState> state;
    std::optional<qint64> errorCode;
    std::optional<QString> errorMessage;
    std::optional<bool> acknowledged;
    std::optional<bool> imported;
    std::optional<bool> machineImported;
};

// One cash-machine operation as the till records it, amounts in cents.
struct CashTransaction {
    QString aliasId;
    CashOperationKind kind = CashOperationKind::sale;
    std::optional<QString> posId;
    QString scope;
    QString saleUuid;
    QString quoteUuid;
    QString posUser;
    qint64 amountMinor = 0;
    std::optional<QString> operationId;
    CashOperationState state = CashOperationState::unknown;
    std::optional<QString> machineState;
    qint64 totalInMinor = 0;
    qint64 totalOutMinor = 0; // the machine may report it negative
    std::optional<qint64> errorCode;
    std::optional<QString> errorMessage;
    bool changeUnavailable = false;
    bool acknowledged = false;
    bool imported = false;
    bool machineImported = false;
    MicroDateTime createdAt = MicroDateTime::epoch();
    MicroDateTime updatedAt = MicroDateTime::epoch();

    // FormatException on a value of the wrong kind.
    static CashTransaction fromJson(const Json& object);
    // All 21 keys, in order, nulls written.
    Json toJson() const;

    CashTransaction copyWith(MicroDateTime newUpdatedAt, const CashTransactionChanges& changes = {}) const;

    qint64 movedMinor() const;
    qint64 changeMinor() const;
    qint64 shortfallMinor() const;

    bool operator==(const CashTransaction&) const = default;
};
