/*
 * Counts the categories of a product list and serves them as a sorted tree that is read by path.
 * Counting runs in stages over slices of the list: find the integrations and number the products
 * by uuid, turn products into path entries, walk the entries into one small tree a run, merge
 * those trees, then list and order each category's own products. The stages hand over plain
 * indexes (product place, entry, run-local category, merged category), and a stage starts after
 * the one before it has ended. CategoryTree then turns the flat result into levels once, and its
 * reading methods walk those levels by name without touching the counts.
 */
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
    // The plain category stands in only when the product has no category path; it gets no
    // integration in front, even in a catalog of several. A product whose paths are all empty is
    // filed nowhere, whatever its category says.
    if (product.categoryPaths.isEmpty()) {
        if (!product.category.isEmpty())
            found.append(QStringList{product.category});
        return found;
    }
    for (const CategoryPath& path : product.categoryPaths) {
        if (path.path.isEmpty())
            continue;
        QStringList segments = path.path;
        // With several integrations, the path Pains of integration A becomes A, Pains, so equal
        // names from two integrations stay apart.
        if (multiIntegration)
            segments.prepend(path.integration);
        found.append(std::move(segments));
    }
    return found;
}

} // namespace

caisse::CountedCategories caisse::countedCategoriesOf(const QList<const Product*>& products)
{
    return countedCategoriesOf(products, kCategoryCountSlice);
}

namespace {

// One product at one path. A product filed at three paths gives three neighbouring entries;
// product is its place in the input list.
struct Entry {
    int product;
    QStringList segments;
};

// The categories met by a run of entries, in the order met, each parent
// before its children; parents and categoryOf are indexes among them.
struct SliceTree {
    // The three lists grow in step. The children of category k are at children[k + 1], so the
    // root, written as -1, falls on children[0].
    QList<caisse::CountedCategory> categories;
    QList<QHash<QString, int>> children = QList<QHash<QString, int>>(1); // the root, then each category
    QList<int> lastProduct;
};

} // namespace

