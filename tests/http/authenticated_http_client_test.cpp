/*
 * Checks the signed-in HTTP client against servers on the loopback interface: the headers it sets,
 * which failures it tries again, how it renews a rejected token, where it sends credentials on a
 * redirect, and which time limit ends an exchange. Most tests open a TestSession, script the fake
 * backend's answers, await one call, then compare the result with the requests the backend
 * recorded. The count of requests matters as much as the answer, since it tells a retry from a
 * single attempt. Slow or stalled transfers need raw sockets, so those tests bring servers of
 * their own.
 */
#include "core/http/authenticated_http_client.h"
#include "core/session/app_session.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/multipart.h"
#include "core/utils/url_utils.h"
#include "support/test_write.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Gives a readable text even when the call succeeds, so a test that expects a failure shows "(no
// failure)" in its comparison instead of passing silently.
QString failureOf(QCoro::Task<HttpResponse> task)
{
    try {
        kit::await(std::move(task));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("(no failure)");
}

// Answers 401 to "old" and 200 to any other token.
FakeResponse rejectToken(const RecordedRequest& request, const QString& rejected)
{
    if (request.header(QStringLiteral("authorization")) == QStringLiteral("Bearer ") + rejected)
        return FakeResponse::json(401, R"({"message":"expired"})");
    return FakeResponse::json(200, R"({"ok":true})");
}

// Port 0 lets the system choose. The probe closes on return, so nothing listens on that port and a
// connection to it is refused, as long as no other process takes it in between.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The status of the answer, "cancelled", or the failure's text.
QCoro::Task<void> recordOutcome(QCoro::Task<HttpResponse> task, std::shared_ptr<QString> outcome)
{
    try {
        // A local of the try block is destroyed before a handler runs, while a parameter lives as
        // long as the coroutine's frame. On a failure, the request's task is thus gone before the
        // outcome is written.
        QCoro::Task<HttpResponse> sending = std::move(task);
        const HttpResponse response = co_await std::move(sending);
        *outcome = QString::number(response.status);
    } catch (const Cancelled&) {
        *outcome = QStringLiteral("cancelled");
    } catch (const std::exception& error) {
        *outcome = errorText(error);
    }
}

// GoogleTest builds a new fixture for each test, so routes and recorded requests start empty. The
// backend is declared first and so outlives the client that talks to it. The session is left to
// each test, as its token and company differ.
class AuthenticatedHttpClientTest : public ::testing::Test {
protected:
    FakeBackend backend;
    AuthenticatedHttpClient client;
};

} // namespace

TEST_F(AuthenticatedHttpClientTest, SetsTheHeadersOfEveryRequest)
{
    TestSession session(QStringLiteral("abc"), QStringLiteral("acme"));
    backend.on(QStringLiteral("POST"), QStringLiteral("/items"), 201, R"({"id":1})");

    HttpHeaders headers{{"authorization", "Basic secret"}, {"x-vortan-company-slug", "other"}};
    const HttpResponse response = kit::await(client.post(testWrite(), url::join(backend.baseUrl(), "/items"), R"({"a":1})", headers));

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.text(), QStringLiteral(R"({"id":1})"));
    const RecordedRequest sent = backend.requests().constFirst();
    // The two headers given by the caller are treated differently: its authorization is replaced
    // by the session's token, while its company slug is kept over the session's "acme".
    EXPECT_EQ(sent.header("authorization"), QStringLiteral("Bearer abc"));
    EXPECT_EQ(sent.header("x-vortan-company-slug"), QStringLiteral("other"));
    EXPECT_EQ(sent.header("accept"), QStringLiteral("application/json"));
    EXPECT_EQ(sent.header("content-type"), QStringLiteral("application/json; charset=utf-8"));
    EXPECT_EQ(sent.body, QByteArray(R"({"a":1})"));
}

