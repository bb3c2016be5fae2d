#pragma once

#include <QPointer>
#include <QThreadPool>

// A pool of workers of its own, for work that must neither wait behind nor
// hold up the toolkit's shared pool. The application owns it: its end waits
// for the work under way (a save is written whole) and joins the threads, so
// none is still running, or idly expiring, while the program ends.
// Reached from the UI thread only.
class WorkerPool {
public:
    explicit WorkerPool(int maxThreads) : _maxThreads(maxThreads) {}
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    QThreadPool* get();

private:
    int _maxThreads;
    QPointer<QThreadPool> _pool;
};
