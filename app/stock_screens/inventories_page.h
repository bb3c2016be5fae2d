#pragma once

#include "stock/stock_service.h"

#include <QWidget>

// The inventories of the company; for now the way into a new barcode count.
class InventoriesPage : public QWidget {
    Q_OBJECT
public:
    explicit InventoriesPage(StockService service = {}, QWidget* parent = nullptr);

private:
    QCoro::Task<void> _openWizard();

    StockService _service;
};