// For an owner that goes: its load held at the server ends at once with
// Cancelled, not at its time limit; its write gets its answer, and a load
// sent afterwards goes out as usual.
TEST_F(AuthenticatedHttpClientTest, AbortingLoadsEndsTheHeldGetAtOnceAndLetsTheWriteEnd)
{
    TestSession session(QStringLiteral("abc"), QStringLiteral("acme"));
    // With ten minutes allowed for the head, a load that ends soon can only have been ended by
    // abortLoads().
    const ScopedTunable patient(AuthenticatedHttpClient::kResponseHeadLimit, 10min);
    HeldAnswers held;
    backend.on(QStringLiteral("GET"), QStringLiteral("/load"), held.hold(FakeResponse::json(200, R"({"late":true})")));
    backend.on(QStringLiteral("POST"), QStringLiteral("/write"), held.hold(FakeResponse::json(201, R"({"id":1})")));
    backend.on(QStringLiteral("GET"), QStringLiteral("/after"), 200, R"({"ok":true})");
    // Shared with the launched coroutines, which do not depend on this frame for it. An empty
    // string means still running, since each way a request can end writes some text.
    auto load = std::make_shared<QString>();
    auto write = std::make_shared<QString>();
    launch(nullptr, recordOutcome(client.get(url::join(backend.baseUrl(), "/load")), load));
    launch(nullptr, recordOutcome(client.post(testWrite(), url::join(backend.baseUrl(), "/write"), R"({"a":1})"), write));
    // Both requests must have reached the server before the abort; otherwise the test could cancel
    // a load that was never sent and prove nothing about a held one.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 2; }));

    client.abortLoads();
    ASSERT_TRUE(kit::waitUntil([&] { return !load->isEmpty(); }));
    EXPECT_EQ(*load, QStringLiteral("cancelled"));
    // No answer has been released yet, so the load did not end because of one, and the write is
    // still waiting for its own.
    EXPECT_EQ(held.answered(), 0);
    EXPECT_TRUE(write->isEmpty());

    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !write->isEmpty(); }));
    EXPECT_EQ(*write, QStringLiteral("201"));
    EXPECT_EQ(kit::await(client.get(url::join(backend.baseUrl(), "/after"))).status, 200);
    // A cancelled load must not be taken for a transient failure: a retry would make this 2.
    EXPECT_EQ(backend.count(QStringLiteral("GET"), QStringLiteral("/load")), 1);
}

TEST_F(AuthenticatedHttpClientTest, CompanyAndAcceptDefaultsOnlyWhereMissing)
{
    TestSession session(QStringLiteral("abc"), std::nullopt);
    backend.on(QStringLiteral("GET"), QStringLiteral("/items"), 200, "[]");

    // A bare plus sign in a query is often read as a space, so "a+b" comes back intact only if it
    // was escaped. The capital in "Accept" checks that the default is withheld whatever the case
    // of the caller's name.
    kit::await(client.get(url::join(backend.baseUrl(), "/items", {{"q", "a+b"}}), {{"Accept", "text/csv"}}));

    const RecordedRequest sent = backend.requests().constFirst();
    EXPECT_FALSE(sent.hasHeader("x-vortan-company-slug"));
    EXPECT_EQ(sent.header("accept"), QStringLiteral("text/csv"));
    EXPECT_FALSE(sent.hasHeader("content-type"));
    EXPECT_EQ(sent.queryValue("q"), QStringLiteral("a+b"));
    EXPECT_EQ(sent.header("authorization"), QStringLiteral("Bearer abc"));
}

