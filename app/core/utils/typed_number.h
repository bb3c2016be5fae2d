#pragma once

#include "core/utils/money.h"

#include <QString>
#include <QStringView>

#include <optional>

// The one reader of numbers a user typed, for every field of the program.
// It reads "12,5" and "12.5", thousands grouped by a space ("1 234,50", a
// no-break or narrow no-break space too) and a sign where the field allows
// one; never an exponent ("1e3"), a unit ("20 j", "8h") or words. What does
// not read is refused with a French message naming the field, for the form
// to show while it keeps what was typed: a typo is never saved as 0 or as a
// default.
namespace typed {

struct Rules {
    // A leading "-" (or "−") reads.
    bool negative = false;
    // At most this many decimals: 0 for a whole number.
    int decimals = 6;
    std::optional<exact::Decimal> min;
    std::optional<exact::Decimal> max;
    // An empty field is refused rather than read as no value.
    bool required = true;
};

class Reading {
public:
    static Reading of(exact::Decimal value) { return Reading(value, {}); }
    static Reading empty() { return Reading(std::nullopt, {}); }
    static Reading refused(QString message) { return Reading(std::nullopt, std::move(message)); }

    bool ok() const { return _refusal.isEmpty(); }
    // Nothing typed in a field that may stay empty.
    bool isEmpty() const { return ok() && !_value; }
    const std::optional<exact::Decimal>& value() const { return _value; }
    // "Jours attribués : nombre attendu."; empty when it read.
    const QString& refusal() const { return _refusal; }
    // The value as a double for a body that sends a JSON number (its
    // shortest text is the decimal read); none when empty or refused.
    std::optional<double> toDouble() const;
    // The value when it is whole and fits qint64.
    std::optional<qint64> whole() const;
    // The value × 10^places when it has no more decimals (cents at 2); none
    // when empty, refused or beyond qint64.
    std::optional<qint64> scaled(int places) const;
    // The value as the JSON decimal number a body sends (a whole value as
    // 12.0), written back exactly as read: 0,3 is 0.3 and 12,345 is 12.345;
    // none when empty, refused, or when it has more digits than a JSON
    // number carries back (readForJson refuses those).
    std::optional<Json> json() const;

private:
    Reading(std::optional<exact::Decimal> value, QString refusal) : _value(value), _refusal(std::move(refusal)) {}
    std::optional<exact::Decimal> _value;
    QString _refusal;
};

// The rules of an amount of money sent in cents: at most two decimals (what
// is sent is what was typed, never a third decimal rounded away), no sign,
// and at most 9 999 999 999 €, so that an amount times a quantity or a sum
// of amounts stays far inside qint64 cents. Reading::scaled(2) gives the cents.
inline Rules amountRules(bool required = true)
{
    return Rules{.decimals = 2, .max = exact::Decimal::of(9'999'999'999), .required = required};
}

// Reads what was typed in the field named label (as its label shows it).
Reading read(QStringView text, const QString& label, const Rules& rules = {});
// The same, for a value sent as a JSON number: a value with more digits than
// the number carries back exactly is refused as no number, never sent rounded.
Reading readForJson(QStringView text, const QString& label, const Rules& rules = {});
// The number alone, for readers that show their own message: none when refused or empty.
std::optional<exact::Decimal> number(QStringView text, const Rules& rules = {});

} // namespace typed
