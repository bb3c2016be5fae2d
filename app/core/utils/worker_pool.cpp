#include "worker_pool.h"

#include <QCoreApplication>

QThreadPool* WorkerPool::get()
{
    // Made again for a later application (tests make one after another).
    if (!_pool) {
        _pool = new QThreadPool(QCoreApplication::instance());
        _pool->setMaxThreadCount(_maxThreads);
    }
    return _pool;
}
