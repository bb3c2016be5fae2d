#pragma once

#include "core/utils/write_handle.h"
#include "core/ui/screen_scaffold.h"
#include "stock/services/stock_service.h"

#include <QPointer>

#include <optional>

class LoadPane;
class PagedListModel;
class PagedListView;
class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

// One inventory's lines with their expected and counted quantities and gaps:
// a line is counted by hand while the inventory is open, and the inventory
// validated, which turns its gaps into stock movements.
class InventoryDetailPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    InventoryDetailPage(qint64 inventoryId, StockService service, QWidget* parent = nullptr);

    const std::optional<Json>& inventory() const { return _inventory; }
    const std::optional<QString>& error() const;
    bool isValidating() const;
    // The lines shown, after the search and the "À compter" filter.
    QList<Json> shownLines() const;

    // A line's second row and its counted figure.
    static QString lineDetails(const Json& line);
    static QString countedText(const Json& line);
    static bool hasGap(const Json& line);
    // The text of the validation question.
    static QString validationText(const Json& inventory);

    QCoro::Task<void> _load();
    QCoro::Task<void> _count(Json line);
    QCoro::Task<void> _validate(WriteHandle write);

private:
    void _redraw();
    QWidget* _lineCard(const Json& line, QWidget* parent);

    qint64 _id;
    StockService _service;
    std::optional<Json> _inventory;
    bool _toCountOnly = false;

    QVBoxLayout* _column;
    LoadPane* _pane;
    QWidget* _content;
    QHBoxLayout* _chipRow;
    QLabel* _summary;
    QLineEdit* _search;
    QPushButton* _toCount;
    QPushButton* _validateButton;
    PagedListModel* _lines;
    PagedListView* _view;
};
