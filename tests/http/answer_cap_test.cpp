#include "core/http/authenticated_http_client.h"
#include "core/http/http_exchange.h"
#include "core/http/photo_fetch.h"
#include "core/http/plain_http_client.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "support/test_write.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kOrdinary = 1000;
constexpr qint64 kLarge = 4000;

// The failure's text, or the status of the answer and its size.
std::string outcomeOf(QCoro::Task<HttpResponse> task)
{
    try {
        const HttpResponse response = kit::await(std::move(task));
        return QStringLiteral("%1 %2").arg(response.status).arg(response.body.size()).toStdString();
    } catch (const std::exception& error) {
        return errorText(error).toStdString();
    }
}

HttpRequest getOf(const QUrl& address, AnswerSize size = AnswerSize::ordinary)
{
    HttpRequest request;
    request.url = address;
    request.answerSize = size;
    return request;
}

// A server that sends a head and the first part of a body past any cap,
// then holds the connection open without a byte more: a client that reads
// an answer whole before it looks at its size waits there.
class HoldingServer {
public:
    // declared: a Content-Length of that many bytes, else a chunked body.
    explicit HoldingServer(std::optional<qint64> declared)
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this, declared] {
            QTcpSocket* socket = _server.nextPendingConnection();
            ++_connections;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, declared] {
                socket->readAll();
                const QByteArray part(2 * kLarge, 'x');
                if (declared)
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(*declared)
                                  + "\r\n\r\n");
                else
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                                  + QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
                if (declared)
                    socket->write(part.left(100));
            });
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    int connections() const { return _connections; }

private:
    QTcpServer _server;
    int _connections = 0;
};

} // namespace

// Each client reads an answer up to the cap its request names, and one byte
// more fails in French; a load past its cap is not tried again.
TEST(AnswerCapTest, AnAnswerPastItsCapFailsInFrenchAndIsNotTriedAgain)
{
    TestSession session;
    const http_exchange::ScopedAnswerCaps caps(kOrdinary, kLarge);
    FakeBackend backend;
    backend.on("GET", "/at-cap", 200, QByteArray(kOrdinary, 'a'));
    backend.on("GET", "/past-cap", 200, QByteArray(kOrdinary + 1, 'a'));
    backend.on("GET", "/large", 200, QByteArray(kLarge, 'a'));
    backend.on("GET", "/past-large", 200, QByteArray(kLarge + 1, 'a'));
    backend.on("POST", "/write", 200, QByteArray(kOrdinary + 1, 'a'));
    const std::string tooLarge = "Réponse du serveur trop volumineuse.";
    AuthenticatedHttpClient signedIn;
    PlainHttpClient plain;
    struct Case {
        const char* path;
        AnswerSize size;
        std::string outcome;
    };
    const QList<Case> cases{
        {"/at-cap", AnswerSize::ordinary, "200 1000"},
        {"/past-cap", AnswerSize::ordinary, tooLarge},
        {"/past-cap", AnswerSize::large, "200 1001"},
        {"/large", AnswerSize::large, "200 4000"},
        {"/past-large", AnswerSize::large, tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        backend.clearRequests();
        EXPECT_EQ(outcomeOf(signedIn.load(getOf(QUrl(backend.url(QString::fromLatin1(c.path))), c.size))), c.outcome);
        EXPECT_EQ(outcomeOf(plain.load(getOf(QUrl(backend.url(QString::fromLatin1(c.path))), c.size))), c.outcome);
        EXPECT_EQ(backend.count("GET", QString::fromLatin1(c.path)), 2);
    }
    EXPECT_EQ(outcomeOf(signedIn.post(testWrite(), QUrl(backend.url("/write")), "{}")), tooLarge);
    EXPECT_EQ(backend.count("POST", "/write"), 1);
}

// The read stops at the cap: an answer that declares more, or brings more
// before it would end, fails at once instead of being waited for whole.
TEST(AnswerCapTest, TheReadStopsAsSoonAsTheCapIsPassed)
{
    TestSession session;
    const http_exchange::ScopedAnswerCaps caps(kOrdinary, kLarge);
    // Far longer than the test's own wait: a read that waits for the end fails it.
    ScopedTunable longStall(AuthenticatedHttpClient::kBodyStallLimit, std::chrono::minutes(5));
    ScopedTunable longPlainStall(PlainHttpClient::kBodyStallLimit, std::chrono::minutes(5));
    const std::string tooLarge = "Réponse du serveur trop volumineuse.";
    for (const std::optional<qint64> declared : {std::optional<qint64>(), std::optional<qint64>(1'000'000'000)}) {
        SCOPED_TRACE(declared ? "declared" : "chunked");
        HoldingServer server(declared);
        AuthenticatedHttpClient signedIn;
        PlainHttpClient plain;
        EXPECT_EQ(outcomeOf(signedIn.get(QUrl(url::join(server.base(), "/big")))), tooLarge);
        EXPECT_EQ(outcomeOf(plain.load(getOf(url::join(server.base(), "/big"), AnswerSize::large))), tooLarge);
        EXPECT_EQ(server.connections(), 2);
    }
}

// A picture fetched from an address in data stops at its own cap, and says
// so in French.
TEST(AnswerCapTest, APhotoPastItsCapFailsInFrench)
{
    FakeBackend backend;
    backend.on("GET", "/photo.png", 200, QByteArray(2001, 'p'));
    try {
        kit::await(fetchPhoto(QUrl(backend.url("/photo.png")), 2000));
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& error) {
        EXPECT_EQ(errorText(error), QStringLiteral("Réponse du serveur trop volumineuse."));
    }
    EXPECT_EQ(kit::await(fetchPhoto(QUrl(backend.url("/photo.png")), 2001)).size(), 2001);
}
