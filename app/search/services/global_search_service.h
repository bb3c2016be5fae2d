#pragma once

#include "clients/services/clients_service.h"
#include "core/utils/json.h"
#include "devis/services/devis_service.h"
#include "products/services/products_service.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

// The outcome of one area's load: never a failure, an error text instead.
template <typename T>
struct SearchLoadResult {
    QList<T> items;
    std::optional<QString> error;
};

// The global search's asks, one per area, which the page starts side by
// side for one text: the active clients, the quotes and work sites, the
// products, each at most kPerArea. Copies share their clients; each load
// keeps its own copy of the area's service.
class GlobalSearchService {
public:
    static constexpr int kPerArea = 6;

    explicit GlobalSearchService(AuthenticatedHttpClient client = {});

    QCoro::Task<SearchLoadResult<ClientItem>> clients(QString query) const;
    QCoro::Task<SearchLoadResult<Json>> quotes(QString query) const;
    QCoro::Task<SearchLoadResult<ProductItem>> products(QString query) const;

    // The failure's text without a leading "Exception:".
    static QString message(const std::exception& failure);

private:
    static QCoro::Task<SearchLoadResult<ClientItem>> _loadClients(ClientsService service, QString query);
    static QCoro::Task<SearchLoadResult<Json>> _loadDevis(DevisService service, QString query);
    static QCoro::Task<SearchLoadResult<ProductItem>> _loadProducts(ProductsService service, QString query);

    ClientsService _clients;
    DevisService _devis;
    ProductsService _products;
};
