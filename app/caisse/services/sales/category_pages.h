#pragma once

#include "caisse/services/sales/category_tree.h"
#include "caisse/services/sales/product.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace caisse {

// The categories of a catalog a screen shows by its first page: the tree
// kept with the local rows (in the product order it was read for) and the
// opened category's products read so far, its best sellers first, out of
// its size. Plain state; the screen reads the rows.
struct CategoryPages {
    std::shared_ptr<const CategoryTree> tree;
    bool treeOrder = false;
    bool treeReading = false;
    QStringList path;
    QList<Product> products;
    QSet<QString> ranked;
    qint64 read = 0;
    qint64 size = 0;
    bool reading = false;

    void forget()
    {
        tree.reset();
        path.clear();
        products.clear();
        ranked.clear();
        read = 0;
        size = 0;
    }

    // A read of the products at that path from the have-th on starts the category over.
    bool startsOver(const QStringList& at, qint64 have) const { return have == 0 || at != path; }
    // Nothing is left to read there.
    bool readWhole(const QStringList& at, qint64 have) const { return !startsOver(at, have) && products.size() >= size; }
    qint64 from(bool first) const { return first ? 0 : read; }

    // The page read (wanted products from `from`); a first page comes after head.
    void take(const QStringList& at, bool first, const QList<Product>& head, const QList<Product>& page, qint64 wanted)
    {
        if (first) {
            path = at;
            products = head;
            ranked.clear();
            for (const Product& product : head)
                ranked.insert(product.uuid);
            read = 0;
            size = tree ? tree->productCountAt(at) : 0;
        }
        for (const Product& product : page)
            if (!ranked.contains(product.uuid))
                products.append(product);
        read += page.size();
        // The category ends here (the rows may have changed since the tree was read).
        if (page.size() < wanted)
            size = products.size();
    }
};

} // namespace caisse
