/*
 * Reads, writes and deletes the saved count on a background worker and hands the caller a task to
 * await. save, load and clear work out the path and queue their job before they return, so jobs
 * run in the order of the calls. save also takes a ticket for its path, and a queued write whose
 * ticket is no longer the latest ends without writing.
 */
#include "stock/services/inventory_scan_store.h"

#include "core/utils/worker_pool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {

// One worker for every store of the process: the file is the device's one.
QThreadPool* scanStoreWorker()
{
    static WorkerPool worker(1);
    return worker.get();
}

// The ticket of the last save started, by file; a save that finds a newer
// one queued behind it leaves the writing to that one.
class ScanSaveTickets {
public:
    quint64 next(const QString& path)
    {
        // Tickets are taken on the caller's thread and checked on the worker's, hence the lock in
        // both methods.
        const QMutexLocker lock(&_mutex);
        // A path not seen before starts from 0, so its first ticket is 1.
        return ++_latest[path];
    }
    bool isLatest(const QString& path, quint64 ticket)
    {
        const QMutexLocker lock(&_mutex);
        return _latest.value(path) == ticket;
    }

private:
    QMutex _mutex;
    QHash<QString, quint64> _latest;
};

ScanSaveTickets& scanSaveTickets()
{
    static ScanSaveTickets tickets;
    return tickets;
}

// Taking the future by value lets the coroutine own it. The job is already queued by then and runs
// whether or not the task is awaited.
QCoro::Task<void> awaitScanStoreJob(QFuture<void> job) { co_await job; }

QCoro::Task<std::optional<InventoryScanSession>> awaitScanStoreLoad(QFuture<std::optional<InventoryScanSession>> job)
{
    co_return co_await job;
}

std::optional<InventoryScanSession> readScanStoreFile(const QString& path)
{
    QFile file(path);
    // A missing file, an unreadable text and a content that fromJson refuses all end the same way,
    // with no session.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Json> content = json::tryParse(file.readAll());
    if (!content)
        return std::nullopt;
    return InventoryScanSession::fromJson(*content);
}

} // namespace

InventoryScanStore::InventoryScanStore(DirectoryProvider directory) : _directory(std::move(directory)) {}

std::optional<QString> InventoryScanStore::_defaultDirectory()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

std::optional<QString> InventoryScanStore::filePath() const
{
    // Calling an empty std::function throws, so a store without a provider is treated as one
    // without a folder.
    const std::optional<QString> folder = _directory ? _directory() : std::nullopt;
    if (!folder || folder->isEmpty())
        return std::nullopt;
    return *folder + QLatin1Char('/') + QLatin1String(kFileName);
}

void InventoryScanStore::writeNow(const QString& path, const Json& content)
{
    // QSaveFile does not create folders, and the data folder may not exist yet on a first run.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QByteArray bytes = json::dump(content);
    // After a short write the temporary file is dropped and the previous one stays; only commit
    // puts the new content in its place.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

QCoro::Task<void> InventoryScanStore::save(const InventoryScanSession& session) const
{
    const std::optional<QString> path = filePath();
    if (!path)
        return awaitScanStoreJob(QtFuture::makeReadyFuture());
    const quint64 ticket = scanSaveTickets().next(*path);
    Json content = session.toJson();
    QFuture<void> job = QtConcurrent::run(scanStoreWorker(), [path = *path, content = std::move(content), ticket] {
        // If saves 1, 2 and 3 are queued while the worker is busy, 1 and 2 stop here and 3 alone
        // writes.
        if (!scanSaveTickets().isLatest(path, ticket))
            return;
        InventoryScanStore::writeNow(path, content);
    });
    return awaitScanStoreJob(std::move(job));
}

QCoro::Task<std::optional<InventoryScanSession>> InventoryScanStore::load() const
{
    const std::optional<QString> path = filePath();
    if (!path)
        return awaitScanStoreLoad(QtFuture::makeReadyFuture(std::optional<InventoryScanSession>()));
    return awaitScanStoreLoad(QtConcurrent::run(scanStoreWorker(), [path = *path] { return readScanStoreFile(path); }));
}

QCoro::Task<void> InventoryScanStore::clear() const
{
    const std::optional<QString> path = filePath();
    if (!path)
        return awaitScanStoreJob(QtFuture::makeReadyFuture());
    // Takes no ticket, so a save queued just before still writes, and its file is then removed.
    return awaitScanStoreJob(QtConcurrent::run(scanStoreWorker(), [path = *path] { QFile::remove(path); }));
}
