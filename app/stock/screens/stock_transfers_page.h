#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/widgets/paged_list.h"
#include "products/services/products_service.h"
#include "stock/services/stock_service.h"

#include <QPointer>

class QComboBox;
class QVBoxLayout;

// The transfers between the company's depots, filtered by status; starts a
// new transfer in the transfer form and opens each one's detail.
class StockTransfersPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit StockTransfersPage(StockService service = {}, ProductsService products = {}, QWidget* parent = nullptr);

    PagedList* list() const { return _list; }

    static QString countLabel(qint64 total);
    // The label and tone of a status; its raw text and no tone outside the six.
    static QString statusLabel(const QString& status);
    static std::optional<QString> statusTone(const QString& status);
    // A depot's "name", else its "code", else "Dépôt".
    static QString warehouseName(const Json& depot);
    static QString cardDetails(const Json& transfer);

    void _reload();

private:
    QCoro::Task<void> _openDetail(qint64 transferId);
    QCoro::Task<void> _create();
    QWidget* _card(const Json& transfer, QWidget* parent);

    StockService _service;
    ProductsService _products;
    QString _status;
    int _reloads = 0;
    QComboBox* _statusBox;
    QVBoxLayout* _column;
    QPointer<PagedList> _list;
};