// A first exchange made on a thread of its own sends what the usual one does
// and is followed by the usual policy: its answer kept, or a busy server asked
// once more.
TEST_F(AuthenticatedHttpClientTest, AGetOnItsOwnThreadSendsTheSameUnderTheSamePolicy)
{
    // The last two fields are what is expected: the status the caller gets and the number of
    // requests the backend sees. A 404 is an answer like any other and is sent once; a 503 is
    // followed by a second request.
    struct Case {
        const char* name;
        QList<FakeResponse> answers;
        int status;
        int sent;
    };
    TestSession session(QStringLiteral("abc"), QStringLiteral("acme"));
    for (const Case& c : {Case{"answered", {FakeResponse::json(200, "[1]")}, 200, 1},
                          Case{"refused", {FakeResponse::json(404, "{}")}, 404, 1},
                          Case{"busy, then answered", {FakeResponse::json(503, "{}"), FakeResponse::json(200, "[2]")}, 200, 2}}) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        backend.onSequence(QStringLiteral("GET"), QStringLiteral("/items"), c.answers);
        const HttpResponse response = kit::await(client.getOnItsOwnThread(url::join(backend.baseUrl(), "/items")));
        EXPECT_EQ(response.status, c.status);
        // In the busy case the last answer is the second one, "[2]", so the body of the 503 must
        // not reach the caller.
        EXPECT_EQ(response.body, c.answers.last().body);
        ASSERT_EQ(backend.count(QStringLiteral("GET"), QStringLiteral("/items")), c.sent);
        for (const RecordedRequest& sent : backend.requests()) {
            EXPECT_EQ(sent.header("authorization"), QStringLiteral("Bearer abc"));
            EXPECT_EQ(sent.header("x-vortan-company-slug"), QStringLiteral("acme"));
            EXPECT_EQ(sent.header("accept"), QStringLiteral("application/json"));
        }
        // The count is static, so a request that was made on another thread and never counted out
        // would show here.
        EXPECT_EQ(AuthenticatedHttpClient::requestsInFlight(), 0);
    }
}

TEST_F(AuthenticatedHttpClientTest, WithoutSessionTheRequestIsRefused)
{
    // No TestSession here: the request has no token to carry, and must fail before anything goes
    // out.
    AppSession::instance().resetForTesting();
    EXPECT_EQ(failureOf(client.get(url::join(backend.baseUrl(), "/x"))), QStringLiteral("Session TiskrelID absente. Reconnecte-toi."));
    EXPECT_EQ(backend.requests().size(), 0);
}

TEST_F(AuthenticatedHttpClientTest, GetIsRetriedOnceAfterTransientStatusPostIsNot)
{
    // The same status on both routes isolates the method as the only reason for the different
    // counts.
    TestSession session;
    backend.on(QStringLiteral("GET"), QStringLiteral("/busy"), 503, "busy");
    backend.on(QStringLiteral("POST"), QStringLiteral("/busy"), 503, "busy");

    QElapsedTimer clock;
    clock.start();
    const HttpResponse get = kit::await(client.get(url::join(backend.baseUrl(), "/busy")));
    EXPECT_EQ(get.status, 503);
    EXPECT_EQ(backend.count(QStringLiteral("GET"), QStringLiteral("/busy")), 2);
    // The bound is 10 ms below the delay to allow for coarse timers; without any delay the two
    // attempts would take far less.
    EXPECT_GE(clock.elapsed(), 240); // the two attempts are 250 ms apart

    const HttpResponse post = kit::await(client.post(testWrite(), url::join(backend.baseUrl(), "/busy"), "{}"));
    // For the POST the 503 is handed over as an answer, not turned into a failure.
    EXPECT_EQ(post.status, 503);
    EXPECT_EQ(backend.count(QStringLiteral("POST"), QStringLiteral("/busy")), 1);
}

TEST_F(AuthenticatedHttpClientTest, TransientStatusesAreRetriedOthersAreNot)
{
    TestSession session;
    // The first five are transient; 500 and 404 are there as the counter-example. For 429 the
    // second scripted answer is used, so the caller sees 200 after two requests; for 500 it sees
    // 500 after one, and the scripted 200 stays unused.
    for (int status : {408, 429, 502, 503, 504, 500, 404}) {
        backend.clearRequests();
        backend.onSequence(QStringLiteral("GET"), QStringLiteral("/s"), {FakeResponse::json(status, ""), FakeResponse::json(200, "{}")});
        ScopedTunable quick(AuthenticatedHttpClient::kRetryDelay, 1ms);
        const HttpResponse response = kit::await(client.get(url::join(backend.baseUrl(), "/s")));
        const bool transient = status != 500 && status != 404;
        EXPECT_EQ(response.status, transient ? 200 : status) << status;
        EXPECT_EQ(backend.requests().size(), transient ? 2 : 1) << status;
    }
}

