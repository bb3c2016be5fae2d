#include "caisse/services/sales/category_tree.h"

#include "core/utils/parallel_slices.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace {

// The paths a product is filed under, its integration first when the
// catalog names several.
QList<QStringList> segmentsOf(const Product& product, bool multiIntegration)
{
    QList<QStringList> found;
    if (product.categoryPaths.isEmpty()) {
        if (!product.category.isEmpty())
            found.append(QStringList{product.category});
        return found;
    }
    for (const CategoryPath& path : product.categoryPaths) {
        if (path.path.isEmpty())
            continue;
        QStringList segments = path.path;
        if (multiIntegration)
            segments.prepend(path.integration);
        found.append(std::move(segments));
    }
    return found;
}

} // namespace

caisse::CountedCategories caisse::countedCategoriesOf(const QList<const Product*>& products)
{
    CountedCategories result;
    QSet<QString> integrations;
    for (const Product* product : products)
        for (const CategoryPath& path : product->categoryPaths)
            integrations.insert(path.integration);
    result.multiIntegration = integrations.size() > 1;

    struct Entry {
        int product;
        QStringList segments;
    };
    QList<Entry> entries;
    for (int index = 0; index < products.size(); ++index)
        for (QStringList& segments : segmentsOf(*products[index], result.multiIntegration))
            entries.append(Entry{index, std::move(segments)});

    // The entries of one product (by uuid) one after the other, so that a
    // category counts a product once by remembering the last one it counted.
    QHash<QString, int> productIds;
    productIds.reserve(products.size());
    QList<int> idOf(entries.size());
    for (int e = 0; e < entries.size(); ++e) {
        const QString& uuid = products[entries[e].product]->uuid;
        auto known = productIds.constFind(uuid);
        if (known == productIds.constEnd())
            known = productIds.insert(uuid, int(productIds.size()));
        idOf[e] = *known;
    }
    QList<int> grouped(entries.size());
    std::iota(grouped.begin(), grouped.end(), 0);
    std::stable_sort(grouped.begin(), grouped.end(), [&idOf](int a, int b) { return idOf[a] < idOf[b]; });

    QList<CountedCategory>& counted = result.categories;
    QList<QHash<QString, int>> children(1); // by level: the root, then each counted category
    QList<int> lastProduct;
    QList<int> categoryOf(entries.size(), -1);
    for (const int e : grouped) {
        const Entry& entry = entries[e];
        const Product& product = *products[entry.product];
        int at = -1;
        for (const QString& name : entry.segments) {
            QHash<QString, int>& level = children[at + 1];
            auto found = level.constFind(name);
            int child = found == level.constEnd() ? -1 : *found;
            if (child < 0) {
                child = int(counted.size());
                level.insert(name, child);
                children.append(QHash<QString, int>());
                lastProduct.append(-1);
                CountedCategory category;
                category.name = name;
                category.parent = at;
                category.firstSeen = e;
                counted.append(std::move(category));
            }
            CountedCategory& node = counted[child];
            node.firstSeen = std::min(node.firstSeen, e);
            if (lastProduct[child] != idOf[e]) {
                lastProduct[child] = idOf[e];
                ++node.productCount;
            }
            if (product.category == name && product.categoryPosition)
                node.position = std::min(node.position, *product.categoryPosition);
            at = child;
        }
        categoryOf[e] = at;
    }
    // The products filed exactly at each category, each once, in list order.
    QSet<qint64> filed;
    for (int e = 0; e < entries.size(); ++e) {
        const int category = categoryOf[e];
        if (category < 0)
            continue;
        if (!filed.contains((qint64(category) << 32) | idOf[e])) {
            filed.insert((qint64(category) << 32) | idOf[e]);
            counted[category].listed.append(entries[e].product);
        }
    }
    // Each category's products in product order, sorted apart over the
    // pool's threads (this one helping) on names lowered once.
    // (Written through their data, never detached from several threads.)
    QList<QString> lowered(products.size());
    QString* const lowerNames = lowered.data();
    constexpr qsizetype kSlice = 1024;
    parallel::forEach((products.size() + kSlice - 1) / kSlice, [&](qsizetype slice) {
        const qsizetype end = std::min(products.size(), (slice + 1) * kSlice);
        for (qsizetype index = slice * kSlice; index < end; ++index)
            lowerNames[index] = products[index]->name.toLower();
    });
    CountedCategory* const categories = counted.data();
    parallel::forEach(counted.size(), [&](qsizetype at) {
        CountedCategory& category = categories[at];
        category.listedCount = int(category.listed.size());
        category.ordered = category.listed;
        std::stable_sort(category.ordered.begin(), category.ordered.end(), [&](int a, int b) {
            const qint64 left = products[a]->displayOrder.value_or(kUnpositionedCategory);
            const qint64 right = products[b]->displayOrder.value_or(kUnpositionedCategory);
            if (left != right)
                return left < right;
            return lowerNames[a] < lowerNames[b];
        });
    });
    return result;
}

