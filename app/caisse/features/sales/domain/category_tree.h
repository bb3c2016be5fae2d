#pragma once

#include "caisse/features/sales/domain/product.h"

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

// The till's category tree, built from the category paths the catalog's
// products carry: every level is counted and sorted once, when the tree is
// made, so that browsing reads it without going through the products again.
// Immutable.
class CategoryTree {
public:
    CategoryTree(const QList<Product>& products, bool productOrder);

    QList<CategoryNode> childrenOf(const QStringList& path) const;
    // The products whose category is exactly that path, each once.
    QList<Product> productsAt(const QStringList& path) const;
    bool isEmpty() const { return _entries.isEmpty(); }
    // The paths name more than one integration: the top level lists them.
    bool multiIntegration() const { return _multiIntegration; }

    // A missing position or display order sorts as this.
    static constexpr qint64 kUnpositioned = qint64(1) << 30;

private:
    struct Entry {
        int product; // index in _products, so that a copy of the tree stays whole
        QStringList segments;
    };

    // One category of the tree: its children by name (indexes in _levels)
    // and the shown list of them, counted and sorted once.
    struct Level {
        QHash<QString, int> children;
        QList<CategoryNode> shown;
    };
    void _indexLevels();

    QList<Product> _products;
    QList<Entry> _entries;
    QList<Level> _levels; // the root first
    bool _multiIntegration = false;
    bool _productOrder = false;
};

} // namespace caisse