TEST_F(AuthenticatedHttpClientTest, RefusedConnectionFailsPostAtOnce)
{
    TestSession session;
    // A retry would wait a minute: the POST must fail without one.
    ScopedTunable slowRetry(AuthenticatedHttpClient::kRetryDelay, 60s);
    // Nothing listens on this port, so the failure comes from the connection itself and no request
    // can have been received.
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(freePort());
    EXPECT_EQ(failureOf(client.post(testWrite(), url::join(base, "/x"), "{}")),
              QStringLiteral("Connexion au serveur impossible. Vérifie ta connexion puis réessaie."));
}

TEST_F(AuthenticatedHttpClientTest, ResendsOnceAfter401WithTheSameBodyAndARenewedToken)
{
    TestSession session(QStringLiteral("old"));
    session.nextRefreshGives(QStringLiteral("new"));
    backend.on(QStringLiteral("POST"), QStringLiteral("/save"), [](const RecordedRequest& request) { return rejectToken(request, QStringLiteral("old")); });

    // The accented letter makes the body more than plain ASCII, so a second encoding on the resend
    // would show as a difference in bytes.
    const HttpResponse response = kit::await(client.post(testWrite(), url::join(backend.baseUrl(), "/save"), R"({"n":"é"})"));

    EXPECT_EQ(response.status, 200);
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].header("authorization"), QStringLiteral("Bearer new"));
    EXPECT_EQ(sent[1].body, sent[0].body);
    EXPECT_EQ(session.refreshCount(), 1);
    // The renewed token is stored in the session too, so later requests start with it instead of
    // being rejected first.
    EXPECT_EQ(AppSession::instance().session()->accessToken, QStringLiteral("new"));
}

TEST_F(AuthenticatedHttpClientTest, ASecond401IsReturnedToTheCaller)
{
    TestSession session;
    backend.on(QStringLiteral("GET"), QStringLiteral("/deny"), 401, R"({"message":"no"})");
    const HttpResponse response = kit::await(client.get(url::join(backend.baseUrl(), "/deny")));
    EXPECT_EQ(response.status, 401);
    // One request with the first token and one after the refresh. The second 401 ends the
    // exchange: it brings neither another refresh nor a third request, which could otherwise go on
    // without end.
    EXPECT_EQ(backend.requests().size(), 2);
    EXPECT_EQ(session.refreshCount(), 1);
}

TEST_F(AuthenticatedHttpClientTest, ConcurrentRequestsRejectedWithOneTokenShareOneRefresh)
{
    TestSession session(QStringLiteral("old"));
    // The delay keeps the refresh open long enough for both rejections to arrive during it, which
    // is the case to be shared.
    session.nextRefreshGives(QStringLiteral("new"), 100ms);
    backend.on(QStringLiteral("GET"), QStringLiteral("/r*"), [](const RecordedRequest& request) { return rejectToken(request, QStringLiteral("old")); });

    // QCoro tasks start running when they are made, so both requests are under way before the
    // first is awaited.
    auto first = client.get(url::join(backend.baseUrl(), "/r1"));
    auto second = client.get(url::join(backend.baseUrl(), "/r2"));
    EXPECT_EQ(kit::await(std::move(first)).status, 200);
    EXPECT_EQ(kit::await(std::move(second)).status, 200);
    EXPECT_EQ(session.refreshCount(), 1);
    // Each of the two paths is asked twice, once with "old" and once with "new": 2 x 2 = 4.
    EXPECT_EQ(backend.requests().size(), 4);
}

TEST_F(AuthenticatedHttpClientTest, ARefusedRefreshSignsOutAndReachesTheCaller)
{
    TestSession session;
    session.nextRefreshFails();
    backend.on(QStringLiteral("GET"), QStringLiteral("/deny"), 401, "");
    EXPECT_EQ(failureOf(client.get(url::join(backend.baseUrl(), "/deny"))), QStringLiteral("Rafraîchissement TiskrelID impossible."));
    // A refused refresh ends the whole sign-in: the user and the active company go, not only the
    // token.
    EXPECT_FALSE(AppSession::instance().user().has_value());
    EXPECT_FALSE(AppSession::instance().activeCompanySlug().has_value());
}

