#pragma once

#include "core/http/http_types.h"
#include "core/utils/clock.h"

#include <qcoro/qcorotask.h>

#include <memory>

// The HTTP client of every back-office service: bearer token of the
// session, active company header, JSON defaults, time limits, one retry of
// GET/HEAD after a transient failure, one resend after 401.
//
// A cheap handle: copies share one inner client, and a request in flight
// keeps it alive, so a service coroutine can copy its client into a local
// before awaiting and never touch a destroyed owner.
class AuthenticatedHttpClient {
public:
    AuthenticatedHttpClient();
    ~AuthenticatedHttpClient();
    AuthenticatedHttpClient(const AuthenticatedHttpClient&) = default;
    AuthenticatedHttpClient& operator=(const AuthenticatedHttpClient&) = default;

    // The one sending operation; the body of the response is read whole, up
    // to the cap that request.answerSize names (past it: ApiFailure). A
    // request that is not a load carries its write's handle (request.by).
    // A read built by hand (GET or HEAD): any other method is refused
    // (StateError) and nothing is sent.
    QCoro::Task<HttpResponse> load(HttpRequest request) const;

    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {}) const;
    // A GET whose first exchange is made on a thread of its own
    // (http_exchange::exchangeOnItsOwnThread), for a request sent while this
    // thread builds screens; retries, token renewal and redirects as get().
    QCoro::Task<HttpResponse> getOnItsOwnThread(QUrl url, HttpHeaders headers = {}) const;
    QCoro::Task<HttpResponse> head(QUrl url, HttpHeaders headers = {}) const;
    // A write: the request goes out with the handle of the kit piece that
    // started it (write_handle.h).
    QCoro::Task<HttpResponse> send(const WriteHandle& write, HttpRequest request) const;
    QCoro::Task<HttpResponse> post(const WriteHandle& write, QUrl url, QByteArray body = {}, HttpHeaders headers = {}) const;
    QCoro::Task<HttpResponse> put(const WriteHandle& write, QUrl url, QByteArray body = {}, HttpHeaders headers = {}) const;
    QCoro::Task<HttpResponse> patch(const WriteHandle& write, QUrl url, QByteArray body = {}, HttpHeaders headers = {}) const;
    QCoro::Task<HttpResponse> del(const WriteHandle& write, QUrl url, QByteArray body = {}, HttpHeaders headers = {}) const;

    // For an owner that goes away: ends its loads (GET, HEAD) in flight at
    // once, on the next turn of the event loop; each fails with Cancelled,
    // its retries never go out. Writes run to their end, and requests made
    // later go out as usual. A first exchange on a thread of its own runs
    // to its end.
    void abortLoads();
    void close();

    // The texts of its own time-out and connection failures, for the few
    // senders that cannot go through it (an upload with its own token step).
    static QString timeoutMessage();
    static QString connectionMessage();

    // Requests of every client not ended yet (tests wait for none before they end).
    static int requestsInFlight();

    // Time limits (tests shorten them).
    static inline Tunable kTokenWait{std::chrono::seconds(15)};
    static inline Tunable kResponseHeadLimit{std::chrono::seconds(20)};
    static inline Tunable kBodyStallLimit{std::chrono::seconds(20)};
    static inline Tunable kRetryDelay{std::chrono::milliseconds(250)};
    static constexpr int kMaxRedirects = 5;

    struct Impl;

private:
    friend class BackendFrame;
    QCoro::Task<HttpResponse> _dispatch(HttpRequest request) const;

    std::shared_ptr<Impl> _impl;
};
