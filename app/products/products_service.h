#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"
#include "products/product_models.h"

#include <qcoro/qcorotask.h>

#include <optional>

// Client of the products backend (and of the management backend for the
// company's catalogue settings). Holds one authenticated client; no cache.
class ProductsService {
public:
    struct ListOptions {
        bool activeOnly = true;
        int page = 1;
        int perPage = 50;
        std::optional<int> weekday; // 1 Monday to 7 Sunday
    };

    explicit ProductsService(AuthenticatedHttpClient client = {});

    QCoro::Task<ProductListPage> list(QString query, ListOptions options) const;
    QCoro::Task<ProductListPage> list(QString query) const { return list(std::move(query), ListOptions{}); }

    // The decoded answer object (empty for an empty body), or a throw.
    static Json _decode(const HttpResponse& response);
    static void _ensureSuccess(const HttpResponse& response);
    static QString _errorMessage(const QByteArray& body);
    static QString _baseUrl();

private:
    BackendFrame _backend;
};