TEST_F(AuthenticatedHttpClientTest, MultipartKeepsItsContentTypeOnEveryAttempt)
{
    TestSession session(QStringLiteral("old"));
    backend.on(QStringLiteral("POST"), QStringLiteral("/upload"), [](const RecordedRequest& request) { return rejectToken(request, QStringLiteral("old")); });
    MultipartBody multipart;
    multipart.addField(QStringLiteral("label"), QStringLiteral("Devis"));
    multipart.addFile(QStringLiteral("file"), QStringLiteral("/tmp/a/b.pdf"), "application/pdf", "%PDF-1.4 bytes");
    HttpRequest request;
    request.method = "POST";
    request.url = url::join(backend.baseUrl(), "/upload");
    request.body = multipart.encode();
    request.multipart = true;
    // This header carries the boundary that separates the parts in the encoded body. If an attempt
    // went out with a default content type or another boundary, the server could not take the body
    // apart.
    request.headers.set("Content-Type", multipart.contentType());

    EXPECT_EQ(kit::await(client.send(testWrite(), request)).status, 200);
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 2);
    for (const RecordedRequest& attempt : sent) {
        EXPECT_EQ(attempt.header("content-type"), QString::fromUtf8(multipart.contentType()));
        // The fake backend takes multipart bodies apart: compare their length.
        EXPECT_EQ(attempt.header("content-length").toInt(), multipart.encode().size());
    }
}

TEST_F(AuthenticatedHttpClientTest, RedirectsKeepCredentialsOnlyOnTheirOrigin)
{
    TestSession session(QStringLiteral("abc"), QStringLiteral("acme"));
    // A second backend is a different origin from the first, which is what decides whether the
    // credentials go along.
    FakeBackend foreign;
    foreign.on(QStringLiteral("GET"), QStringLiteral("/file"), 200, "bytes");
    const QByteArray foreignUrl = foreign.url(QStringLiteral("/file")).toUtf8();
    backend.on(QStringLiteral("GET"), QStringLiteral("/start"), [](const RecordedRequest&) {
        FakeResponse r{302, {}};
        // A relative address, to be resolved against the request's own URL; it stays on the same
        // origin and so keeps the credentials. The next hop is absolute and leaves it.
        r.headers.append(qMakePair(QByteArray("Location"), QByteArray("/next")));
        return r;
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/next"), [foreignUrl](const RecordedRequest&) {
        FakeResponse r{307, {}};
        r.headers.append(qMakePair(QByteArray("Location"), foreignUrl));
        return r;
    });

    const HttpResponse response = kit::await(client.get(url::join(backend.baseUrl(), "/start")));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.text(), QStringLiteral("bytes"));
    // The response names the address that finally answered, not the one that was asked for.
    EXPECT_EQ(response.url.toString(), QString::fromUtf8(foreignUrl));
    ASSERT_EQ(backend.requests().size(), 2);
    EXPECT_EQ(backend.requests()[1].header("authorization"), QStringLiteral("Bearer abc"));
    EXPECT_EQ(backend.requests()[1].header("x-vortan-company-slug"), QStringLiteral("acme"));
    ASSERT_EQ(foreign.requests().size(), 1);
    EXPECT_FALSE(foreign.requests()[0].hasHeader("authorization"));
    EXPECT_FALSE(foreign.requests()[0].hasHeader("x-vortan-company-slug"));
}

TEST_F(AuthenticatedHttpClientTest, AtMostFiveRedirectsAreFollowed)
{
    TestSession session;
    backend.on(QStringLiteral("GET"), QStringLiteral("/loop"), [](const RecordedRequest&) {
        FakeResponse r{302, {}};
        r.headers.append(qMakePair(QByteArray("Location"), QByteArray("/loop")));
        return r;
    });
    ScopedTunable quick(AuthenticatedHttpClient::kRetryDelay, 1ms);
    // The first request and five followed redirects make six requests; the redirect in the sixth
    // answer is the one that fails.
    EXPECT_EQ(failureOf(client.get(url::join(backend.baseUrl(), "/loop"))), QStringLiteral("Trop de redirections depuis le serveur."));
    // Six hops per attempt, and the GET is tried twice.
    EXPECT_EQ(backend.requests().size(), 12);
}

