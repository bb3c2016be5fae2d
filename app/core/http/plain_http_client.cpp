/*
 * Sends requests without a session through one network manager, kept with the closed flag and the
 * abort counter in a state that all copies of a client share. Both send and load end in _dispatch,
 * which refuses after close, notes the request and hands it to the exchange that follows
 * redirects.
 */
#include "core/http/plain_http_client.h"

#include "core/http/http_exchange.h"
#include "core/http/network_exit.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"

#include <QNetworkAccessManager>

struct PlainHttpClient::Impl {
    Impl() { network_exit::track(&manager); }
    QNetworkAccessManager manager;
    bool closed = false;
    quint64 aborts = 0;
};

namespace {

// Counts the request while it runs.
QCoro::Task<HttpResponse> countPlainRequest(QCoro::Task<HttpResponse> exchange)
{
    const http_exchange::InFlight counted;
    co_return co_await std::move(exchange);
}

// The co_return is never reached but makes this a coroutine, so the failure arrives through the
// task, as a network failure would, and not as a throw from the call.
QCoro::Task<HttpResponse> plainClosedFailure()
{
    throw NetworkException(QStringLiteral("Client HTTP fermé."));
    co_return HttpResponse{};
}

} // namespace

PlainHttpClient::PlainHttpClient() : _impl(std::make_shared<Impl>()) {}
PlainHttpClient::~PlainHttpClient() = default;

QCoro::Task<HttpResponse> PlainHttpClient::send(const WriteHandle& write, HttpRequest request) const
{
    return _dispatch(std::move(request.by(write)));
}

QCoro::Task<HttpResponse> PlainHttpClient::load(HttpRequest request) const
{
    kit_writes::refuseUnlessLoad(request.method);
    return _dispatch(std::move(request));
}

QCoro::Task<HttpResponse> PlainHttpClient::_dispatch(HttpRequest request) const
{
    if (_impl->closed)
        return plainClosedFailure();
    kit_writes::noteRequest(request.method, request.url, request.write.has_value());
    // The shared pointers point at members but own the whole Impl, so a running exchange outlives
    // the last client handle. The abort counter goes in twice: live, and as its value now.
    http_exchange::Prepared prepared{request.method.toUpper(), request.url, request.headers, request.body,
                                     request.headLimit.value_or(kResponseHeadLimit.value()), kBodyStallLimit.value(),
                                     request.sendOnce, std::shared_ptr<const quint64>(_impl, &_impl->aborts), _impl->aborts,
                                     http_exchange::answerCap(request.answerSize)};
    return countPlainRequest(http_exchange::sendFollowingRedirects(std::shared_ptr<QNetworkAccessManager>(_impl, &_impl->manager),
                                                                   std::move(prepared), kMaxRedirects));
}

void PlainHttpClient::abortLoads() { http_exchange::abortLoads(_impl->manager, _impl->aborts); }

void PlainHttpClient::close()
{
    _impl->closed = true;
    _impl->manager.clearConnectionCache();
}
