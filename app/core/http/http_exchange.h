#pragma once

#include "core/http/http_types.h"

#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <utility>

// What the application's HTTP clients share below their own policies
// (token, retries): one request on the wire, watched by its time limits,
// following redirects by hand so that credentials never leave their origin.
namespace http_exchange {

// One request ready to go: what an attempt sends.
struct Prepared {
    QByteArray method;
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // The head of the answer must arrive within headLimit (counted from the
    // end of the upload); then its body may not stall for longer than bodyStallLimit.
    std::chrono::milliseconds headLimit;
    std::chrono::milliseconds bodyStallLimit;
    bool sendOnce = false;
    // Where the request's client counts its aborts of loads, and the count
    // when the request began: a load (GET, HEAD) begun before the client's
    // last abort goes out no more (Cancelled). None for an exchange on a
    // thread of its own.
    std::shared_ptr<const quint64> aborts{};
    quint64 abortsAtStart = 0;
    // The most bytes of the answer's body read (none: the ordinary cap);
    // past them the reply is aborted and the exchange fails with
    // answerTooLargeMessage().
    qint64 maxAnswerBytes = 0;
};

// Texts of the failures of one exchange.
QString serverSilentMessage();
QString connectionMessage();
QString answerTooLargeMessage();

// The caps of an answer's body by the size its request names: generous for
// every ordinary answer, larger for the few that carry files or a whole
// catalogue. Settable so that tests can send past them cheaply.
struct AnswerCaps {
    static inline qint64 ordinary = qint64(32) * 1024 * 1024;
    static inline qint64 large = qint64(512) * 1024 * 1024;
};
qint64 answerCap(AnswerSize size);

// Lowers the caps for one test's scope.
class ScopedAnswerCaps {
public:
    ScopedAnswerCaps(qint64 ordinary, qint64 large)
        : _ordinary(std::exchange(AnswerCaps::ordinary, ordinary)), _large(std::exchange(AnswerCaps::large, large))
    {
    }
    ~ScopedAnswerCaps()
    {
        AnswerCaps::ordinary = _ordinary;
        AnswerCaps::large = _large;
    }
    ScopedAnswerCaps(const ScopedAnswerCaps&) = delete;
    ScopedAnswerCaps& operator=(const ScopedAnswerCaps&) = delete;

private:
    qint64 _ordinary;
    qint64 _large;
};

// One attempt, following at most maxRedirects redirects; a redirect to
// another origin carries neither "Authorization" nor the company header.
// Throws TimeoutException when a limit passes, NetworkException when the
// connection fails before a whole answer came, and ApiFailure when the
// answer passes prepared.maxAnswerBytes (its read stops there).
QCoro::Task<HttpResponse> sendFollowingRedirects(std::shared_ptr<QNetworkAccessManager> manager, Prepared prepared,
                                                 int maxRedirects);

// Ends the loads (GET, HEAD) of manager in flight, on the next turn of the
// event loop (whoever waits for one resumes then, not inside the caller):
// each throws Cancelled, and the attempts still to come of loads begun
// before (a retry, a redirect, one waiting for its token) do not start.
// Writes run to their end: whether one took place is the server's to say.
// aborts is the client's count, which this raises.
void abortLoads(QNetworkAccessManager& manager, quint64& aborts);

// A redirect with somewhere to go.
bool isRedirect(const HttpResponse& response);

// One exchange, no redirect followed, made on a thread of its own with a
// manager of its own; the answer (or the failure) comes back to this thread.
// The configured trust is applied there, which waits there for the TLS
// set-up started ahead: this thread may build its screens meanwhile.
// For a request sent while this thread is busy: Qt hands the end of each
// TLS handshake to the manager's thread and waits until it is handled.
QCoro::Task<HttpResponse> exchangeOnItsOwnThread(Prepared prepared);
// Blocks until every such thread still running has ended, for at most
// bound each; called from the interface thread only. A process that ends
// (a test program before its leak check) must not stop one on its way out.
void waitForOwnThreads(std::chrono::milliseconds bound);

// The end of the program's network (network_exit.h): later exchanges fail
// with Cancelled at once; every exchange in flight, on any thread, is
// aborted and fails with Cancelled (a write too: the program ends); the
// exchanges' own threads are waited for (bound each) and what they handed
// over is delivered, so that every waiter has resumed when it returns.
void endExchanges(std::chrono::milliseconds bound);
bool networkEnded();
// For a new application object in the same process (a test program).
void reopenNetwork();

// Counts a request from its start to its end, however it ends; every client
// of the application counts its requests here.
struct InFlight {
    InFlight();
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};
int requestsInFlight();

} // namespace http_exchange