TEST_F(AuthenticatedHttpClientTest, TokenWaitLimit)
{
    TestSession session;
    // An expired session forces a renewal before the first send, so the wait under test comes
    // before any request.
    session.expire();
    session.nextRefreshGives(QStringLiteral("late"), 300ms);
    // The caller gives up after 20 ms while the refresh takes 300 ms: the limit ends the wait, not
    // the refresh.
    ScopedTunable shortWait(AuthenticatedHttpClient::kTokenWait, 20ms);
    EXPECT_EQ(failureOf(client.get(url::join(backend.baseUrl(), "/x"))), QStringLiteral("La session TiskrelID ne répond pas. Reconnecte-toi."));
    // The refresh goes on and is applied.
    EXPECT_TRUE(kit::waitUntil([] { return AppSession::instance().session()->accessToken == u"late"; }));
    // Even once the token has arrived, the abandoned request is not sent late.
    EXPECT_EQ(backend.requests().size(), 0);
}

TEST_F(AuthenticatedHttpClientTest, ResponseHeadLimitAfterOneRetry)
{
    TestSession session;
    // Every attempt is held at the fake: no head comes within the limit.
    HeldAnswers never;
    backend.on(QStringLiteral("GET"), QStringLiteral("/slow"), never.hold(FakeResponse{200, "{}"}));
    // Long enough for each attempt to reach the server on a loaded machine
    // (at 50 ms an attempt could end before its request was even sent).
    ScopedTunable shortHead(AuthenticatedHttpClient::kResponseHeadLimit, 300ms);
    ScopedTunable quick(AuthenticatedHttpClient::kRetryDelay, 1ms);
    EXPECT_EQ(failureOf(client.get(url::join(backend.baseUrl(), "/slow"))),
              QStringLiteral("Le serveur ne répond pas. Vérifie ta connexion puis réessaie."));
    // Waits for the count because the client's limit runs on its own clock and can end an attempt
    // before the backend has recorded it.
    EXPECT_TRUE(kit::waitUntil([&] { return backend.requests().size() == 2; }));
}

namespace {

// A loopback HTTP server that takes a request slowly: for kSlowTime it reads
// at kSlowRate, with small socket buffers, then the rest at once; it answers
// 200 when the body is complete. The body is larger than what it reads in
// the slow time plus what the buffers between them can hold by a wide
// margin: the client's last bytes go out well within the head limit of the
// answer, which comes well after that limit counted from the start.
class SlowReader : public QObject {
public:
    static constexpr qint64 kSlowTime = 2000; // ms
    // Over the slow time this lets through 2 s x 1 MiB = 2 MiB.
    static constexpr qint64 kSlowRate = 1024 * 1024; // bytes a second

    SlowReader()
    {
        // Built by hand because the sizes must be set before listen(): accepted connections
        // inherit them, and the receive window is settled during the handshake. With default
        // buffers the system could swallow much of the body at once and hide the slowness.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int segment = 1400;
        const int buffer = 16 * 1024;
        ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        // The port stays 0 from the initialisation, so the system picks one, and base() reads it
        // back from the server.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The steps run in order and stop at the first failure. Once setSocketDescriptor()
        // succeeds the QTcpServer owns the descriptor; until then it has to be closed here.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0
            || !_server.setSocketDescriptor(fd))
            ::close(fd);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            _socket = _server.nextPendingConnection();
            // Qt would otherwise drain the system's buffer into its own memory as fast as data
            // came, and the client would see a fast reader.
            _socket->setReadBufferSize(16 * 1024);
            // During the slow time the timer alone paces the reading; afterwards arriving data is
            // taken at once.
            connect(_socket, &QTcpSocket::readyRead, this, [this] {
                if (_clock.elapsed() >= kSlowTime)
                    _take();
            });
            _clock.start();
        });
        // The timer runs before any client is there; _take() returns early until a socket exists.
        connect(&_tick, &QTimer::timeout, this, &SlowReader::_take);
        _tick.start(10);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    qint64 bodyRead() const { return _body; }

