#pragma once

#include <QtGlobal>

#include <optional>

// Sums, differences and negations of received whole numbers (cents, counts)
// that say when the result does not fit instead of wrapping or trapping:
// -INT64_MIN and INT64_MAX + 1 have no qint64.
namespace checked {

inline std::optional<qint64> sum(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_add_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

inline std::optional<qint64> difference(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_sub_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

inline std::optional<qint64> negated(qint64 a) { return difference(0, a); }

// The magnitude, none for INT64_MIN.
inline std::optional<qint64> magnitude(qint64 a) { return a < 0 ? negated(a) : std::optional<qint64>(a); }

} // namespace checked
