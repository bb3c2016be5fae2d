#pragma once

#include "core/http/authenticated_http_client.h"
#include "core/utils/json.h"

#include <qcoro/qcorotask.h>

// The signed-in user's PIN (till, order taking, picking) on the main backend.
class MyPinService {
public:
    explicit MyPinService(AuthenticatedHttpClient client = {}) : _client(std::move(client)) {}

    QCoro::Task<bool> enabled() const;
    QCoro::Task<void> save(QString pin, QString confirmation) const;
    QCoro::Task<void> remove() const;

    // The answer's "data" object, or a throw with the server's text.
    static Json _decode(const HttpResponse& response);
    static QUrl _uri();

private:
    AuthenticatedHttpClient _client;
};
