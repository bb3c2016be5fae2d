#include "core/http/http_exchange.h"

#include "core/auth/configured_trust.h"
#include "core/utils/exceptions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <cstring>
#include <exception>
#include <optional>

namespace http_exchange {

namespace {

const QByteArray kExchangeAuthorization = "Authorization";
const QByteArray kExchangeCompanyHeader = "X-Vortan-Company-Slug";

bool isExchangeRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool sameExchangeOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

// Watches one reply: the head must arrive within the head limit, counted
// from the last progress of the upload (a large body takes its own time to
// send), then data may not stall for longer than the body limit. On either,
// aborts the reply.
class ReplyWatch : public QObject {
public:
    ReplyWatch(QNetworkReply* reply, std::chrono::milliseconds headLimit, std::chrono::milliseconds bodyLimit)
        : _reply(reply), _headLimit(headLimit), _bodyLimit(bodyLimit)
    {
        _timer.setSingleShot(true);
        connect(&_timer, &QTimer::timeout, this, [this] {
            _timedOut = true;
            _reply->abort();
        });
        connect(reply, &QNetworkReply::uploadProgress, this, [this] {
            if (!_headArrived)
                _timer.start(_headLimit);
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            _headArrived = true;
            _timer.start(_bodyLimit);
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] { _timer.start(_bodyLimit); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this] {
            if (_timer.isActive())
                _timer.start(_bodyLimit);
        });
        _timer.start(_headLimit);
    }
    bool timedOut() const { return _timedOut; }

private:
    QNetworkReply* _reply;
    std::chrono::milliseconds _headLimit;
    std::chrono::milliseconds _bodyLimit;
    QTimer _timer;
    bool _headArrived = false;
    bool _timedOut = false;
};

// Reads one reply's body as it comes, up to cap bytes: an answer that
// declares more, or brings more, is aborted at once, not read whole.
class AnswerReader : public QObject {
public:
    AnswerReader(QNetworkReply* reply, qint64 cap, bool head) : _reply(reply), _cap(cap)
    {
        connect(reply, &QNetworkReply::readyRead, this, [this] { takeAvailable(); });
        // The head of a HEAD answer tells the size of a GET's.
        if (!head)
            connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
                bool known = false;
                const qint64 declared = _reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
                if (known && declared > _cap)
                    refuse();
            });
    }
    void takeAvailable()
    {
        if (_tooLarge || !_reply->isOpen())
            return;
        if (_reply->bytesAvailable() > _cap - _body.size()) {
            refuse();
            return;
        }
        _body += _reply->readAll();
    }
    bool tooLarge() const { return _tooLarge; }
    QByteArray take() { return std::move(_body); }

private:
    void refuse()
    {
        if (_tooLarge)
            return;
        _tooLarge = true;
        _body.clear();
        _reply->abort();
    }

    QNetworkReply* _reply;
    qint64 _cap;
    QByteArray _body;
    bool _tooLarge = false;
};

// What goes on the wire for prepared, but for the configured trust.
QNetworkRequest untrustedRequestFor(const Prepared& prepared)
{
    QNetworkRequest request(prepared.url);
    // Redirects are followed by hand so that credentials never leave their origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QMap<QByteArray, QByteArray> merged;
    QList<QByteArray> order;
    for (const auto& [name, value] : prepared.headers.entries()) {
        const QByteArray key = name.toLower();
        if (!merged.contains(key)) {
            order.append(name);
            merged.insert(key, value);
        } else {
            merged[key] += ", " + value;
        }
    }
    for (const QByteArray& name : order)
        request.setRawHeader(name, merged.value(name.toLower()));
    return request;
}

// What goes on the wire for prepared, on the interface thread.
QNetworkRequest requestFor(const Prepared& prepared)
{
    QNetworkRequest request = untrustedRequestFor(prepared);
    configured_trust::applyTo(request);
    return request;
}

