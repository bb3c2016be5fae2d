#pragma once

#include "core/utils/write_handle.h"

#include "core/http/backend_frame.h"
#include "core/utils/json.h"
#include "core/utils/money.h"
#include "core/widgets/quantity_text.h"

#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

// Counted quantities by product id, in the order given; none withdraws a count.
using StockCounts = QList<std::pair<qint64, std::optional<double>>>;

// One line of a transfer to create.
struct StockTransferLine {
    qint64 productId = 0;
    double quantity = 0;
};

// Client of the products backend for what moves or counts stock: inventory
// workflows, stock movements, transfers between depots and the reference
// lists of the stock screens; one count goes to the webshop backend. Each
// operation is one request and gives the answer as the backend sent it; a
// refusal throws the backend's first field error, else its message, else the
// status.
class StockService {
public:
    explicit StockService(AuthenticatedHttpClient client = {});

    QCoro::Task<Json> inventories(int page) const;
    QCoro::Task<Json> inventory(qint64 workflowId) const;
    QCoro::Task<QList<Json>> inventoryCatalog(qint64 workflowId) const;
    QCoro::Task<Json> startScanInventory(const WriteHandle& write, QString name, bool resetToZero, qint64 warehouseId) const;
    // Expected physical quantities go only with the products they hold.
    QCoro::Task<Json> recordInventoryScans(const WriteHandle& write, qint64 workflowId, StockCounts counts, QMap<qint64, double> expected = {}) const;
    QCoro::Task<Json> countLine(const WriteHandle& write, qint64 lineId, exact::Decimal countedQuantity) const;
    QCoro::Task<Json> validateInventory(const WriteHandle& write, qint64 workflowId, bool checkStockUnchanged = false) const;

    // The first stock of a product in one depot, as an inventory adjustment
    // that a repeated call recognises by its reference.
    QCoro::Task<Json> setInitialStock(const WriteHandle& write, qint64 productId, QString productUuid, qint64 warehouseId, double quantity) const;
    // The change goes as the exact decimal it is, never rounded.
    QCoro::Task<Json> adjustPhysical(const WriteHandle& write, qint64 productId, QString referenceId, qint64 warehouseId, exact::Decimal change,
                                     exact::Decimal expectedPhysical) const;
    // The physical count of a web-shop depot, on the webshop backend.
    QCoro::Task<Json> countWebshopPhysical(const WriteHandle& write, qint64 productId, QString shopUuid, qint64 quantity,
                                           std::optional<qint64> expectedPhysical = std::nullopt) const;

    QCoro::Task<Json> transfers(int page, QString status) const;
    QCoro::Task<Json> transfer(qint64 transferId) const;
    QCoro::Task<Json> createTransfer(const WriteHandle& write, qint64 sourceWarehouseId, qint64 destinationWarehouseId, QList<StockTransferLine> lines,
                                     std::optional<QString> notes, bool pickingRequested) const;
    QCoro::Task<Json> validateTransfer(const WriteHandle& write, qint64 transferId) const;
    QCoro::Task<Json> cancelTransfer(const WriteHandle& write, qint64 transferId) const;
    QCoro::Task<Json> shipLine(const WriteHandle& write, qint64 transferId, qint64 lineId, exact::Decimal quantity) const;
    QCoro::Task<Json> receiveLine(const WriteHandle& write, qint64 transferId, qint64 lineId, exact::Decimal quantity) const;

    // The depot objects of "data", in answer order.
    QCoro::Task<QList<Json>> warehouses() const;
    QCoro::Task<QList<Json>> brands() const;
    QCoro::Task<QList<Json>> categories() const;

    // The answer as an object: {} for a success without one, a throw for an error status.
    static Json _decode(const HttpResponse& response);
    // The objects of "data"; none gives an empty list, anything but a list fails.
    static QList<Json> _list(const Json& answer);

private:
    QCoro::Task<Json> _get(ApiPath path, ApiQuery query = {}) const;
    QCoro::Task<Json> _send(const WriteHandle& write, QByteArray method, ApiPath path, std::optional<Json> body = std::nullopt) const;

    BackendFrame _backend;
};

