#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <qcoro/qcorotask.h>

// The signed-in user's PIN (till, order taking, picking) on the main backend.
class MyPinService {
public:
    explicit MyPinService(AuthenticatedHttpClient client = {});

    QCoro::Task<bool> enabled() const;
    QCoro::Task<void> save(const WriteHandle& write, QString pin, QString confirmation) const;
    QCoro::Task<void> remove(const WriteHandle& write) const;

    // The answer's "data" object, or a throw with the server's text.
    static Json _decode(const HttpResponse& response);
    static QUrl _uri();

private:
    BackendFrame _backend;
};
