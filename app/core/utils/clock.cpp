/*
 * Reads the system clock in UTC unless a time is fixed.
 */
#include "core/utils/clock.h"

std::optional<QDateTime>& Clock::_fixed()
{
    static std::optional<QDateTime> fixed;
    return fixed;
}

QDateTime Clock::nowUtc() { return _fixed() ? *_fixed() : QDateTime::currentDateTimeUtc(); }
