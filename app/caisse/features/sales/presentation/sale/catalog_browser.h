#pragma once

#include "caisse/services/sales/category_tree.h"
#include "caisse/services/sales/product.h"

#include <QHash>
#include <QLabel>
#include <QList>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The text of a stock pill: "3 en stock", "2.5 en stock", "Rupture de stock".
QString stockBadgeText(double quantity);

// A rounded pill with the stock of a product, in positive or error colours.
class StockBadge : public QLabel {
    Q_OBJECT
public:
    explicit StockBadge(double quantity, QWidget* parent = nullptr);
};

// What the owner hands the browser at each build.
struct CatalogBrowserInputs {
    QList<Product> products;
    QHash<QString, double> cartQuantities; // units already in the cart, by product uuid
    std::optional<QHash<QString, int>> bestSellerRanks;
    bool sortByBestSellers = false;
    bool pricesIncludeVat = true;
    bool enabled = true;
    bool showReference = true;
    bool productOrder = false;
    // Why a product cannot be ready in time (order-taking): its tile is dimmed,
    // shows the text and a clock in place of the plus. None: never late.
    std::function<std::optional<QString>(const Product&)> lateReason;
    // When products is the start of a longer list (the whole catalog read as
    // the grid scrolls, best sellers already first): the list's whole size.
    // The grid asks for more with onMoreProducts(false) as it reaches the
    // end, and for all of it (onMoreProducts(true)) to show the categories.
    std::optional<qint64> catalogSize;
    // Such a list shows its categories from a tree its owner reads without
    // the products (asked with onCategories; where there is none, the owner
    // gives the whole list instead), and a category's products by pages:
    // categoryProducts are the first of the categorySize filed exactly at
    // categoryPath, asked with onCategoryProducts as the grid reaches their end.
    std::shared_ptr<const caisse::CategoryTree> categoryTree;
    QStringList categoryPath;
    QList<Product> categoryProducts;
    qint64 categorySize = 0;
};

// The product picker of the sale screen: the search field (which also
// takes a scanner's input), the switch between all products and the
// categories, and grids of tiles drawn by delegates, so that thousands of
// products scroll without a widget per tile. It never changes the cart:
// taps go to its owner.
class CatalogBrowser : public QWidget {
    Q_OBJECT
public:
    explicit CatalogBrowser(QWidget* parent = nullptr);
    ~CatalogBrowser() override;

    std::function<void()> onSearch;
    std::function<void(bool whole)> onMoreProducts;
    std::function<void()> onCategories;
    // The products at path from the have-th on (0: its first page).
    std::function<void(const QStringList& path, qint64 have)> onCategoryProducts;
    std::function<void(const QString&)> onScan;
    std::function<void(const Product&)> onAdd;
    std::function<void(const Product&)> onOpenSheet;
    std::function<QString(qint64)> formatAmount;

    void setInputs(CatalogBrowserInputs inputs);
    QLineEdit* searchField() const { return _search; }
    bool byCategory() const { return _byCategory; }
    const QStringList& path() const { return _path; }
    // The products of the grid, in the order shown.
    const QList<Product>& shownProducts() const;
    QListView* productGrid() const { return _grid; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _setByCategory(bool byCategory);
    void _setPath(QStringList path);
    void _rebuild();
    void _rebuildHeading();
    void _layoutGrids();
    bool _listIncomplete() const;
    bool _storedCategoryShown() const;

    CatalogBrowserInputs _inputs;
    bool _byCategory = false;
    QStringList _path;
    std::unique_ptr<caisse::CategoryTree> _tree;
    QList<Product> _treeSource;
    bool _treeProductOrder = false;
    bool _treeBuilt = false;

    QLineEdit* _search;
    QWidget* _switch;
    QPushButton* _all;
    QPushButton* _categories;
    QWidget* _headingHost;
    QVBoxLayout* _headingLayout;
    QStackedWidget* _body;
    QWidget* _empty;
    QWidget* _gridsPage;
    QListView* _categoryGrid = nullptr;
    QListView* _grid = nullptr;
    class CatalogCategoryModel* _categoryModel = nullptr;
    class CatalogProductModel* _productModel = nullptr;
};
