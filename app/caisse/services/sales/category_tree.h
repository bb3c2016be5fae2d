#pragma once

#include "caisse/services/sales/product.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace caisse {

// One child of a level of the till's category tree.
struct CategoryNode {
    QString name;
    int productCount = 0; // distinct products under it, at any depth

    bool operator==(const CategoryNode&) const = default;
};

// A missing position or display order sorts as this.
constexpr qint64 kUnpositionedCategory = qint64(1) << 30;

// One category of the tree as it is counted once from a product list (and
// kept with the local catalog), before its levels are sorted.
struct CountedCategory {
    QString name;
    int parent = -1; // index among the counted categories; -1 under the root
    int productCount = 0;
    qint64 position = kUnpositionedCategory; // the least category position of its own products
    int firstSeen = 0;                       // the entry that showed it first: the order among equals
    int listedCount = 0;                     // products filed exactly here
    // Those products, by their place in the list, in list order and in the
    // catalog's product order (display order, then name). Left empty where
    // the tree is read back without them.
    QList<int> listed;
    QList<int> ordered;
};

struct CountedCategories {
    QList<CountedCategory> categories;
    bool multiIntegration = false;
};

// The categories of products given in list order (a product listed twice,
// by uuid, counts once).
CountedCategories countedCategoriesOf(const QList<const Product*>& products);
// The same, counted in slices of that many products over the pool's
// threads and merged in list order (one slice: on this thread alone).
constexpr qsizetype kCategoryCountSlice = 2048;
CountedCategories countedCategoriesOf(const QList<const Product*>& products, qsizetype sliceSize);

// The till's category tree, built from the category paths the catalog's
// products carry: every level is counted and sorted once, when the tree is
// made, so that browsing reads it without going through the products again.
// Immutable.
class CategoryTree {
public:
    CategoryTree(const QList<Product>& products, bool productOrder);
    // From categories counted earlier (the local catalog keeps them): the
    // products stay where they are, productsAt gives none.
    CategoryTree(CountedCategories counted, bool productOrder);

    QList<CategoryNode> childrenOf(const QStringList& path) const;
    // The products whose category is exactly that path, each once.
    QList<Product> productsAt(const QStringList& path) const;
    // How many they are, and the index of their category among the counted
    // ones (-1: none such).
    int productCountAt(const QStringList& path) const;
    int categoryAt(const QStringList& path) const;
    bool isEmpty() const { return _counted.isEmpty(); }
    // The paths name more than one integration: the top level lists them.
    bool multiIntegration() const { return _multiIntegration; }

    // The product is filed exactly at that path of a tree of its catalog.
    static bool filedAt(const Product& product, const QStringList& path, bool multiIntegration);

    static constexpr qint64 kUnpositioned = kUnpositionedCategory;

private:
    // One level of the tree: its children by name (indexes in _levels) and
    // the shown list of them, sorted once.
    struct Level {
        QHash<QString, int> children;
        QList<CategoryNode> shown;
    };
    void _sortLevels();
    int _levelAt(const QStringList& path) const;

    QList<Product> _products;
    QList<CountedCategory> _counted; // level k + 1 is counted category k
    QList<Level> _levels;            // the root first
    bool _multiIntegration = false;
    bool _productOrder = false;
};

} // namespace caisse
