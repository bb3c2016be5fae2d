#pragma once

#include "core/ui/screen_scaffold.h"
#include "stock/services/stock_service.h"

#include <QPointer>

#include <optional>

class LoadPane;
class QVBoxLayout;

// One transfer: its route, picking state, note and lines, with the actions
// its status allows (validate, cancel, ship and receive each line).
class StockTransferDetailPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit StockTransferDetailPage(qint64 transferId, std::optional<StockService> service = std::nullopt, QWidget* parent = nullptr);

    const std::optional<Json>& transfer() const { return _transfer; }
    // True while a write of the transfer or its reload after a line runs.
    bool isBusy() const;
    bool isLoading() const;

    QCoro::Task<void> _load();
    QCoro::Task<void> _moveLine(Json line, bool ship);
    QCoro::Task<void> _validate(WriteHandle write);
    QCoro::Task<void> _cancel(WriteHandle write);

private:
    void _redraw();
    QWidget* _summaryCard(const Json& transfer);
    QWidget* _lineCard(const Json& transfer, const Json& line);

    qint64 _id;
    StockService _service;
    std::optional<Json> _transfer;
    QVBoxLayout* _column;
    LoadPane* _pane;
};
