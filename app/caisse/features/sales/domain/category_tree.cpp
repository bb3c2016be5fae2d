/*
 * Turns the products into entries, one per non-empty category path or the plain category when a
 * product has no paths, then folds them into a tree stored as a flat list whose nodes refer to
 * each other by index. The constructor must fill _entries before _indexLevels reads them. After
 * that childrenOf only walks the indexed levels and returns a list sorted beforehand, while
 * productsAt scans the entries for an exact path.
 */
#include "caisse/features/sales/domain/category_tree.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>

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
            // The plain category stands in only when the product carries no paths at all. It
            // becomes a top-level segment and gets no integration in front, even when the tree
            // lists several.
            if (!product.category.isEmpty())
                _entries.append(Entry{index, QStringList{product.category}});
            continue;
        }
        for (const CategoryPath& path : product.categoryPaths) {
            if (path.path.isEmpty())
                continue;
            QStringList segments = path.path;
            // With several integrations, a path Drinks > Hot of integration X becomes X > Drinks >
            // Hot, so equal category names from two sources stay apart.
            if (_multiIntegration)
                segments.prepend(path.integration);
            _entries.append(Entry{index, segments});
        }
    }
    _indexLevels();
}

void caisse::CategoryTree::_indexLevels()
{
    // The entries of one product (by uuid) one after the other, so that a
    // child counts a product once by remembering the last one it counted.
    QHash<QString, int> productIds;
    productIds.reserve(_products.size());
    QList<int> idOf(_entries.size());
    for (int e = 0; e < _entries.size(); ++e) {
        const QString& uuid = _products[_entries[e].product].uuid;
        auto known = productIds.constFind(uuid);
        // Ids are handed out from 0 in order of first appearance; two rows with the same uuid
        // share one id and so count as one product.
        if (known == productIds.constEnd())
            known = productIds.insert(uuid, int(productIds.size()));
        idOf[e] = *known;
    }
    QList<int> grouped(_entries.size());
    std::iota(grouped.begin(), grouped.end(), 0);
    std::stable_sort(grouped.begin(), grouped.end(), [&idOf](int a, int b) { return idOf[a] < idOf[b]; });

    struct Counting {
        QString name;
        int count = 0;
        int lastProduct = -1;
        qint64 position = kUnpositioned;
        int firstSeen = 0; // the entry that showed it first: the order among equals
        QList<int> children;
    };
    // Runs parallel to _levels: the same index means the same category in both, and 0 is the root.
    // The two must always be appended together.
    QList<Counting> counting(1);
    _levels = QList<Level>(1);
    for (const int e : grouped) {
        const Entry& entry = _entries[e];
        const Product& product = _products[entry.product];
        int at = 0;
        for (const QString& name : entry.segments) {
            auto found = _levels[at].children.constFind(name);
            int child = found == _levels[at].children.constEnd() ? -1 : *found;
            if (child < 0) {
                child = int(_levels.size());
                _levels[at].children.insert(name, child);
                counting[at].children.append(child);
                _levels.append(Level{});
                counting.append(Counting{name, 0, -1, kUnpositioned, e, {}});
            }
            // Taken only after the appends above, which may reallocate the list and leave an
            // earlier reference dangling.
            Counting& node = counting[child];
            // Grouping visits entries out of order. With entries 0 and 2 from one product and 1
            // from another, the visit runs 0, 2, 1, so a node created by entry 2 may still have to
            // go back to 1.
            node.firstSeen = std::min(node.firstSeen, e);
            // A product under Drinks > Hot and Drinks > Cold adds one to each of the two children
            // but only one to Drinks.
            if (node.lastProduct != idOf[e]) {
                node.lastProduct = idOf[e];
                ++node.count;
            }
            // The position belongs to the category the product names, so only the node of that
            // name takes it, at whatever depth; the smallest one wins.
            if (_productOrder && product.category == name && product.categoryPosition)
                node.position = std::min(node.position, *product.categoryPosition);
            at = child;
        }
    }
    for (int at = 0; at < counting.size(); ++at) {
        QList<int>& children = counting[at].children;
        if (children.isEmpty())
            continue;
        QHash<int, QString> lower;
        for (const int child : children)
            lower.insert(child, counting[child].name.toLower());
        // Names differing only in case are separate children that compare equal in lower case.
        // firstSeen then decides, and it differs between siblings because an entry passes through
        // only one of them.
        std::sort(children.begin(), children.end(), [&](int a, int b) {
            if (counting[a].position != counting[b].position)
                return counting[a].position < counting[b].position;
            const int byName = lower[a].compare(lower[b]);
            if (byName != 0)
                return byName < 0;
            return counting[a].firstSeen < counting[b].firstSeen;
        });
        QList<CategoryNode>& shown = _levels[at].shown;
        shown.reserve(children.size());
        for (const int child : children)
            shown.append(CategoryNode{counting[child].name, counting[child].count});
    }
}

QList<caisse::CategoryNode> caisse::CategoryTree::childrenOf(const QStringList& path) const
{
    // An empty path stays at the root and gives the top level; an unknown name or a category
    // without children gives an empty list.
    int at = 0;
    for (const QString& name : path) {
        const auto found = _levels[at].children.constFind(name);
        if (found == _levels[at].children.constEnd())
            return {};
        at = *found;
    }
    return _levels[at].shown;
}

QList<Product> caisse::CategoryTree::productsAt(const QStringList& path) const
{
    QList<Product> found;
    QSet<QString> seen;
    // Products deeper in the tree are not included, and with several integrations the path has to
    // start with the integration. Of rows sharing a uuid, the first is kept.
    for (const Entry& entry : _entries)
        if (entry.segments == path && !seen.contains(_products[entry.product].uuid)) {
            seen.insert(_products[entry.product].uuid);
            found.append(_products[entry.product]);
        }
    // Without product order the catalog's own order stands. The stable sort also falls back on it
    // when display order and name are equal.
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
