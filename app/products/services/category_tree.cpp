/*
 * Indexes a flat category list in the constructor; later calls only read the result. Children are
 * found by following the parent ids downwards, while a path climbs them through find().
 */
#include "products/services/category_tree.h"

#include <QSet>

#include <algorithm>

namespace products {

namespace {

void categoryTreeSortByName(QList<ProductRef>& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const ProductRef& a, const ProductRef& b) { return a.name.toLower() < b.name.toLower(); });
}

} // namespace

CategoryTree::CategoryTree(const QList<ProductRef>& categories)
{
    // Every id is indexed before a parent is looked up, so a child may come before its parent in
    // the list.
    for (const ProductRef& category : categories)
        _byId.insert(category.id, category);
    for (const ProductRef& category : categories) {
        if (category.parentId && _byId.contains(*category.parentId))
            _children[*category.parentId].append(category);
        else
            _roots.append(category);
    }
    categoryTreeSortByName(_roots);
    for (auto it = _children.begin(); it != _children.end(); ++it)
        categoryTreeSortByName(it.value());

    QSet<QString> seen;
    for (const ProductRef& category : std::as_const(_byId)) {
        for (const QString& integration : category.integrations) {
            if (!seen.contains(integration)) {
                seen.insert(integration);
                _integrations.append(integration);
            }
        }
    }
    // A hash is walked in no fixed order; sorting makes the result repeatable.
    std::sort(_integrations.begin(), _integrations.end());
}

// The pointer leads into the tree's own hash: it must not outlive the tree.
const ProductRef* CategoryTree::find(qint64 id) const
{
    const auto it = _byId.constFind(id);
    return it == _byId.constEnd() ? nullptr : &it.value();
}

QString CategoryTree::path(qint64 id) const
{
    QStringList names;
    const ProductRef* current = find(id);
    // The cap also ends the climb when the parents form a loop.
    while (current && names.size() < kMaxPathNames) {
        names.prepend(current->name);
        current = current->parentId ? find(*current->parentId) : nullptr;
    }
    return names.join(QStringLiteral(" \u203A "));
}

} // namespace products
