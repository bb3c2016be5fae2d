#include "core/http/plain_http_client.h"

#include "core/http/http_exchange.h"
#include "core/utils/exceptions.h"

#include <QNetworkAccessManager>

struct PlainHttpClient::Impl {
    QNetworkAccessManager manager;
    bool closed = false;
};

namespace {

QCoro::Task<HttpResponse> sendPlainRequest(std::shared_ptr<PlainHttpClient::Impl> impl, HttpRequest request)
{
    const http_exchange::InFlight counted;
    if (impl->closed)
        throw NetworkException(QStringLiteral("Client HTTP fermé."));
    http_exchange::Prepared prepared{request.method.toUpper(), request.url, request.headers, request.body,
                                     request.headLimit.value_or(PlainHttpClient::kResponseHeadLimit.value()),
                                     PlainHttpClient::kBodyStallLimit.value()};
    co_return co_await http_exchange::sendFollowingRedirects(std::shared_ptr<QNetworkAccessManager>(impl, &impl->manager),
                                                             std::move(prepared), PlainHttpClient::kMaxRedirects);
}

} // namespace

PlainHttpClient::PlainHttpClient() : _impl(std::make_shared<Impl>()) {}
PlainHttpClient::~PlainHttpClient() = default;

QCoro::Task<HttpResponse> PlainHttpClient::send(HttpRequest request) const { return sendPlainRequest(_impl, std::move(request)); }

void PlainHttpClient::close()
{
    _impl->closed = true;
    _impl->manager.clearConnectionCache();
}
