#include "core/utils/parallel_slices.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

// Slices asked from a thread of the pool they would run on, even its only
// one, run on that thread: a nested wait on the pool's own queue froze the
// till's catalog reading on a one-core machine.
TEST(ParallelSlices, EachRunsOnceAndACallFromThePoolsOwnThreadsEnds)
{
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        std::vector<std::atomic<int>> runs(1000);
        std::atomic<int> nested = 0;
        // Every thread of the pool busy with an outer call, each slicing again on the same pool.
        std::vector<QFuture<void>> outer;
        for (int caller = 0; caller < threads; ++caller)
            outer.push_back(QtConcurrent::run(&pool, [&] {
                parallel::forEach(qsizetype(runs.size()), [&](qsizetype at) { ++runs[size_t(at)]; }, &pool);
                parallel::forEach(8, [&](qsizetype) { ++nested; }, &pool);
            }));
        // A limit only so that a regression fails instead of hanging the suite.
        ASSERT_TRUE(pool.waitForDone(120000));
        for (const std::atomic<int>& count : runs)
            ASSERT_EQ(count.load(), threads);
        EXPECT_EQ(nested.load(), 8 * threads);
    }
}

TEST(ParallelSlices, AFailureIsThrownOnceEverySliceHasRun)
{
    std::atomic<int> ran = 0;
    EXPECT_THROW(parallel::forEach(64,
                                   [&](qsizetype at) {
                                       ++ran;
                                       if (at == 3)
                                           throw std::runtime_error("tranche illisible");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 64);
    parallel::forEach(0, [&](qsizetype) { ++ran; });
    EXPECT_EQ(ran.load(), 64);
}
