/*
 * Exercises coroutine helpers: an operation shared by several waiters, a wait with a limit, a
 * launch tied to its owner's lifetime, and a clock and limits that a test can replace. The small
 * coroutines at the top play the operations and the waiters, and kit::await or kit::waitUntil lets
 * them run to their end. The run counter and the clock override outlive a single test, so whoever
 * relies on one must reset it.
 */
#include "core/utils/async.h"
#include "core/utils/clock.h"

#include "support/widget_kit.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Raised at each start of slowValue, before its first suspension. The Launch test raises it too,
// so zero it before counting.
int g_runs = 0;

QCoro::Task<int> slowValue(int value, std::chrono::milliseconds wait)
{
    ++g_runs;
    co_await delay(wait);
    co_return value;
}

// Ends once *released is set: as long as the test wants.
QCoro::Task<int> heldValue(int value, std::shared_ptr<bool> released)
{
    while (!*released)
        co_await delay(1ms);
    co_return value;
}

QCoro::Task<int> slowFailure()
{
    co_await delay(10ms);
    throw ApiFailure("refusé");
}

QCoro::Task<int> waitShared(SharedTask<int> op) { co_return co_await op; }

QCoro::Task<int> waitSharedWithLimit(SharedTask<int> op) { co_return co_await op.waitFor(20ms, "Trop tard"); }

// Reports through pointers because the test does not await this task; both targets must outlive
// it.
QCoro::Task<void> markAfter(QObject* owner, bool* reached, std::exception_ptr* error)
{
    try {
        co_await guarded(owner, slowValue(1, 30ms));
        *reached = true;
    } catch (const Cancelled&) {
        *error = std::current_exception();
        // Rethrown so that launch itself receives the cancellation and has to absorb it.
        throw;
    }
}

} // namespace

TEST(SharedTask, ManyWaitersShareOneRunAndOneFailure)
{
    g_runs = 0;
    SharedTask<int> op(slowValue(7, 20ms));
    auto a = waitShared(op);
    auto b = waitShared(op);
    EXPECT_EQ(kit::await(std::move(a)), 7);
    EXPECT_EQ(kit::await(std::move(b)), 7);
    // A waiter that comes after the end gets the stored result without a second run.
    EXPECT_EQ(kit::await(waitShared(op)), 7); // already done
    EXPECT_EQ(g_runs, 1);

    SharedTask<int> failing(slowFailure());
    EXPECT_THROW(kit::await(waitShared(failing)), ApiFailure);
    EXPECT_THROW(kit::await(waitShared(failing)), ApiFailure);
}

TEST(SharedTask, AWaiterGivesUpWithoutStoppingTheOperation)
{
    // The operation lasts until the waiter has given up.
    auto released = std::make_shared<bool>(false);
    SharedTask<int> op(heldValue(3, released));
    try {
        kit::await(waitSharedWithLimit(op));
        FAIL() << "expected a timeout";
    } catch (const TimeoutException& e) {
        EXPECT_EQ(e.message(), "Trop tard");
    }
    // The 20 ms limit ended the wait only: heldValue is still polling and later gives its 3 to a
    // new waiter.
    EXPECT_FALSE(op.isDone());
    *released = true;
    EXPECT_EQ(kit::await(waitShared(op)), 3);
}

TEST(Launch, GuardedStopsQuietlyWhenTheOwnerIsGone)
{
    bool reached = false;
    std::exception_ptr error;
    auto* owner = new QObject;
    launch(owner, markAfter(owner, &reached, &error));
    // Deleted well before slowValue's 30 ms are over, so the owner is gone when guarded would
    // resume.
    delete owner;
    ASSERT_TRUE(kit::waitUntil([&] { return bool(error); }));
    EXPECT_FALSE(reached);
    EXPECT_TRUE(error);

    QObject alive;
    launch(&alive, markAfter(&alive, &reached, &error));
    EXPECT_TRUE(kit::waitUntil([&] { return reached; }));
}

TEST(ClockTest, SettableNowAndTunables)
{
    Clock::setForTesting(QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC));
    Clock::advanceForTesting(90s);
    EXPECT_EQ(Clock::nowUtc(), QDateTime(QDate(2024, 2, 29), QTime(12, 1, 30), Qt::UTC));
    Clock::setForTesting(std::nullopt);
    // nullopt brings the real clock back; the margin covers the time between the two readings.
    EXPECT_LT(qAbs(Clock::nowUtc().secsTo(QDateTime::currentDateTimeUtc())), 5);

    static Tunable limit{15s};
    {
        ScopedTunable shorter(limit, 10ms);
        EXPECT_EQ(limit.ms(), 10);
    }
    EXPECT_EQ(limit.value(), 15s);
}
