/*
 * Turns doubles and 64-bit arithmetic into optional results, empty where the answer does not fit.
 * The overflow builtins report a wrap instead of leaving it undefined, and Total chains them: its
 * first empty step empties _value, and the later steps skip it.
 */
#include "core/utils/checked_number.h"

#include "core/utils/money.h"

#include <cmath>
#include <limits>

namespace checked {

std::optional<qint64> rounded(double value)
{
    // On the decimal the double shows, so that 4.5 is 5 and 2.675 stays
    // 2.675 before rounding; none when not finite or past qint64.
    const std::optional<exact::Decimal> decimal = exact::Decimal::ofDouble(value);
    return decimal ? decimal->rounded(0) : std::nullopt;
}

std::optional<qint64> truncated(double value)
{
    // 2^63 is exact as a double; every double of smaller size converts.
    constexpr double limit = 9223372036854775808.0;
    const double whole = std::trunc(value);
    // -2^63 is accepted, being INT64_MIN, while 2^63 is one past INT64_MAX. NaN and the infinities
    // come through trunc unchanged and stop at isfinite.
    if (!std::isfinite(whole) || whole >= limit || whole < -limit)
        return std::nullopt;
    return static_cast<qint64>(whole);
}

std::optional<qint64> add(qint64 a, qint64 b)
{
    qint64 result = 0;
    return __builtin_add_overflow(a, b, &result) ? std::nullopt : std::optional<qint64>(result);
}

std::optional<qint64> sub(qint64 a, qint64 b)
{
    qint64 result = 0;
    return __builtin_sub_overflow(a, b, &result) ? std::nullopt : std::optional<qint64>(result);
}

std::optional<qint64> neg(qint64 value) { return sub(0, value); }

std::optional<qint64> mul(qint64 a, qint64 b)
{
    qint64 result = 0;
    return __builtin_mul_overflow(a, b, &result) ? std::nullopt : std::optional<qint64>(result);
}

std::optional<int> toInt(qint64 value)
{
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

std::optional<int> truncatedInt(double value)
{
    // 2.5e9 passes the first step as a qint64 and fails the second, being past int.
    const std::optional<qint64> whole = truncated(value);
    return whole ? toInt(*whole) : std::nullopt;
}

Total& Total::add(qint64 value)
{
    if (_value)
        _value = checked::add(*_value, value);
    return *this;
}

Total& Total::subtract(qint64 value)
{
    if (_value)
        _value = checked::sub(*_value, value);
    return *this;
}

Total& Total::add(std::optional<qint64> value)
{
    // An empty term wipes the sum: 5, then none, then 3 ends empty, not at 8.
    if (!value)
        _value.reset();
    else
        add(*value);
    return *this;
}

} // namespace checked
