#pragma once

#include "products/models/product_models.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace products {

// The catalog's categories as a tree, built once from the backend's flat
// list: by id (a later entry wins), children per parent sorted by lower-cased
// name, roots (no parent, or a parent absent from the list). A loop of
// parents is never reached from a root. Not the till's own tree.
class CategoryTree {
public:
    explicit CategoryTree(const QList<ProductRef>& categories = {});

    const QList<ProductRef>& roots() const { return _roots; }
    // The distinct integrations of all categories, sorted.
    const QStringList& integrations() const { return _integrations; }
    // The names from the root down to the category, at most kMaxPathNames
    // (the nearest), joined by " › "; empty for an unknown id.
    QString path(qint64 id) const;

    bool contains(qint64 id) const { return _byId.contains(id); }
    const ProductRef* find(qint64 id) const;
    QList<ProductRef> children(qint64 id) const { return _children.value(id); }
    qsizetype size() const { return _byId.size(); }

    static constexpr int kMaxPathNames = 20;

private:
    QHash<qint64, ProductRef> _byId;
    QHash<qint64, QList<ProductRef>> _children;
    QList<ProductRef> _roots;
    QStringList _integrations;
};

} // namespace products
