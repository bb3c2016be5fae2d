#pragma once

#include <QtGlobal>

#include <optional>

// A double read from typed text, JSON or a device, turned into a whole number
// only when it fits: casting NaN, an infinity or 1e300 to qint64 is undefined.
namespace checked {

// Rounded half away from zero (2.5 is 3, -2.5 is -3); none when not finite
// or beyond what qint64 holds.
std::optional<qint64> rounded(double value);
// Cut towards zero (2.9 is 2, -2.9 is -2); none on the same inputs.
std::optional<qint64> truncated(double value);

// The sum, difference, negation or product of whole numbers that came from
// outside; none where the result passes qint64 (signed overflow is
// undefined, and -INT64_MIN is one).
std::optional<qint64> add(qint64 a, qint64 b);
std::optional<qint64> sub(qint64 a, qint64 b);
std::optional<qint64> neg(qint64 value);
std::optional<qint64> mul(qint64 a, qint64 b);
// The number as an int; none past its range.
std::optional<int> toInt(qint64 value);
// Cut towards zero into an int; none when not finite or past int.
std::optional<int> truncatedInt(double value);

// A running total of received numbers: none from the first step that does
// not fit, and none for good after it.
class Total {
public:
    Total& add(qint64 value);
    Total& subtract(qint64 value);
    // A term that did not read (none) leaves the total none too.
    Total& add(std::optional<qint64> value);
    std::optional<qint64> value() const { return _value; }
    bool fits() const { return _value.has_value(); }

private:
    std::optional<qint64> _value = 0;
};

} // namespace checked
