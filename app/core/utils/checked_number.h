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

} // namespace checked
