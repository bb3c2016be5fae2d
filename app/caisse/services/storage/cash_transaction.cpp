/*
 * Converts cash-machine operations to and from JSON, keeps their dates to the microsecond and
 * derives the amounts moved, given as change or still owed. Reading is lenient about absent values
 * and unknown names, which fall back to defaults, but refuses amounts whose magnitude can't be
 * expressed. Dates go through parse on the way in and toIsoString on the way out, and the two must
 * agree for a record to survive the round trip. A record is updated by copying it with copyWith,
 * which leaves the source unchanged.
 */
#include "caisse/services/storage/cash_transaction.h"

#include "caisse/services/json_fields.h"
#include "core/utils/checked_sums.h"
#include "core/utils/clock.h"

#include <QRegularExpression>
#include <QTimeZone>

using namespace caisse_json;

namespace {

// C++ division rounds towards zero, so a negative value with a remainder needs one less: -1500 by
// 1000 gives -1, corrected to -2. The divisor must be positive.
qint64 floorDivide(qint64 value, qint64 by) { return value / by - ((value % by != 0 && value < 0) ? 1 : 0); }

// Flooring keeps the remainder within 0..999 even before 1970: -1500 microseconds become -2
// milliseconds and 500 extra.
MicroDateTime fromEpochMicros(qint64 micros)
{
    const qint64 millis = floorDivide(micros, 1000);
    return MicroDateTime{QDateTime::fromMSecsSinceEpoch(millis), int(micros - millis * 1000)};
}

Json cashTextOrNull(const std::optional<QString>& text) { return text ? Json(json::str(*text)) : Json(nullptr); }

// An absent or unreadable date becomes the epoch, so a bad date text alone doesn't make the record
// unreadable.
MicroDateTime cashDateOf(const Json& object, const char* key)
{
    const std::optional<QString> text = optionalText(object, key);
    if (!text)
        return MicroDateTime::epoch();
    return MicroDateTime::parse(*text).value_or(MicroDateTime::epoch());
}

} // namespace

MicroDateTime MicroDateTime::now() { return MicroDateTime{Clock::now(), 0}; }

MicroDateTime MicroDateTime::epoch() { return MicroDateTime{QDateTime::fromMSecsSinceEpoch(0), 0}; }

// No zone is written, and parse takes a text without one as local time. The padding to three
// digits matters: 123 ms and 45 µs give ".123045", while ".12345" would be read back as 123450 µs.
QString MicroDateTime::toIsoString() const
{
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (extraMicros != 0)
        text += QStringLiteral("%1").arg(extraMicros, 3, 10, QLatin1Char('0'));
    return text;
}

std::optional<MicroDateTime> MicroDateTime::parse(const QString& text)
{
    // Groups 1 to 3 are the date, 4 to 7 the time and its fraction, 8 the "Z", 9 to 11 the offset.
    // Groups that didn't take part read as 0, so a date alone means midnight.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?\s*(?:([Zz])|([+-])(\d{2}):?(\d{2})?)?\s*$)"));
    const QRegularExpressionMatch found = pattern.match(text);
    if (!found.hasMatch())
        return std::nullopt;
    const QDate date(found.captured(1).toInt(), found.captured(2).toInt(), found.captured(3).toInt());
    const int hour = found.captured(4).toInt();
    const int minute = found.captured(5).toInt();
    const int second = found.captured(6).toInt();
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The fraction to the microsecond, rounded.
    const QString digits = found.captured(7);
    // Short fractions are padded on the right: "5" becomes 500000. The seventh digit rounds:
    // "1234567" gives 123457. "9999996" gives 1000000, a full second, which the sum at the end
    // carries over.
    qint64 fraction = digits.left(6).leftJustified(6, QLatin1Char('0')).toLongLong();
    if (digits.size() > 6 && digits.at(6) >= QLatin1Char('5'))
        fraction += 1;
    const QTime time(hour, minute, second);
    qint64 millis = 0;
    if (!found.captured(8).isEmpty()) {
        millis = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    } else if (!found.captured(9).isEmpty()) {
        // The clock reading is first taken as UTC, then the offset is removed: 14:00+02:00 is
        // 12:00 UTC, and 14:00-02:00 is 16:00 UTC.
        const int offset = (found.captured(10).toInt() * 60 + found.captured(11).toInt()) * 60 * 1000;
        millis = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch() - (found.captured(9) == u"-" ? -offset : offset);
    } else {
        millis = QDateTime(date, time).toMSecsSinceEpoch();
    }
    return fromEpochMicros(millis * 1000 + fraction);
}

// extraMicros can be left out: it only adds less than a millisecond, which never reaches the next
// whole second.
qint64 MicroDateTime::flooredSeconds() const { return floorDivide(local.toMSecsSinceEpoch(), 1000); }

// These names are stored in the records. Changing one makes records already written read back as
// sale.
QString cashOperationKindName(CashOperationKind kind)
{
    switch (kind) {
    case CashOperationKind::sale:
        return QStringLiteral("sale");
    case CashOperationKind::payout:
        return QStringLiteral("payout");
    case CashOperationKind::load:
        return QStringLiteral("load");
    case CashOperationKind::withdrawal:
        return QStringLiteral("withdrawal");
    }
    return QStringLiteral("sale");
}

QString cashOperationKindLabel(CashOperationKind kind)
{
    switch (kind) {
    case CashOperationKind::sale:
        return QStringLiteral("Encaissement");
    case CashOperationKind::payout:
        return QStringLiteral("Remboursement");
    case CashOperationKind::load:
        return QStringLiteral("Chargement");
    case CashOperationKind::withdrawal:
        return QStringLiteral("Retrait");
    }
    return QStringLiteral("Encaissement");
}

