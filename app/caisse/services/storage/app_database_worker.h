#pragma once

// The worker of AppDatabase: one thread, one connection, statements in the
// order issued. Private to the storage files.

#include "caisse/services/storage/app_database.h"
#include "core/utils/exceptions.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/SQLiteCpp.h>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <memory>
#include <optional>

namespace app_database_detail {

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<T> awaitOutcome(QFuture<Outcome<T>> future)
{
    Outcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

inline QCoro::Task<void> awaitDone(QCoro::Task<bool> task) { (void)co_await std::move(task); }

// Whole seconds since the epoch, rounded towards minus infinity.
qint64 flooredSecondsNow();
QDateTime localFromSeconds(qint64 seconds);

std::string utf8(const QString& text);
QString textOfColumn(const SQLite::Column& column);

// A stored payload read back as a JSON object; FormatException otherwise.
Json payloadObject(const std::string& payload);
// A stored product read back; FormatException as fromJson gives it.
Product storedProduct(const std::string& payload);

// SQLite's own text ("database is locked", "database or disk is full") is
// English and reaches the till's screens: its failures become a StateError
// whose message is a French sentence chosen by the result code.
StateError localStoreFailure(const SQLite::Exception& failure);

} // namespace app_database_detail

struct AppDatabase::Worker {
    explicit Worker(QString folder);
    ~Worker();

    // On the worker thread: the open connection, opened (and its schema
    // made current) on first use.
    SQLite::Database& connection();
    void closeConnection();

    // Runs job(connection) on the worker thread; its value or its failure
    // comes back to the awaiting caller.
    template <typename T, typename Job>
    QCoro::Task<T> submit(Job job)
    {
        QFuture<app_database_detail::Outcome<T>> future = QtConcurrent::run(&pool, [this, job = std::move(job)]() {
            app_database_detail::Outcome<T> outcome;
            try {
                outcome.value.emplace(job(connection()));
            } catch (const SQLite::Exception& failure) {
                outcome.error = std::make_exception_ptr(app_database_detail::localStoreFailure(failure));
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
        return app_database_detail::awaitOutcome<T>(std::move(future));
    }

    const QString folder;
    const QString path;
    std::unique_ptr<SQLite::Database> database;
    std::exception_ptr lastingFailure; // the folder is unknown, or the file is newer than this program
    bool closed = false;
    // Declared last: destroyed first, it waits for the statements still queued.
    QThreadPool pool;
};