// A body read once from start to end: Qt cannot rewind it, so a request whose
// connection closes before the answer fails instead of going out again.
class OnceBody : public QIODevice {
public:
    explicit OnceBody(QByteArray bytes) : _bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // Refused quietly: the network layer asks before it would send it again.
    bool seek(qint64) override { return false; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return _bytes.size() - _read + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return _read >= _bytes.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (_read >= _bytes.size())
            return -1;
        const qint64 count = std::min(maxSize, qint64(_bytes.size()) - _read);
        std::memcpy(data, _bytes.constData() + _read, size_t(count));
        _read += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray _bytes;
    qint64 _read = 0;
};

QNetworkReply* startExchange(QNetworkAccessManager& manager, const Prepared& prepared, const QNetworkRequest& request)
{
    if (prepared.method == "GET" && prepared.body.isEmpty() && !prepared.sendOnce)
        return manager.get(request);
    if (prepared.method == "HEAD")
        return manager.head(request);
    if (!prepared.sendOnce)
        return manager.sendCustomRequest(request, prepared.method, prepared.body);
    QNetworkRequest once(request);
    once.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    once.setHeader(QNetworkRequest::ContentLengthHeader, prepared.body.size());
    auto* body = new OnceBody(prepared.body);
    QNetworkReply* reply = manager.sendCustomRequest(once, prepared.method, body);
    body->setParent(reply);
    return reply;
}

HttpResponse exchangeResponseOf(QNetworkReply* reply, const QByteArray& body)
{
    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.add(name, value);
    response.body = body;
    response.url = reply->url();
    return response;
}

// Marks a reply that abortLoads() ended.
const char* const kAbortedMark = "tiskrel.aborted";

bool isLoad(const QByteArray& method) { return method == "GET" || method == "HEAD"; }

bool isLoad(const QNetworkReply* reply)
{
    switch (reply->operation()) {
    case QNetworkAccessManager::GetOperation:
    case QNetworkAccessManager::HeadOperation:
        return true;
    case QNetworkAccessManager::CustomOperation:
        return isLoad(reply->request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray().toUpper());
    default:
        return false;
    }
}

// Failures that leave no doubt: the request never reached a server.
bool neverReachedTheServer(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return true;
    default:
        return false;
    }
}

bool abortedBefore(const Prepared& prepared)
{
    return prepared.aborts && *prepared.aborts != prepared.abortsAtStart && isLoad(prepared.method);
}

// Set once the program's network has ended (endExchanges), read on every
// thread an exchange runs on.
std::atomic<bool> g_networkEnded{false};

// Tells every exchange in flight, on whatever thread it runs, that the
// network ends: each reply is aborted on its own thread.
class NetworkEnding : public QObject {
    Q_OBJECT
public:
    static NetworkEnding& instance()
    {
        static auto* ending = new NetworkEnding;
        return *ending;
    }

signals:
    void ended();
};

// An exchange ended so is Cancelled, a write's included: the program ends.
void endReply(QNetworkReply* reply)
{
    if (reply->isFinished())
        return;
    reply->setProperty(kAbortedMark, true);
    reply->abort();
}

