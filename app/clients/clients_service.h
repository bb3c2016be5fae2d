#pragma once

#include "clients/client_models.h"
#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <qcoro/qcorotask.h>

// Client of the clients backend. Holds one authenticated client; no cache.
class ClientsService {
public:
    struct ListOptions {
        bool mainList = false;
        QString origin;
        int page = 1;
        int perPage = 100;
        bool resellersOnly = false;
        bool reviewOnly = false;
        QString status;
    };

    explicit ClientsService(AuthenticatedHttpClient client = {});

    QCoro::Task<ClientListPage> list(QString query, ListOptions options) const;
    QCoro::Task<ClientListPage> list(QString query) const { return list(std::move(query), ListOptions{}); }

    // The answer object, or a throw with the French message of the failure.
    static Json _decode(const HttpResponse& response);
    static QString _errorMessage(const QByteArray& body);
    static QString _base();

private:
    BackendFrame _backend;
};
