#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/widgets/paged_list.h"
#include "stock/services/stock_service.h"

#include <QPointer>

class QVBoxLayout;

// The inventories of the products backend with their progress and status;
// starts a barcode count and opens an existing inventory.
class InventoriesPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit InventoriesPage(StockService service = {}, QWidget* parent = nullptr);

    PagedList* list() const { return _list; }
    int reloads() const { return _reloads; }

    static QString countLabel(qint64 total);
    // "2 / 5 comptés" and so on.
    static QString progressText(const Json& inventory);
    static QString chipLabel(const QString& status);
    static QString chipTone(const QString& status);

    void _reload();

private:
    QCoro::Task<void> _open(Json inventory);
    QCoro::Task<void> _startNew();
    QWidget* _card(const Json& inventory, QWidget* parent);

    StockService _service;
    int _reloads = 0;
    QVBoxLayout* _column;
    QPointer<PagedList> _list;
};