// One exchange, no redirect followed; request is what goes on the wire for prepared.
QCoro::Task<HttpResponse> exchangeOnce(std::shared_ptr<QNetworkAccessManager> manager, Prepared prepared,
                                       QNetworkRequest request)
{
    if (abortedBefore(prepared) || g_networkEnded)
        throw Cancelled();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(startExchange(*manager, prepared, request),
                                                                  [](QNetworkReply* r) { r->deleteLater(); });
    QObject::connect(&NetworkEnding::instance(), &NetworkEnding::ended, reply.get(), [raw = reply.get()] { endReply(raw); });
    // Ended from another thread between the check and the connection.
    if (g_networkEnded)
        endReply(reply.get());
    ReplyWatch watch(reply.get(), prepared.headLimit, prepared.bodyStallLimit);
    AnswerReader answer(reply.get(), prepared.maxAnswerBytes > 0 ? prepared.maxAnswerBytes : AnswerCaps::ordinary,
                        prepared.method == "HEAD");
    co_await qCoro(reply.get()).waitForFinished();
    answer.takeAvailable();
    if (reply->property(kAbortedMark).toBool())
        throw Cancelled();
    if (answer.tooLarge())
        throw ApiFailure(answerTooLargeMessage());
    const QByteArray body = answer.take();
    // A write sent once may have reached the server before its answer was
    // lost: nobody can tell whether it took place, and the user must look
    // before sending it again.
    const bool mayHaveTakenPlace = prepared.sendOnce && !isLoad(prepared.method);
    if (watch.timedOut()) {
        if (mayHaveTakenPlace)
            throw WriteTimeoutException(outcomeUnknownMessage());
        throw TimeoutException(serverSilentMessage());
    }
    // No status: the connection failed (refused, reset, lost, aborted, TLS).
    // A connection cut after the head leaves a truncated body: a failure too.
    const int code = int(reply->error());
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || (code > 0 && code < 200)) {
        if (mayHaveTakenPlace && !neverReachedTheServer(reply->error()))
            throw WriteConnectionLost(outcomeUnknownMessage());
        throw NetworkException(connectionMessage());
    }
    HttpResponse response = exchangeResponseOf(reply.get(), body);
    response.method = prepared.method;
    co_return response;
}

int g_requestsInFlight = 0;

// The end of an exchange made on a thread of its own, handed to this one.
struct Handoff {
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;
};

// Holds a plain pointer: the waiting coroutine keeps the handoff.
struct HandoffAwaiter {
    Handoff* handoff;
    bool await_ready() const noexcept { return handoff->done; }
    void await_suspend(std::coroutine_handle<> handle) const { handoff->waiter = handle; }
    void await_resume() const noexcept {}
};

// Receives the ends on the interface thread; it lives as long as the
// process, so an exchange ending late has somewhere to post.
QObject* handoffReceiver()
{
    static QObject* receiver = new QObject;
    return receiver;
}

