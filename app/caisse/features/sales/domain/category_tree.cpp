#include "caisse/features/sales/domain/category_tree.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

bool startsWithPath(const QStringList& segments, const QStringList& path)
{
    if (segments.size() <= path.size())
        return false;
    for (int i = 0; i < path.size(); ++i)
        if (segments[i] != path[i])
            return false;
    return true;
}

} // namespace

caisse::CategoryTree::CategoryTree(const QList<Product>& products, bool productOrder)
    : _products(products), _productOrder(productOrder)
{
    QSet<QString> integrations;
    for (const Product& product : _products)
        for (const CategoryPath& path : product.categoryPaths)
            integrations.insert(path.integration);
    _multiIntegration = integrations.size() > 1;
    for (int index = 0; index < _products.size(); ++index) {
        const Product& product = _products[index];
        if (product.categoryPaths.isEmpty()) {
            if (!product.category.isEmpty())
                _entries.append(Entry{index, QStringList{product.category}});
            continue;
        }
        for (const CategoryPath& path : product.categoryPaths) {
            if (path.path.isEmpty())
                continue;
            QStringList segments = path.path;
            if (_multiIntegration)
                segments.prepend(path.integration);
            _entries.append(Entry{index, segments});
        }
    }
}

QList<caisse::CategoryNode> caisse::CategoryTree::childrenOf(const QStringList& path) const
{
    struct Child {
        QString name;
        QSet<QString> uuids;
        qint64 position = kUnpositioned;
    };
    QList<Child> children;
    QHash<QString, int> indexOf;
    for (const Entry& entry : _entries) {
        if (!startsWithPath(entry.segments, path))
            continue;
        const QString& name = entry.segments[path.size()];
        auto found = indexOf.constFind(name);
        int at = found == indexOf.constEnd() ? -1 : *found;
        if (at < 0) {
            at = int(children.size());
            indexOf.insert(name, at);
            children.append(Child{name, {}, kUnpositioned});
        }
        Child& child = children[at];
        const Product& product = _products[entry.product];
        child.uuids.insert(product.uuid);
        if (_productOrder && product.category == name && product.categoryPosition)
            child.position = std::min(child.position, *product.categoryPosition);
    }
    std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
        if (a.position != b.position)
            return a.position < b.position;
        return a.name.toLower() < b.name.toLower();
    });
    QList<CategoryNode> nodes;
    nodes.reserve(children.size());
    for (const Child& child : children)
        nodes.append(CategoryNode{child.name, int(child.uuids.size())});
    return nodes;
}

QList<Product> caisse::CategoryTree::productsAt(const QStringList& path) const
{
    QList<Product> found;
    QSet<QString> seen;
    for (const Entry& entry : _entries)
        if (entry.segments == path && !seen.contains(_products[entry.product].uuid)) {
            seen.insert(_products[entry.product].uuid);
            found.append(_products[entry.product]);
        }
    if (_productOrder)
        std::stable_sort(found.begin(), found.end(), [](const Product& a, const Product& b) {
            const qint64 left = a.displayOrder.value_or(kUnpositioned);
            const qint64 right = b.displayOrder.value_or(kUnpositioned);
            if (left != right)
                return left < right;
            return a.name.toLower() < b.name.toLower();
        });
    return found;
}