private:
    void _take()
    {
        if (!_socket || _answered)
            return;
        QByteArray chunk;
        if (_clock.elapsed() < kSlowTime) {
            // The budget counts from the start, not per tick, so a late tick catches up. After 500
            // ms it is 524288 bytes; if 400000 have been read, 124288 are allowed now.
            const qint64 allowed = _clock.elapsed() * kSlowRate / 1000 - _received;
            if (allowed > 0)
                chunk = _socket->read(allowed);
        } else {
            // Zero lifts the limit on Qt's buffer, so that the rest comes in without pacing.
            _socket->setReadBufferSize(0);
            chunk = _socket->readAll();
        }
        _received += chunk.size();
        // A negative length means the head is not complete yet. It may come in several pieces, so
        // they are gathered until the blank line is found.
        if (_length < 0) {
            _head += chunk;
            const qsizetype end = _head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Splitting at the line feed leaves a carriage return at the end of each line;
            // trimmed() removes it before the number is read. The 15 is the length of
            // "content-length:".
            for (const QByteArray& line : _head.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    _length = line.mid(15).trimmed().toLongLong();
            // The piece that completes the head can already hold some of the body. With 200 bytes
            // gathered and the blank line at 150, 200 - 150 - 4 = 46 belong to it.
            _body = _head.size() - end - 4;
        } else {
            _body += chunk.size();
        }
        if (_length >= 0 && _body >= _length) {
            // The timer goes on ticking, so this flag is what keeps the answer from being written
            // twice.
            _answered = true;
            _socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}");
        }
    }

    QTcpServer _server;
    // Becomes null if the socket is deleted, so a later tick finds no connection instead of a
    // dangling pointer.
    QPointer<QTcpSocket> _socket;
    QTimer _tick;
    QElapsedTimer _clock;
    QByteArray _head;
    qint64 _received = 0;
    qint64 _length = -1;
    qint64 _body = 0;
    bool _answered = false;
};

} // namespace

TEST_F(AuthenticatedHttpClientTest, TheHeadLimitCountsFromTheEndOfTheUpload)
{
    TestSession session;
    SlowReader server;
    // Sending the body takes longer than the head limit; each step of it is quick.
    // The limit leaves room for a loaded machine between two steps.
    ScopedTunable shortHead(AuthenticatedHttpClient::kResponseHeadLimit, 1500ms);
    // Of these 3 MiB about 2 are read in the slow time, so the upload cannot be complete before 2
    // s, past the 1.5 s limit.
    const QByteArray body(3 * 1024 * 1024, 'x');
    QElapsedTimer clock;
    clock.start();
    const HttpResponse response = kit::await(client.post(testWrite(), url::join(server.base(), "/upload"), body, {{"Content-Type", "application/octet-stream"}}));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(server.bodyRead(), body.size());
    // Proves the case was really met: the exchange took longer than the head limit and still
    // succeeded, so the limit did not run from the start.
    EXPECT_GT(clock.elapsed(), 1500);
}

TEST_F(AuthenticatedHttpClientTest, BodyThatStallsFails)
{
    TestSession session;
    // A server that sends its head and part of the body, then nothing.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> sockets;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        sockets.append(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // The head promises 100 bytes and 11 follow, so the client waits for 89 that never
            // come, with the connection still open.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"partial\":");
        });
    });
    ScopedTunable shortStall(AuthenticatedHttpClient::kBodyStallLimit, 100ms);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    // A write whose answer stalls may have been recorded: the user looks first.
    EXPECT_EQ(failureOf(client.post(testWrite(), url::join(base, "/x"), "{}")), outcomeUnknownMessage());
    // One connection means the write was not sent again, which could have recorded it twice.
    EXPECT_EQ(sockets.size(), 1);
}
