#include "worker_pool.h"

#include <QCoreApplication>

QThreadPool* WorkerPool::get()
{
    // Made again for a later application (tests make one after another).
    if (!_pool) {
        _pool = new QThreadPool(QCoreApplication::instance());
        _pool->setMaxThreadCount(_maxThreads);
        // A thread or two kept for the program's life: none is ever leaving
        // while the program ends (the leak check of the tests stops every
        // thread, and one met on its way out crashed it).
        _pool->setExpiryTimeout(-1);
    }
    return _pool;
}
