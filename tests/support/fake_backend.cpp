/*
 * An HTTP server on a free local port that answers from registered routes and records what it
 * receives. Each request is turned into Qt types, logged, matched against the routes and answered
 * by the chosen handler, or with 404 when none matches. Tests add routes and read the log from
 * their own thread while the server works on others, so one mutex guards both lists.
 */
#include "support/fake_backend.h"

#include <QUrl>
#include <QUrlQuery>

#include <httplib.h>

#include <thread>

// Names were lower-cased when recorded, so only the argument needs it here. A repeated header
// gives its first value. A missing one gives an empty string, as an empty header does; hasHeader
// tells them apart.
QString RecordedRequest::header(const QString& name) const
{
    const QString lower = name.toLower();
    for (const auto& [key, value] : headers)
        if (key == lower)
            return value;
    return {};
}

bool RecordedRequest::hasHeader(const QString& name) const
{
    const QString lower = name.toLower();
    for (const auto& entry : headers)
        if (entry.first == lower)
            return true;
    return false;
}

// Searches the raw query and decodes each piece after splitting, so an encoded & or = inside a
// value does not cut it. The first match wins: "a=1&a=2" gives 1. A plus sign stays a plus.
QString RecordedRequest::queryValue(const QString& key) const
{
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // Without an equals sign eq is -1, and left(-1) returns the whole piece, so a bare key is
        // still found.
        const QString k = QUrl::fromPercentEncoding(pair.left(eq).toUtf8());
        if (k == key)
            return eq < 0 ? QString() : QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
    }
    return {};
}

struct Route {
    QString method;
    QString path;
    FakeBackend::Handler handler;
};

struct FakeBackend::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    QList<Route> routes;
    QList<RecordedRequest> log;

    void handle(const httplib::Request& request, httplib::Response& response)
    {
        RecordedRequest recorded;
        recorded.method = QString::fromStdString(request.method);
        recorded.path = QString::fromStdString(request.path);
        recorded.target = QString::fromStdString(request.target);
        // The query is cut from the raw target, so its encoding and order stay as sent.
        const auto question = request.target.find('?');
        if (question != std::string::npos)
            recorded.query = QString::fromStdString(request.target.substr(question + 1));
        for (const auto& [name, value] : request.headers)
            recorded.headers.append({QString::fromStdString(name).toLower(), QString::fromStdString(value)});
        recorded.body = QByteArray::fromStdString(request.body);
        for (const auto& [key, value] : request.params)
            recorded.params.append({QString::fromStdString(key), QString::fromStdString(value)});
        for (const auto& [name, part] : request.files)
            recorded.parts.append({QString::fromStdString(part.name), QString::fromStdString(part.filename),
                                   QString::fromStdString(part.content_type), QByteArray::fromStdString(part.content)});

        Handler handler;
        {
            std::lock_guard lock(mutex);
            // Logged before the search, so a request that no route matches can still be seen by
            // the test.
            log.append(recorded);
            // The newest matching route wins, so a test can override a default.
            for (auto it = routes.crbegin(); it != routes.crend(); ++it) {
                const bool prefix = it->path.endsWith(QLatin1Char('*'));
                const bool matches = prefix ? recorded.path.startsWith(it->path.chopped(1)) : recorded.path == it->path;
                if (it->method == recorded.method && matches) {
                    handler = it->handler;
                    break;
                }
            }
        }
        // From here on the lock is released. A handler may therefore call on() or requests()
        // without deadlock, and a delayed answer does not hold up other requests.
        FakeResponse answer;
        answer.status = 404;
        if (handler)
            answer = handler(recorded);
        if (answer.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            response.set_header(name.toStdString(), value.toStdString());
        response.set_content(answer.body.toStdString(), answer.contentType.toStdString());
    }
};

FakeBackend::FakeBackend() : _impl(std::make_unique<Impl>())
{
    // One request per connection, so the server stops at once. The timeout
    // is how long a new connection may take to send that request: with 0 the
    // server drops any connection whose request comes more than ~10 ms after
    // it was accepted, which a loaded machine's client easily misses.
    _impl->server.set_keep_alive_timeout(2);
    _impl->server.set_keep_alive_max_count(1);
    // Captures the Impl itself, which sits on the heap at a fixed address.
    auto dispatch = [impl = _impl.get()](const httplib::Request& request, httplib::Response& response) {
        impl->handle(request, response);
    };
    _impl->server.Get(".*", dispatch);
    _impl->server.Post(".*", dispatch);
    _impl->server.Put(".*", dispatch);
    _impl->server.Patch(".*", dispatch);
    _impl->server.Delete(".*", dispatch);
    _impl->server.Options(".*", dispatch);
    // httplib answers HEAD through the GET routes.
    _impl->port = _impl->server.bind_to_any_port("127.0.0.1");
    // The port is already bound at this point, so the thread only has to accept connections.
    _impl->thread = std::thread([impl = _impl.get()] { impl->server.listen_after_bind(); });
    // Returns only once the server runs, so a test can send its first request right after
    // construction.
    while (!_impl->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeBackend::~FakeBackend()
{
    // stop makes the listening call return, which lets the join finish. The thread uses the Impl,
    // so it must have ended before the Impl is destroyed.
    _impl->server.stop();
    if (_impl->thread.joinable())
        _impl->thread.join();
}

int FakeBackend::port() const { return _impl->port; }

QString FakeBackend::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_impl->port); }

void FakeBackend::on(const QString& method, const QString& path, Handler handler)
{
    std::lock_guard lock(_impl->mutex);
    _impl->routes.append({method, path, std::move(handler)});
}

void FakeBackend::on(const QString& method, const QString& path, int status, QByteArray body)
{
    on(method, path, [status, body](const RecordedRequest&) {
        FakeResponse answer;
        answer.status = status;
        answer.body = body;
        return answer;
    });
}

// Gives the responses in order and then repeats the last one: A, B answers A, B, B, B. An empty
// list answers 404.
void FakeBackend::onSequence(const QString& method, const QString& path, QList<FakeResponse> responses)
{
    // Handlers run outside the server's lock and may overlap, so the sequence carries its own
    // mutex, shared with every copy of the handler.
    auto state = std::make_shared<std::pair<std::mutex, QList<FakeResponse>>>();
    state->second = std::move(responses);
    on(method, path, [state](const RecordedRequest&) {
        std::lock_guard lock(state->first);
        if (state->second.size() > 1)
            return state->second.takeFirst();
        if (state->second.isEmpty()) {
            FakeResponse missing;
            missing.status = 404;
            return missing;
        }
        return state->second.first();
    });
}

QList<RecordedRequest> FakeBackend::requests() const
{
    // Returns a copy made under the lock, which the caller can read while more requests arrive.
    std::lock_guard lock(_impl->mutex);
    return _impl->log;
}

QList<RecordedRequest> FakeBackend::requests(const QString& method, const QString& path) const
{
    QList<RecordedRequest> out;
    // requests() takes the lock itself; holding it here as well would deadlock. The path is
    // compared exactly, with no star.
    for (const auto& request : requests())
        if (request.method == method && request.path == path)
            out.append(request);
    return out;
}

int FakeBackend::count(const QString& method, const QString& path) const { return int(requests(method, path).size()); }

// Empties the log only; the routes stay registered.
void FakeBackend::clearRequests()
{
    std::lock_guard lock(_impl->mutex);
    _impl->log.clear();
}