// Inverts cashOperationKindName by comparing names exactly. A new kind must join this list too, or
// it would be written under its name and read back as sale.
CashOperationKind cashOperationKindFromName(const std::optional<QString>& name)
{
    for (const CashOperationKind kind :
         {CashOperationKind::sale, CashOperationKind::payout, CashOperationKind::load, CashOperationKind::withdrawal})
        if (name && cashOperationKindName(kind) == *name)
            return kind;
    return CashOperationKind::sale;
}

CashTransaction CashTransaction::fromJson(const Json& object)
{
    requireObject(object, "cash_transaction");
    CashTransaction read;
    read.aliasId = optionalText(object, "alias_id").value_or(QString());
    read.kind = cashOperationKindFromName(optionalText(object, "kind"));
    read.posId = optionalText(object, "pos_id");
    read.scope = optionalText(object, "scope").value_or(QString());
    read.saleUuid = optionalText(object, "sale_uuid").value_or(QString());
    read.quoteUuid = optionalText(object, "quote_uuid").value_or(QString());
    read.posUser = optionalText(object, "pos_user").value_or(QString());
    read.amountMinor = optionalTruncated(object, "amount_minor").value_or(0);
    read.operationId = optionalText(object, "operation_id");
    const std::optional<QString> state = optionalText(object, "state");
    // An absent state and an unrecognised one both become unknown, which keeps the outcome open
    // rather than assuming success or failure.
    read.state = state ? cashOperationStateFromName(*state).value_or(CashOperationState::unknown) : CashOperationState::unknown;
    read.machineState = optionalText(object, "machine_state");
    read.totalInMinor = optionalTruncated(object, "total_in_minor").value_or(0);
    read.totalOutMinor = optionalTruncated(object, "total_out_minor").value_or(0);
    // Their magnitudes are shown and subtracted: one that has none is unreadable.
    if (!checked::magnitude(read.totalOutMinor))
        wrongKind("total_out_minor");
    if (!checked::magnitude(read.amountMinor))
        wrongKind("amount_minor");
    read.errorCode = optionalTruncated(object, "error_code");
    read.errorMessage = optionalText(object, "error_message");
    read.changeUnavailable = optionalBool(object, "change_unavailable").value_or(false);
    read.acknowledged = optionalBool(object, "acknowledged").value_or(false);
    read.imported = optionalBool(object, "imported").value_or(false);
    read.machineImported = optionalBool(object, "machine_imported").value_or(false);
    read.createdAt = cashDateOf(object, "created_at");
    read.updatedAt = cashDateOf(object, "updated_at");
    return read;
}

Json CashTransaction::toJson() const
{
    Json object = Json::object();
    object["alias_id"] = json::str(aliasId);
    object["kind"] = json::str(cashOperationKindName(kind));
    object["pos_id"] = cashTextOrNull(posId);
    object["scope"] = json::str(scope);
    object["sale_uuid"] = json::str(saleUuid);
    object["quote_uuid"] = json::str(quoteUuid);
    object["pos_user"] = json::str(posUser);
    object["amount_minor"] = amountMinor;
    object["operation_id"] = cashTextOrNull(operationId);
    object["state"] = json::str(cashOperationStateName(state));
    object["machine_state"] = cashTextOrNull(machineState);
    object["total_in_minor"] = totalInMinor;
    object["total_out_minor"] = totalOutMinor;
    // Null stays distinct from an error code of 0.
    object["error_code"] = errorCode ? Json(*errorCode) : Json(nullptr);
    object["error_message"] = cashTextOrNull(errorMessage);
    object["change_unavailable"] = changeUnavailable;
    object["acknowledged"] = acknowledged;
    object["imported"] = imported;
    object["machine_imported"] = machineImported;
    object["created_at"] = json::str(createdAt.toIsoString());
    object["updated_at"] = json::str(updatedAt.toIsoString());
    return object;
}

// An empty change means keep, so errorCode and errorMessage can be replaced but not cleared this
// way. updatedAt is the one field that must be given.
CashTransaction CashTransaction::copyWith(MicroDateTime newUpdatedAt, const CashTransactionChanges& changes) const
{
    CashTransaction copy = *this;
    copy.updatedAt = std::move(newUpdatedAt);
    if (changes.state)
        copy.state = *changes.state;
    if (changes.errorCode)
        copy.errorCode = changes.errorCode;
    if (changes.errorMessage)
        copy.errorMessage = changes.errorMessage;
    if (changes.acknowledged)
        copy.acknowledged = *changes.acknowledged;
    if (changes.imported)
        copy.imported = *changes.imported;
    if (changes.machineImported)
        copy.machineImported = *changes.machineImported;
    return copy;
}

// Sales and loads count what went in, payouts and withdrawals what came out, without its sign.
// Change isn't deducted: a sale with 2000 in and -500 out moved 2000, and changeMinor gives 500.
// The fallback to 0 can't occur for records from fromJson, which refuses such totals.
qint64 CashTransaction::movedMinor() const
{
    if (kind == CashOperationKind::sale || kind == CashOperationKind::load)
        return totalInMinor;
    return checked::magnitude(totalOutMinor).value_or(0);
}

qint64 CashTransaction::changeMinor() const
{
    if (kind != CashOperationKind::sale || totalOutMinor == 0)
        return 0;
    return checked::magnitude(totalOutMinor).value_or(0);
}

// What a payout still owes: 5000 asked and -3000 out leave 2000. Paying out more than asked gives
// 0, as does a difference that can't be computed.
qint64 CashTransaction::shortfallMinor() const
{
    if (kind != CashOperationKind::payout)
        return 0;
    const qint64 missing = checked::difference(amountMinor, movedMinor()).value_or(0);
    return missing > 0 ? missing : 0;
}
