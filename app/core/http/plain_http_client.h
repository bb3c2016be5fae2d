#pragma once

#include "core/http/http_types.h"
#include "core/utils/clock.h"

#include <qcoro/qcorotask.h>

#include <memory>

// An HTTP client without the session: no bearer token, no company header,
// no retry; the request goes out with the caller's headers alone. It shares
// the time limits and the redirect rule of AuthenticatedHttpClient (a
// redirect to another origin drops "Authorization").
//
// A cheap handle like AuthenticatedHttpClient: copies share one inner
// client, and a request in flight keeps it alive.
class PlainHttpClient {
public:
    PlainHttpClient();
    ~PlainHttpClient();
    PlainHttpClient(const PlainHttpClient&) = default;
    PlainHttpClient& operator=(const PlainHttpClient&) = default;

    // One attempt; the body of the response is read whole up to the cap that
    // request.answerSize names (past it: ApiFailure). The head of the
    // answer is awaited for request.headLimit, else kResponseHeadLimit.
    // A write: the request goes out with its kit piece's handle.
    QCoro::Task<HttpResponse> send(const WriteHandle& write, HttpRequest request) const;
    // A read (GET or HEAD): any other method is refused (StateError) and
    // nothing is sent.
    QCoro::Task<HttpResponse> load(HttpRequest request) const;

    // For an owner that goes away: ends its loads (GET, HEAD) in flight at
    // once, on the next turn of the event loop; each fails with Cancelled.
    // Writes run to their end, and requests made later go out as usual.
    void abortLoads();
    // Later requests fail with NetworkException.
    void close();

    static inline Tunable kResponseHeadLimit{std::chrono::seconds(20)};
    static inline Tunable kBodyStallLimit{std::chrono::seconds(20)};
    static constexpr int kMaxRedirects = 5;

    struct Impl;

private:
    QCoro::Task<HttpResponse> _dispatch(HttpRequest request) const;

    std::shared_ptr<Impl> _impl;
};
