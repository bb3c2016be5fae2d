#pragma once

#include "core/utils/write_handle.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "gestion/services/gestion_service.h"
#include "products/models/product_models.h"
#include "products/services/products_service.h"
#include "stock/services/stock_service.h"

#include <QList>
#include <QSet>
#include <QTimer>

#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

// How long the product search waits after the last keystroke.
inline Tunable kTransferSearchDelay{std::chrono::milliseconds(300)};

// The form of a new transfer between two depots: the route, the products
// with their quantities (a search field that also takes barcode scans) and
// a note. Closes with the created transfer (its JSON text), or nothing.
class ErrorView;

class TransferForm : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    TransferForm(StockService service, ProductsService products, GestionService gestion, QWidget* parent = nullptr);
    ~TransferForm() override;

    struct Line {
        ProductItem product;
        double quantity = 0;
    };

    const QList<Line>& lines() const { return _lines; }
    const QList<ProductItem>& results() const { return _results; }
    const std::optional<QString>& message() const { return _message; }
    QList<Json> depots() const { return _depots; }
    // The notice shown when the depots failed to load or none is active; null never.
    ErrorView* depotsNotice() const { return _depotsFailure; }

    void _add(const ProductItem& product, double step = 1);
    QCoro::Task<void> _editQuantity(qint64 productId);
    void _queueSearch();
    QCoro::Task<void> _find();
    QCoro::Task<void> _save(WriteHandle write);

private:
    QCoro::Task<void> _loadDepots();
    QCoro::Task<QSet<qint64>> _storeDepots();
    void _redraw();
    void _redrawLines();
    void _redrawResults();
    static QString _qty(double quantity);

    StockService _service;
    ProductsService _products;
    GestionService _gestion;
    QList<Json> _depots;
    std::optional<SharedTask<QSet<qint64>>> _stores;
    QList<Line> _lines;
    QList<ProductItem> _results;
    std::optional<QString> _message;
    bool _searching = false;
    int _searchRound = 0;
    QTimer _searchTimer;

    ErrorView* _depotsFailure = nullptr;
    int _depotsRound = 0;
    QComboBox* _source;
    QComboBox* _destination;
    QLabel* _messageLabel;
    QLabel* _linesTitle;
    QVBoxLayout* _linesBox;
    QLineEdit* _search;
    QVBoxLayout* _resultsBox;
    QPlainTextEdit* _note;
};