caisse::CategoryTree::CategoryTree(const QList<Product>& products, bool productOrder) : _products(products), _productOrder(productOrder)
{
    QList<const Product*> pointers;
    pointers.reserve(_products.size());
    for (const Product& product : std::as_const(_products))
        pointers.append(&product);
    CountedCategories counted = countedCategoriesOf(pointers);
    _counted = std::move(counted.categories);
    _multiIntegration = counted.multiIntegration;
    _sortLevels();
}

caisse::CategoryTree::CategoryTree(CountedCategories counted, bool productOrder)
    : _counted(std::move(counted.categories)), _multiIntegration(counted.multiIntegration), _productOrder(productOrder)
{
    _sortLevels();
}

void caisse::CategoryTree::_sortLevels()
{
    _levels = QList<Level>(_counted.size() + 1);
    QList<QList<int>> children(_counted.size() + 1);
    for (int c = 0; c < _counted.size(); ++c) {
        const int parent = _counted[c].parent + 1;
        if (parent < 0 || parent > c)
            continue; // a parent always comes before its children
        children[parent].append(c);
        _levels[parent].children.insert(_counted[c].name, c + 1);
    }
    for (int at = 0; at < children.size(); ++at) {
        QList<int>& list = children[at];
        if (list.isEmpty())
            continue;
        QHash<int, QString> lower;
        for (const int child : list)
            lower.insert(child, _counted[child].name.toLower());
        const auto positionOf = [this](int c) { return _productOrder ? _counted[c].position : kUnpositioned; };
        std::sort(list.begin(), list.end(), [&](int a, int b) {
            if (positionOf(a) != positionOf(b))
                return positionOf(a) < positionOf(b);
            const int byName = lower[a].compare(lower[b]);
            if (byName != 0)
                return byName < 0;
            return _counted[a].firstSeen < _counted[b].firstSeen;
        });
        QList<CategoryNode>& shown = _levels[at].shown;
        shown.reserve(list.size());
        for (const int child : list)
            shown.append(CategoryNode{_counted[child].name, _counted[child].productCount});
    }
}

int caisse::CategoryTree::_levelAt(const QStringList& path) const
{
    int at = 0;
    for (const QString& name : path) {
        const auto found = _levels[at].children.constFind(name);
        if (found == _levels[at].children.constEnd())
            return -1;
        at = *found;
    }
    return at;
}

QList<caisse::CategoryNode> caisse::CategoryTree::childrenOf(const QStringList& path) const
{
    const int at = _levelAt(path);
    return at < 0 ? QList<CategoryNode>{} : _levels[at].shown;
}

int caisse::CategoryTree::categoryAt(const QStringList& path) const
{
    const int at = _levelAt(path);
    return at > 0 ? at - 1 : -1;
}

int caisse::CategoryTree::productCountAt(const QStringList& path) const
{
    const int category = categoryAt(path);
    return category < 0 ? 0 : _counted[category].listedCount;
}

QList<Product> caisse::CategoryTree::productsAt(const QStringList& path) const
{
    const int category = categoryAt(path);
    if (category < 0)
        return {};
    QList<Product> found;
    for (const int index : _productOrder ? _counted[category].ordered : _counted[category].listed)
        if (index >= 0 && index < _products.size())
            found.append(_products[index]);
    return found;
}

bool caisse::CategoryTree::filedAt(const Product& product, const QStringList& path, bool multiIntegration)
{
    return segmentsOf(product, multiIntegration).contains(path);
}