caisse::CountedCategories caisse::countedCategoriesOf(const QList<const Product*>& products, qsizetype sliceSize)
{
    CountedCategories result;
    const qsizetype count = products.size();
    // At least one product a slice, or the division below would be by zero. The count is rounded
    // up: 5000 products in slices of 2048 give 3 slices.
    sliceSize = std::max<qsizetype>(1, sliceSize);
    const qsizetype slices = (count + sliceSize - 1) / sliceSize;
    const auto sliceEnd = [&](qsizetype slice) { return std::min(count, (slice + 1) * sliceSize); };

    // The integrations by slice and, beside them, each product's id: its
    // uuid's rank among the products filed somewhere (a product listed
    // twice, by uuid, counts once).
    QList<QSet<QString>> integrationsOf(slices);
    QSet<QString>* const integrations = integrationsOf.data();
    QList<int> idOfProduct(count, -1);
    int* const ids = idOfProduct.data();
    bool repeated = false;
    // One job more than there are slices: the last numbers the products over the whole list while
    // the others collect integrations. They write to separate lists, and a slice job touches its
    // own set alone.
    parallel::forEach(slices + 1, [&](qsizetype slice) {
        if (slice == slices) {
            QHash<QString, int> known;
            known.reserve(count);
            for (qsizetype p = 0; p < count; ++p) {
                const Product& product = *products[p];
                // As segmentsOf files it.
                const bool filed = product.categoryPaths.isEmpty()
                                       ? !product.category.isEmpty()
                                       : std::any_of(product.categoryPaths.cbegin(), product.categoryPaths.cend(),
                                                     [](const CategoryPath& path) { return !path.path.isEmpty(); });
                // A product filed nowhere keeps the id -1. It yields no entry either, so that id
                // never reaches the counting; this test has to agree with segmentsOf for that to
                // hold.
                if (!filed)
                    continue;
                auto found = known.constFind(product.uuid);
                // The size is taken before the insertion, so ids start at 0. The uuids A, B, A
                // give 0, 1, 0 and set repeated.
                if (found == known.constEnd())
                    found = known.insert(product.uuid, int(known.size()));
                else
                    repeated = true;
                ids[p] = *found;
            }
            return;
        }
        for (qsizetype p = slice * sliceSize; p < sliceEnd(slice); ++p)
            for (const CategoryPath& path : products[p]->categoryPaths)
                integrations[slice].insert(path.integration);
    });
    QSet<QString> named;
    for (const QSet<QString>& some : std::as_const(integrationsOf))
        named.unite(some);
    // The names are gathered from every category path, empty ones included. This has to be known
    // for the whole list before the first entry is made, since it decides whether the paths start
    // with the integration.
    result.multiIntegration = named.size() > 1;

    // The entries by slice, in list order.
    QList<QList<Entry>> entriesOf(slices);
    QList<Entry>* const sliceEntries = entriesOf.data();
    parallel::forEach(slices, [&](qsizetype slice) {
        for (qsizetype p = slice * sliceSize; p < sliceEnd(slice); ++p)
            for (QStringList& segments : segmentsOf(*products[p], result.multiIntegration))
                sliceEntries[slice].append(Entry{int(p), std::move(segments)});
    });
    // Running totals turn an entry number into a slice and a place in it. Slices of 3, 0 and 2
    // entries give 0, 3, 3, 5; entry 3 is then found in the third slice at place 0, the empty
    // slice being stepped over.
    QList<int> firstEntry(slices + 1, 0);
    for (qsizetype slice = 0; slice < slices; ++slice)
        firstEntry[slice + 1] = firstEntry[slice] + int(entriesOf[slice].size());
    const int entryCount = firstEntry[slices];
    const auto entryAt = [&](int e) -> const Entry& {
        const qsizetype slice = std::upper_bound(firstEntry.cbegin(), firstEntry.cend(), e) - firstEntry.cbegin() - 1;
        return std::as_const(entriesOf)[slice][e - std::as_const(firstEntry)[slice]];
    };

    // The entries of one product (by uuid) one after the other, so that a
    // category counts a product once by remembering the last one it
    // counted. Ids follow the list unless a uuid comes back: then the
    // entries are regrouped and walked as one run.
    QList<int> idOfEntry(entryCount);
    for (int e = 0; e < entryCount; ++e)
        idOfEntry[e] = idOfProduct[entryAt(e).product];
    const QList<int> idOf = std::move(idOfEntry);
    QList<int> inGroups(entryCount);
    std::iota(inGroups.begin(), inGroups.end(), 0);
    // Stable, so a product's entries keep their order. With one entry each for the uuids A, B, A,
    // the ids 0, 1, 0 give the walk 0, 2, 1.
    if (repeated)
        std::stable_sort(inGroups.begin(), inGroups.end(), [&idOf](int a, int b) { return idOf[a] < idOf[b]; });
    const QList<int> grouped = std::move(inGroups);
    // Runs of whole products, walked apart, merged in order below: the
    // categories come out in the order one walk meets them.
    const QList<int> runStart = repeated || entryCount == 0 ? QList<int>{0, entryCount} : firstEntry;
    const qsizetype runs = runStart.size() - 1;
    QList<SliceTree> trees(runs);
    SliceTree* const treeOf = trees.data();
    QList<int> categoryOf(entryCount, -1);
    int* const filedAtCategory = categoryOf.data();
    parallel::forEach(runs, [&](qsizetype run) {
        SliceTree& tree = treeOf[run];
        for (int g = runStart[run]; g < runStart[run + 1]; ++g) {
            const int e = grouped[g];
            const Entry& entry = entryAt(e);
            const Product& product = *products[entry.product];
            int at = -1;
            for (const QString& name : entry.segments) {
                QHash<QString, int>& level = tree.children[at + 1];
                auto found = level.constFind(name);
                int child = found == level.constEnd() ? -1 : *found;
                if (child < 0) {
                    child = int(tree.categories.size());
                    // The insertion comes before the append below: appending to children may move
                    // its elements, after which level no longer refers to anything.
                    level.insert(name, child);
                    tree.children.append(QHash<QString, int>());
                    tree.lastProduct.append(-1);
                    CountedCategory category;
                    category.name = name;
                    category.parent = at;
                    category.firstSeen = e;
                    tree.categories.append(std::move(category));
                }
                CountedCategory& node = tree.categories[child];
                // After a regrouping the walk leaves list order, so a later step can bring a
                // smaller entry number. In the walk 0, 2, 1, a category met at entry 2 and then at
                // entry 1 ends with 1.
                node.firstSeen = std::min(node.firstSeen, e);
                // A product filed under Pains, Blancs and Pains, Complets passes through Pains
                // twice but counts there once, because its entries follow one another and the id
                // is still the last one noted.
                if (tree.lastProduct[child] != idOf[e]) {
                    tree.lastProduct[child] = idOf[e];
                    ++node.productCount;
                }
                // The product's position belongs to the category it names as its own, so the other
                // names along the path are left as they are. The least position given by the
                // products wins.
                if (product.category == name && product.categoryPosition)
                    node.position = std::min(node.position, *product.categoryPosition);
                at = child;
            }
            filedAtCategory[e] = at;
        }
    });
    QList<CountedCategory>& counted = result.categories;
    QList<QHash<QString, int>> children(1);
    QList<QList<int>> globalOf(runs);
    for (qsizetype run = 0; run < runs; ++run) {
        QList<int>& global = globalOf[run];
        for (const CountedCategory& local : std::as_const(trees[run].categories)) {
            // A parent precedes its children in the run's list, so its merged index is already in
            // global when a child asks for it.
            const int parent = local.parent < 0 ? -1 : global[local.parent];
            QHash<QString, int>& level = children[parent + 1];
            auto found = level.constFind(local.name);
            int at = found == level.constEnd() ? -1 : *found;
            if (at < 0) {
                at = int(counted.size());
                level.insert(local.name, at);
                children.append(QHash<QString, int>());
                CountedCategory category;
                category.name = local.name;
                category.parent = parent;
                category.firstSeen = local.firstSeen;
                counted.append(std::move(category));
            }
            CountedCategory& node = counted[at];
            node.firstSeen = std::min(node.firstSeen, local.firstSeen);
            // The count, the position and the first entry are combined here for a category met by
            // several runs; one that is new to the merge starts from their defaults and takes the
            // run's values.
            node.productCount += local.productCount;
            node.position = std::min(node.position, local.position);
            global.append(at);
        }
    }
    // The products filed exactly at each category, each once, in list
    // order: by slice, a product's entries never apart unless a uuid comes back.
    const qsizetype filingSlices = repeated ? std::min<qsizetype>(1, slices) : slices;
    const auto filingEnd = [&](qsizetype slice) { return repeated ? entryCount : std::as_const(firstEntry)[slice + 1]; };
    QList<QList<std::pair<int, int>>> filedBySlice(filingSlices);
    QList<std::pair<int, int>>* const filings = filedBySlice.data();
    // A run-local category index means nothing without its run, so the run of each entry is noted
    // to find the right table in globalOf.
    QList<int> runOfEntry(entryCount, 0);
    for (qsizetype run = 0; run < runs; ++run)
        for (int g = runStart[run]; g < runStart[run + 1]; ++g)
            runOfEntry[grouped[g]] = int(run);
    parallel::forEach(filingSlices, [&](qsizetype slice) {
        QSet<qint64> filed;
        for (int e = repeated ? 0 : std::as_const(firstEntry)[slice]; e < filingEnd(slice); ++e) {
            const int local = std::as_const(categoryOf)[e];
            if (local < 0)
                continue;
            const int category = std::as_const(globalOf)[std::as_const(runOfEntry)[e]][local];
            // The category fills the high 32 bits and the product id, which is not negative for an
            // entry, the low ones. A product giving the same path twice makes the same key twice
            // and is listed once.
            const qint64 key = (qint64(category) << 32) | idOf[e];
            if (!filed.contains(key)) {
                filed.insert(key);
                filings[slice].append({category, entryAt(e).product});
            }
        }
    });
    // Back on one thread: several slices may add to the same category, and taking them in turn
    // keeps the list order.
    for (const QList<std::pair<int, int>>& some : std::as_const(filedBySlice))
        for (const auto& [category, product] : some)
            counted[category].listed.append(product);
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
        // Display order first, then the lowered name, then, the sort being stable, the place in
        // the list. A product without a display order compares as 1 << 30, so it follows those
        // with smaller numbers.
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
    // The pointers lead into this tree's own copy of the list, so the places kept in listed and
    // ordered are places in _products. Reading it as const keeps the loop from detaching the list.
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
    // Level 0 is the root and level k + 1 belongs to counted category k, hence the + 1 on parents
    // and children here.
    _levels = QList<Level>(_counted.size() + 1);
    QList<QList<int>> children(_counted.size() + 1);
    for (int c = 0; c < _counted.size(); ++c) {
        const int parent = _counted[c].parent + 1;
        // Categories counted earlier come in from outside, so the order is tested: one whose
        // parent is out of range or not before it is attached to no level and no path reaches it.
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
        // Without product order the positions all compare equal and the name decides.
        const auto positionOf = [this](int c) { return _productOrder ? _counted[c].position : kUnpositioned; };
        std::sort(list.begin(), list.end(), [&](int a, int b) {
            if (positionOf(a) != positionOf(b))
                return positionOf(a) < positionOf(b);
            const int byName = lower[a].compare(lower[b]);
            if (byName != 0)
                return byName < 0;
            // Names equal but for case, such as Pains and pains, fall back on the entry that
            // showed them first. An entry goes through one child of a level, so siblings counted
            // above never tie here.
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
    // An empty path stays on level 0, the root; a name unknown at its level gives -1.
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
    // The root is a level but no category, so an empty path gives -1 just as an unknown one does.
    // Level 3 gives category 2.
    return at > 0 ? at - 1 : -1;
}

int caisse::CategoryTree::productCountAt(const QStringList& path) const
{
    const int category = categoryAt(path);
    // Read from the stored count and not from the size of listed, which is empty in a tree read
    // back without its products.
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
    // The whole path is compared: a product under Pains, Blancs is not filed at Pains. The flag
    // has to be that of the tree the path comes from, or the integration in front would be missing
    // or in excess.
    return segmentsOf(product, multiIntegration).contains(path);
}
