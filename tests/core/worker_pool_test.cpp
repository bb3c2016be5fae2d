#include "core/utils/worker_pool.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// A pool nobody owns ends the program with its work cut off, and threads
// that expire 30 s after their last job may be on their way out when the
// leak check at exit stops them all.
TEST(WorkerPool, TheApplicationOwnsItAndItsEndWaitsForTheWorkUnderWay)
{
    WorkerPool pool(1);
    QPointer<QThreadPool> made = pool.get();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->parent(), QCoreApplication::instance());
    EXPECT_EQ(made->maxThreadCount(), 1);
    EXPECT_EQ(made->expiryTimeout(), -1);
    EXPECT_EQ(pool.get(), made.data());

    QSemaphore started;
    QSemaphore gate;
    std::atomic<bool> written = false;
    QFuture<void> job = QtConcurrent::run(made.data(), [&] {
        started.release();
        gate.acquire();
        written = true;
    });
    started.acquire();
    std::thread opener([&] { gate.release(); });
    // What the application's end does with its children.
    delete made.data();
    EXPECT_TRUE(written);
    EXPECT_TRUE(job.isFinished());
    opener.join();

    // Made again for a later application.
    QThreadPool* again = pool.get();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parent(), QCoreApplication::instance());
}
