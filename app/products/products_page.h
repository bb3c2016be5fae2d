#pragma once

#include "core/ui/list_page.h"
#include "core/utils/async.h"
#include "products/product_list.h"
#include "products/services/products_service.h"

#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class ProductSegments;
class ProductStoresTab;

// The secure storage key of the price mode ("ht" or "ttc").
inline const QString kProductsPriceModeKey = QStringLiteral("products_price_mode");

// The catalogue of the active company: the products read page by page, as
// rows or as a gallery, searched and filtered, from which a product is
// opened, edited, archived or created. Horeca companies filter by weekday and
// choose prices with or without VAT; where the points of sale are offered, a
// second view manages the products of each of them.
class ProductsPage : public TiskrelListPage {
    Q_OBJECT
public:
    explicit ProductsPage(QString initialSearch = {}, bool create = false, QWidget* parent = nullptr);

    // What the page holds (tests and the list part read it).
    const QList<ProductItem>& items() const { return _items; }
    int total() const { return _total; }
    int currentPage() const { return _page; }
    bool hasMore() const { return _hasMore; }
    bool isLoading() const { return _loading; }
    bool isLoadingMore() const { return _loadingMore; }
    const std::optional<QString>& error() const { return _error; }
    bool horeca() const { return _horeca; }
    bool storesOffered() const { return _storesOffered; }
    bool readOnly() const { return _readOnly; }
    bool withoutVat() const { return _withoutVat; }
    bool gallery() const { return _gallery; }
    std::optional<int> weekday() const { return _weekday; }
    ProductList* list() const { return _list; }

    // The day names of the weekday menu, 0 for no filter.
    static QString weekdayEntry(int day);

protected:
    void openCreation() override;
    void fitToWidth() override;

private:
    QCoro::Task<void> _load(bool more = false, bool silent = false);
    void _reload() { launch(this, _load()); }
    void _showWholeCatalog();
    QCoro::Task<void> _open(ProductItem product);
    QCoro::Task<void> _edit(ProductItem product);
    QCoro::Task<void> _create();
    QCoro::Task<void> _archive(WriteHandle write, ProductItem product);
    QCoro::Task<void> _openSuppliers();
    QCoro::Task<void> _openCatalogSettings();

    QCoro::Task<void> _readStoresOffered();
    QCoro::Task<void> _readHoreca();
    QCoro::Task<void> _readPriceMode();
    QCoro::Task<void> _readAccess();

    QWidget* _buildCatalogue();
    void _setWeekday(int day);
    void _setPriceMode(bool withoutVat);
    void _showStores(bool stores);
    bool _filtered() const;
    void _redraw();

    ProductsService _service;

    // Filters and display choices.
    bool _activeOnly = false;
    std::optional<int> _weekday;
    bool _gallery = false;
    bool _withoutVat = false;
    bool _storesView = false;

    // Company and user facts.
    bool _horeca = false;
    bool _storesOffered = false;
    bool _readOnly = false;
    std::optional<bool> _actionsReadOnly;

    // The list.
    QList<ProductItem> _items;
    int _page = 0;
    int _total = 0;
    bool _hasMore = false;
    bool _loading = true;
    bool _loadingMore = false;
    std::optional<QString> _error;
    int _requestCounter = 0;
    // The search of the first page shown: the next pages ask for it, not
    // for text typed since without Enter.
    QString _appliedSearch;

    QWidget* _body;
    ProductSegments* _viewSwitch;
    QStackedWidget* _views;
    QLineEdit* _search;
    QAction* _clearSearch;
    QPushButton* _activeChip;
    QPushButton* _weekdayMenu;
    ProductSegments* _priceMode;
    QLabel* _count;
    QPushButton* _listButton;
    QPushButton* _galleryButton;
    ProductList* _list;
    QPointer<ProductStoresTab> _storesTab;
};
