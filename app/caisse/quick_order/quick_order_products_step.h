#pragma once

#include "caisse/quick_order/quick_order_state.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CaisseApi;
class CatalogBrowser;
class QLabel;
class QPushButton;

// What the order screen gives the products step at each redraw. The lines
// are the screen's own lists, changed in place.
struct QuickOrderProductsInputs {
    QList<QuickOrderLine>* lines = nullptr;
    QList<QuickCustomLine>* customLines = nullptr;
    std::shared_ptr<const QList<Product>> catalog;
    // When catalog is the first page of a longer one: its whole size, and
    // the ask for the rest (a search, a scan or the end of the grid need it).
    std::optional<qint64> catalogSize;
    std::function<void()> onWholeCatalog;
    // Such a catalog's categories, from the tree kept with the local rows
    // (asked with onCategories), and the products filed at categoryPath by
    // pages: the first of categorySize, the next asked with onCategoryProducts.
    std::shared_ptr<const caisse::CategoryTree> categoryTree;
    QStringList categoryPath;
    QList<Product> categoryProducts;
    qint64 categorySize = 0;
    std::function<void()> onCategories;
    std::function<void(const QStringList& path, qint64 have)> onCategoryProducts;
    std::optional<QMap<QString, int>> bestSellers;
    std::optional<QString> catalogError;
    QString quantityRules = QStringLiteral("off");
    bool productOrder = false;
    bool showReference = true;
    CaisseApi* api = nullptr;
    std::function<void()> onAddCustom;
    std::function<void()> onAddComposed;
    std::function<void(int)> onEditComposed; // position among the custom lines
    std::function<void()> onRetry;
    std::function<void()> onChanged;
    std::function<void()> onContinue;
    std::function<std::optional<QString>(const Product&)> lateReason;
};

// The basket of the products step: the lines with their amounts and the
// controls that change them. Keeps nothing of its own.
class QuickOrderBasket : public QWidget {
    Q_OBJECT
public:
    QuickOrderBasket(QuickOrderProductsInputs inputs, std::function<void()> onContinue, QWidget* parent = nullptr);

    // The line at index takes quantity x, regularised and held to its bounds; removed at 0 or less.
    void _setQuantity(int index, double x);
    QCoro::Task<void> _editQuantity(int index);

    // Each product line's amount rounded, the total once.
    static qint64 totalMinor(const QList<QuickOrderLine>& lines, const QList<QuickCustomLine>& customLines);
    static qint64 lineMinor(const QuickOrderLine& line);

private:
    void _rebuild();
    void _changed();

    QuickOrderProductsInputs _inputs;
    std::function<void()> _onContinue;
    QPointer<QWidget> _content;
};

// The products step: the store's catalog in the till's browser beside (or
// above) the basket.
class _ProductsStep : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideWidth = 960;
    static constexpr int kBasketWidth = 360;
    static constexpr int kMaxMatches = 80;

    explicit _ProductsStep(QWidget* parent = nullptr);

    void setInputs(QuickOrderProductsInputs inputs);

    void _add(const Product& product);
    void _scan(const QString& text);
    void _filter();

    const QList<Product>& filtered() const { return _filtered; }
    CatalogBrowser* browser() const { return _browser; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _rebuild();
    void _refreshBrowser();
    QCoro::Task<void> _openBasketSheet();
    QCoro::Task<void> _addWeighed(Product product);

    QuickOrderProductsInputs _inputs;
    QList<Product> _filtered;
    std::shared_ptr<const QList<Product>> _filteredFrom;
    bool _wide = false;
    bool _built = false;
    CatalogBrowser* _browser = nullptr;
    QPointer<QWidget> _side;
    QPointer<QWidget> _message;
    // A code scanned while only the first page was there: scanned again with the whole catalog.
    QString _pendingScan;
};
