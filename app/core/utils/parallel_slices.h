#pragma once

#include <QtGlobal>

#include <functional>

class QThreadPool;

namespace parallel {

// Runs work(0) … work(count - 1), each once, on the calling thread and on
// the threads of pool (the shared pool when null) that are free now, and
// returns when all have run. The caller takes its share itself and nothing
// is queued behind busy threads, so a call from a thread of that pool, even
// its only one, never waits on work that cannot start. The first failure
// escaping work is thrown once all have run.
void forEach(qsizetype count, const std::function<void(qsizetype)>& work, QThreadPool* pool = nullptr);

} // namespace parallel
