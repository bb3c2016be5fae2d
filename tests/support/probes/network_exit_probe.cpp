// Ends the application object, round after round, while requests are held
// at a server that answers only once the object is gone: a load and a write
// of a client that outlives the application object, a first exchange on a
// thread of its own, and a picture. The application ends its network with
// its event loop as the program does (network_exit). Each round checks that
// every request ended before the object went and that no network thread is
// left after it; the held answers then come, and the client goes. Exits 0
// when every round held; the sanitizers watch for an event handled after.
// Argument: the number of rounds.
#include "../test_write.h"
#include "core/http/http_exchange.h"
#include "core/http/network_exit.h"
#include "core/http/photo_fetch.h"
#include "core/http/plain_http_client.h"
#include "core/utils/exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTimer>

#include <httplib.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr int kRequestsPerRound = 4;

// Answers each request only once let go.
class Hold {
public:
    void wait()
    {
        std::unique_lock lock(_mutex);
        const int number = ++_arrived;
        _changed.notify_all();
        _changed.wait_for(lock, std::chrono::minutes(1), [&] { return _released >= number; });
    }
    int arrived()
    {
        const std::lock_guard lock(_mutex);
        return _arrived;
    }
    void release()
    {
        const std::lock_guard lock(_mutex);
        _released = _arrived;
        _changed.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _arrived = 0;
    int _released = 0;
};

// The network threads of the process's managers, by the name the toolkit gives them.
int networkThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QNetworkAccessM"))
            ++count;
    }
    return count;
}

bool waitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // No event loop is left to wait in: the threads go on their own.
        std::this_thread::yield();
    }
    return true;
}

struct Ends {
    int ended = 0;
};

template <typename T>
QCoro::Task<void> noteEnd(QCoro::Task<T> request, std::shared_ptr<Ends> ends)
{
    try {
        co_await std::move(request);
    } catch (...) {
    }
    ++ends->ended;
}

HttpRequest heldRequest(const QString& base, QByteArray method)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = QUrl(base + QStringLiteral("/held"));
    request.sendOnce = request.method != "GET";
    if (request.sendOnce)
        request.body = "{}";
    return request;
}

http_exchange::Prepared heldExchange(const QString& base)
{
    return {"GET", QUrl(base + QStringLiteral("/held")), {}, {}, std::chrono::minutes(1), std::chrono::minutes(1)};
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    Hold hold;
    httplib::Server server;
    // The server waits for a connection's first request as it waits between
    // two requests of one connection (its keep-alive time-out). With none, a
    // connection whose request is not there within about 10 ms of its accept
    // is closed unread, and on a loaded machine a client's network thread
    // often writes later than that: a load is sent again on a new
    // connection, but a write sent once never reaches the server. So it waits
    // as long as a held request does; every client is gone by the end, and
    // the server still stops at once.
    server.set_keep_alive_timeout(60);
    server.set_read_timeout(60, 0);
    const auto held = [&hold](const httplib::Request&, httplib::Response& response) {
        hold.wait();
        response.set_content("{}", "application/json");
    };
    server.Get("/held", held);
    server.Post("/held", held);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    int failures = 0;
    const auto fail = [&failures](int round, const char* what) {
        std::fprintf(stderr, "round %d: %s\n", round, what);
        ++failures;
    };
    for (int round = 0; round < rounds && failures == 0; ++round) {
        // Made before the application object and kept past it, as a
        // long-lived owner's client is.
        std::optional<PlainHttpClient> keeper;
        auto ends = std::make_shared<Ends>();
        {
            int appArgc = 1;
            QCoreApplication application(appArgc, argv);
            network_exit::endWithLoopOf(application);
            keeper.emplace();
            const int before = hold.arrived();
            (void)noteEnd(keeper->load(heldRequest(base, "GET")), ends);
            (void)noteEnd(keeper->send(testWrite(), heldRequest(base, "POST")), ends);
            (void)noteEnd(http_exchange::exchangeOnItsOwnThread(heldExchange(base)), ends);
            (void)noteEnd(fetchPhoto(QUrl(base + QStringLiteral("/held")), 1024), ends);
            // The loop ends once every request is held at the server, or
            // after a minute, said: a request that never reached it.
            QTimer watch;
            QElapsedTimer waited;
            waited.start();
            bool arrived = true;
            QObject::connect(&watch, &QTimer::timeout, &application, [&hold, &waited, &arrived, before] {
                if (hold.arrived() >= before + kRequestsPerRound) {
                    QCoreApplication::exit(0);
                } else if (waited.elapsed() > 60000) {
                    arrived = false;
                    QCoreApplication::exit(0);
                }
            });
            watch.start(1);
            application.exec();
            if (!arrived) {
                std::fprintf(stderr, "round %d: %d of %d requests reached the server\n", round, hold.arrived() - before,
                             kRequestsPerRound);
                fail(round, "a request never reached the server");
            }
            if (ends->ended != kRequestsPerRound)
                fail(round, "a request had not ended when the event loop did");
            if (http_exchange::requestsInFlight() != 0)
                fail(round, "a request was still counted in flight");
        }
        if (!waitFor([] { return networkThreads() == 0; }))
            fail(round, "a network thread outlived the application object");
        // The answers come now, to a process without an application object.
        hold.release();
        keeper.reset();
    }
    hold.release();
    server.stop();
    serving.join();
    return failures == 0 ? 0 : 1;
}
