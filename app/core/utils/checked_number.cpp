#include "core/utils/checked_number.h"

#include "core/utils/money.h"

#include <cmath>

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
    if (!std::isfinite(whole) || whole >= limit || whole < -limit)
        return std::nullopt;
    return static_cast<qint64>(whole);
}

} // namespace checked
