#include "core/utils/clock.h"

namespace {
std::optional<QDateTime> g_now;
}

QDateTime Clock::nowUtc() { return g_now ? *g_now : QDateTime::currentDateTimeUtc(); }

void Clock::setForTesting(std::optional<QDateTime> now) { g_now = now ? std::optional(now->toUTC()) : std::nullopt; }

void Clock::advanceForTesting(std::chrono::milliseconds by)
{
    if (g_now)
        g_now = g_now->addMSecs(by.count());
}
