#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/clock.h"
#include "core/widgets/paged_list.h"
#include "gestion/services/gestion_service.h"
#include "stock/services/stock_service.h"

#include <QPointer>
#include <QTimer>

#include <optional>

class ErrorView;

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ProductSegments;
class TiskrelChoiceChip;
class TiskrelSectionTabs;

// How long the stock search waits after the last keystroke.
inline Tunable kStockSearchDelay{std::chrono::milliseconds(350)};

// "Stock": the stock levels per depot, and the damaged goods.
class StockPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit StockPage(int initialTab = 0, QWidget* parent = nullptr);

    int tab() const { return _tab; }
    QWidget* current() const { return _current; }
    void _select(int index);

private:
    GestionService& _service();

    int _tab;
    std::optional<GestionService> _gestion;
    TiskrelSectionTabs* _tabs;
    QVBoxLayout* _column;
    QPointer<QWidget> _current;
};

// The stock of every product per depot, filtered by depot, availability,
// category and brand, with the physical quantity corrected in place when one
// depot is chosen.
class StockLevels : public QWidget {
    Q_OBJECT
public:
    explicit StockLevels(GestionService gestion, QWidget* parent = nullptr);
    ~StockLevels() override;

    PagedList* list() const { return _list; }
    std::optional<qint64> depot() const { return _depot; }
    const QList<Json>& depots() const { return _depots; }
    // The notice of filters that did not load, with its "Réessayer".
    ErrorView* filtersNotice() const { return _filtersFailure; }

    static QString _quantity(const Json& value);
    static QString countLabel(qint64 total);
    // The label and tone name of a row: "Rupture", "Réservé" or "Disponible".
    static QString statusLabel(const Json& row);
    // A depot's name with one leading "Stock " removed.
    static QString depotLabel(const Json& depot);
    // The per-depot records of a product's stock, with zero records for the
    // active depots (web shops aside) the answer leaves out.
    static QList<Json> sheetRecords(const Json& answer, const QList<Json>& depots);

    void _reload();
    void _stockError(const QString& message);
    void _selectDepot(std::optional<qint64> depot);
    void _setAvailability(int segment);
    void _setBrand(std::optional<qint64> brand);

private:
    QCoro::Task<void> _loadFilters();
    QCoro::Task<void> _pickCategory();
    QCoro::Task<void> _openStock(Json row);
    QCoro::Task<PagedResult> _page(int page);
    std::optional<Json> _quickWarehouse() const;
    QWidget* _row(const Json& row, QWidget* parent);
    void _redrawFilters();

    GestionService _gestion;
    std::optional<StockService> _stockService;
    StockService& _stock();
    bool _lowStock = false;
    bool _outOfStock = false;
    bool _reserved = false;
    std::optional<qint64> _depot;
    std::optional<qint64> _category;
    std::optional<qint64> _brand;
    QList<Json> _depots;
    QList<Json> _categories;
    QList<Json> _brands;
    QTimer _searchTimer;

    QLineEdit* _search;
    QWidget* _chipsBox;
    ErrorView* _filtersFailure = nullptr;
    QHBoxLayout* _chips;
    ProductSegments* _availability;
    TiskrelChoiceChip* _categoryChip;
    QPushButton* _categoryClear;
    QComboBox* _brandBox;
    PagedList* _list;
};