// Runs on the exchange's own thread, with a manager made there. The trust
// is applied there: it may wait for the TLS set-up started ahead, which the
// interface thread does not.
QCoro::Task<void> exchangeThere(Prepared prepared, QNetworkRequest request, configured_trust::ThreadTrust trust,
                                std::shared_ptr<Handoff> handoff, QObject* receiver)
{
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    trust.applyTo(request);
    {
        auto manager = std::make_shared<QNetworkAccessManager>();
        try {
            response = co_await exchangeOnce(manager, prepared, request);
        } catch (...) {
            error = std::current_exception();
        }
    }
    QMetaObject::invokeMethod(
        receiver,
        [handoff, response = std::move(response), error] {
            handoff->response = response;
            handoff->error = error;
            handoff->done = true;
            if (std::coroutine_handle<> waiter = std::exchange(handoff->waiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
    QThread::currentThread()->quit();
}

} // namespace

bool isRedirect(const HttpResponse& response)
{
    return isExchangeRedirect(response.status) && !response.headers.value("Location").isEmpty();
}

QString serverSilentMessage() { return QStringLiteral("Le serveur ne répond pas. Vérifie ta connexion puis réessaie."); }
QString connectionMessage() { return QStringLiteral("Connexion au serveur impossible. Vérifie ta connexion puis réessaie."); }
QString answerTooLargeMessage() { return QStringLiteral("Réponse du serveur trop volumineuse."); }

qint64 answerCap(AnswerSize size) { return size == AnswerSize::large ? AnswerCaps::large : AnswerCaps::ordinary; }

namespace {

// The exchanges' own threads not yet deleted; touched on the interface thread only.
QList<QPointer<QThread>>& ownThreads()
{
    static QList<QPointer<QThread>> threads;
    return threads;
}

} // namespace

void waitForOwnThreads(std::chrono::milliseconds bound)
{
    const QList<QPointer<QThread>> threads = ownThreads();
    for (const QPointer<QThread>& thread : threads)
        if (thread)
            thread->wait(QDeadlineTimer(bound));
}

QCoro::Task<HttpResponse> exchangeOnItsOwnThread(Prepared prepared)
{
    if (abortedBefore(prepared) || g_networkEnded)
        throw Cancelled();
    // Made here, on the interface thread, before any exchange connects to it.
    (void)NetworkEnding::instance();
    // The count belongs to this thread; the exchange there is not aborted.
    prepared.aborts.reset();
    QNetworkRequest request = untrustedRequestFor(prepared);
    configured_trust::ThreadTrust trust = configured_trust::forAnotherThread(prepared.url);
    auto handoff = std::make_shared<Handoff>();
    auto* thread = new QThread;
    auto* worker = new QObject;
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    ownThreads().removeIf([](const QPointer<QThread>& gone) { return gone.isNull(); });
    ownThreads().append(thread);
    thread->start();
    QObject* receiver = handoffReceiver();
    QMetaObject::invokeMethod(worker, [prepared, request, trust, handoff, receiver] {
        (void)exchangeThere(prepared, request, trust, handoff, receiver);
    });
    co_await HandoffAwaiter{handoff.get()};
    if (handoff->error)
        std::rethrow_exception(handoff->error);
    co_return *handoff->response;
}

void abortLoads(QNetworkAccessManager& manager, quint64& aborts)
{
    ++aborts;
    // A reply made by the manager is its child until deleted.
    for (QNetworkReply* reply : manager.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
        if (reply->isFinished() || !isLoad(reply))
            continue;
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                if (reply->isFinished())
                    return;
                reply->setProperty(kAbortedMark, true);
                reply->abort();
            },
            Qt::QueuedConnection);
    }
}

QCoro::Task<HttpResponse> sendFollowingRedirects(std::shared_ptr<QNetworkAccessManager> manager, Prepared prepared,
                                                 int maxRedirects)
{
    for (int hop = 0;; ++hop) {
        HttpResponse response = co_await exchangeOnce(manager, prepared, requestFor(prepared));
        if (!isRedirect(response))
            co_return response;
        const QByteArray location = response.headers.value("Location");
        const QUrl next = prepared.url.resolved(QUrl::fromEncoded(location));
        if (!next.isValid() || (next.scheme() != u"http" && next.scheme() != u"https"))
            co_return response;
        if (hop >= maxRedirects)
            throw NetworkException(QStringLiteral("Trop de redirections depuis le serveur."));
        // Never from an encrypted exchange to a plain one: a 307 or 308 would
        // send the body (a form with a token, a record) again in clear.
        if (prepared.url.scheme() == u"https" && next.scheme() != u"https")
            throw NetworkException(QStringLiteral("Le serveur redirige vers une adresse non chiffrée : rien n’y a été envoyé."));
        const int status = response.status;
        if (status == 303 || ((status == 301 || status == 302) && prepared.method != "GET" && prepared.method != "HEAD")) {
            if (prepared.method != "HEAD")
                prepared.method = "GET";
            prepared.body.clear();
            prepared.headers.remove("Content-Type");
        }
        if (!sameExchangeOrigin(prepared.url, next)) {
            prepared.headers.remove(kExchangeAuthorization);
            prepared.headers.remove(kExchangeCompanyHeader);
        }
        prepared.url = next;
    }
}

void endExchanges(std::chrono::milliseconds bound)
{
    g_networkEnded = true;
    // The interface thread's exchanges end inside the call, their waiters
    // unwinding with Cancelled; the others' on their own threads.
    emit NetworkEnding::instance().ended();
    waitForOwnThreads(bound);
    // What those handed over: their waiters resume here.
    QCoreApplication::sendPostedEvents(handoffReceiver());
}

bool networkEnded() { return g_networkEnded; }

void reopenNetwork() { g_networkEnded = false; }

InFlight::InFlight() { ++g_requestsInFlight; }
InFlight::~InFlight() { --g_requestsInFlight; }
int requestsInFlight() { return g_requestsInFlight; }

} // namespace http_exchange

#include "http_exchange.moc"
