/*
 * Spreads indexes over threads: the caller and its helpers run the same loop, each claiming the
 * next index from one atomic counter. A second counter tells when all have run, and the caller
 * sleeps until it reaches count. The state is shared by pointer, since a helper may start after
 * the caller has left; it then finds no index and never touches work.
 */
#include "core/utils/parallel_slices.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace {

struct Shared {
    qsizetype count = 0;
    // The caller's work: read only for an index below count, and the caller
    // returns only once every such index has run.
    const std::function<void(qsizetype)>* work = nullptr;
    std::atomic<qsizetype> next{0};
    std::atomic<qsizetype> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::exception_ptr failure;
};

void drain(Shared& shared)
{
    for (qsizetype index = shared.next.fetch_add(1); index < shared.count; index = shared.next.fetch_add(1)) {
        try {
            (*shared.work)(index);
        } catch (...) {
            // A failed index still counts as done below, or the caller would wait forever.
            const std::lock_guard<std::mutex> lock(shared.mutex);
            if (!shared.failure)
                shared.failure = std::current_exception();
        }
        if (shared.done.fetch_add(1) + 1 == shared.count) {
            // Taken so that the wake-up cannot fall between the caller's check of done and its
            // sleep.
            const std::lock_guard<std::mutex> lock(shared.mutex);
            shared.finished.notify_all();
        }
    }
}

} // namespace

void parallel::forEach(qsizetype count, const std::function<void(qsizetype)>& work, QThreadPool* pool)
{
    if (count <= 0)
        return;
    if (!pool)
        pool = QThreadPool::globalInstance();
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->work = &work;
    // The caller runs one share itself, so 4 indexes need at most 3 helpers and a single one needs
    // none.
    const qsizetype helpers = std::min<qsizetype>(count - 1, pool->maxThreadCount());
    for (qsizetype i = 0; i < helpers; ++i)
        if (!pool->tryStart([shared] { drain(*shared); }))
            break;
    drain(*shared);
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done.load() == count; });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}
