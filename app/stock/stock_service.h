#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// Client of the stock part of the products backend: the depots and the stock
// movements. Every operation is one request; a refusal throws the backend's
// first field error, else its message, else the status.
class StockService {
public:
    explicit StockService(AuthenticatedHttpClient client = {});

    // The depot objects of "data", in answer order.
    QCoro::Task<QList<Json>> warehouses() const;
    // The first stock of a product in one depot, as an inventory adjustment
    // that a repeated call recognises by its reference.
    QCoro::Task<Json> setInitialStock(qint64 productId, QString productUuid, qint64 warehouseId, double quantity) const;

    static Json _decode(const HttpResponse& response);

private:
    BackendFrame _backend;
};
