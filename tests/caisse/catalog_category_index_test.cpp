// The category tree kept with the till's catalog against the tree the
// browser builds from every decoded product: the same levels, counts and
// order, and a category's pages are its products in the same order; and a
// catalog written while it is read, checked against the same.
#include "caisse/services/storage/app_database.h"
#include "caisse/services/sales/category_tree.h"
#include "caisse_storage_kit.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace caisse_kit;

namespace {

const QString kCategoryScope = QStringLiteral(R"(["acme","magasin-1","caisse-1"])");

// Deep paths, two integrations or one, a product under several paths (once
// twice the same), categories named apart only by case, positions and
// display orders present or not, products with a bare category or none,
// names equal but for case.
QList<Product> categorisedCatalog(int count, bool twoIntegrations)
{
    static const QStringList tops{"Pains", "pains", "Viennoiseries", "Pâtisserie", "Épicerie"};
    static const QStringList subs{"Blancs", "Spéciaux", "Tartes", "Gâteaux", "blancs"};
    QList<Product> products;
    for (int i = 0; i < count; ++i) {
        Product product = sampleProduct(QStringLiteral("u%1").arg((i * 7919) % 100'000, 5, 10, QChar('0')),
                                        QStringLiteral("%1 %2").arg(i % 3 ? "Produit" : "PRODUIT").arg(i % 40));
        const QString top = tops[i % tops.size()];
        const QString sub = subs[(i / 5) % subs.size()];
        product.category = i % 4 ? sub : top;
        if (i % 6)
            product.categoryPosition = (i * 13) % 9;
        if (i % 5)
            product.displayOrder = (i * 31) % 11;
        const QString integration = twoIntegrations && i % 2 ? QStringLiteral("Boutique") : QStringLiteral("Caisse");
        if (i % 17 == 3) {
            // A bare category only.
        } else if (i % 19 == 4) {
            product.category.clear();
        } else {
            product.categoryPaths.append(CategoryPath{integration, {top, sub}});
            if (i % 3 == 0)
                product.categoryPaths.append(CategoryPath{integration, {top}});
            if (i % 7 == 0)
                product.categoryPaths.append(CategoryPath{integration, {top, sub, QStringLiteral("Fêtes")}});
            if (i % 11 == 0)
                product.categoryPaths.append(CategoryPath{integration, {top, sub}});
        }
        products.append(product);
    }
    // Given in no useful order.
    std::shuffle(products.begin(), products.end(), *QRandomGenerator::global());
    return products;
}

QStringList categoryUuidsOf(const QList<Product>& products)
{
    QStringList uuids;
    for (const Product& product : products)
        uuids.append(product.uuid);
    return uuids;
}

QList<QStringList> categoryPathsOf(const caisse::CategoryTree& tree, const QStringList& from = {})
{
    QList<QStringList> paths;
    for (const caisse::CategoryNode& node : tree.childrenOf(from)) {
        const QStringList path = from + QStringList{node.name};
        paths.append(path);
        paths += categoryPathsOf(tree, path);
    }
    return paths;
}

QList<Product> categoryPagesOf(AppDatabase& database, const QStringList& path, bool productOrder, qint64 size)
{
    QList<Product> joined;
    for (qint64 offset = 0;; offset += size) {
        const QList<Product> page = kit::await(database.categoryPage(kCategoryScope, path, productOrder, offset, size));
        EXPECT_LE(page.size(), size);
        joined += page;
        if (page.size() < size)
            return joined;
    }
}

// The old road: the whole catalog decoded in the sale screen's order, its tree built from it.
void expectKeptTreeIsDecodedTree(AppDatabase& database)
{
    const QList<Product> decoded = kit::await(database.catalogPage(kCategoryScope, 0, std::numeric_limits<qint64>::max()));
    for (const bool productOrder : {false, true}) {
        SCOPED_TRACE(productOrder ? "product order" : "list order");
        const caisse::CategoryTree expected(decoded, productOrder);
        const std::optional<caisse::CategoryTree> kept = kit::await(database.categoryTree(kCategoryScope, productOrder));
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->multiIntegration(), expected.multiIntegration());
        EXPECT_EQ(kept->isEmpty(), expected.isEmpty());
        EXPECT_TRUE(kept->productsAt(categoryPathsOf(expected).value(0)).isEmpty()); // no product held
        const QList<QStringList> paths = categoryPathsOf(expected);
        ASSERT_EQ(categoryPathsOf(*kept), paths);
        for (const QStringList& path : paths) {
            SCOPED_TRACE(path.join(u'/').toStdString());
            EXPECT_EQ(kept->childrenOf(path), expected.childrenOf(path));
            const QStringList products = categoryUuidsOf(expected.productsAt(path));
            EXPECT_EQ(kept->productCountAt(path), products.size());
            EXPECT_EQ(categoryUuidsOf(categoryPagesOf(database, path, productOrder, 7)), products);
            EXPECT_EQ(kit::await(database.categoryPage(kCategoryScope, path, productOrder, 0, 3)), expected.productsAt(path).mid(0, 3));
        }
        EXPECT_TRUE(kit::await(database.categoryPage(kCategoryScope, {"Nulle part"}, productOrder, 0, 10)).isEmpty());
        EXPECT_TRUE(kit::await(database.categoryPage(kCategoryScope, {}, productOrder, 0, 10)).isEmpty());
    }
}

} // namespace

TEST(CatalogCategoryIndex, TheKeptTreeAndItsPagesAreWhatTheDecodedCatalogGives)
{
    QTemporaryDir folder;
    AppDatabase database(folder.path());
    kit::await(database.replaceCatalog(QStringLiteral("other"), {sampleProduct("o1", "Autre")}));
    for (const bool twoIntegrations : {true, false}) {
        SCOPED_TRACE(twoIntegrations ? "two integrations" : "one integration");
        // Each replace brings its own tree.
        kit::await(database.replaceCatalog(kCategoryScope, categorisedCatalog(twoIntegrations ? 700 : 300, twoIntegrations)));
        expectKeptTreeIsDecodedTree(database);
    }
    // An empty catalog has no category.
    kit::await(database.replaceCatalog(kCategoryScope, {}));
    const std::optional<caisse::CategoryTree> none = kit::await(database.categoryTree(kCategoryScope, false));
    EXPECT_TRUE(!none || none->isEmpty());
    EXPECT_TRUE(kit::await(database.categoryPage(kCategoryScope, {"Caisse", "Pains"}, false, 0, 10)).isEmpty());
}

TEST(CatalogCategoryIndex, ACatalogStoredWithoutItsTreeGetsItFromItsRowsOnce)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(AppDatabase::fileName());
    struct Case {
        const char* name;
        const char* dropped; // the kept tree's rows taken away, as an older program left the file
    };
    for (const Case& c : {Case{"the tree", "trigram = -3"}, Case{"the tree and its positions", "trigram = -3 OR trigram <= -16"}}) {
        SCOPED_TRACE(c.name);
        {
            AppDatabase database(folder.path());
            kit::await(database.replaceCatalog(kCategoryScope, categorisedCatalog(40, true)));
            ASSERT_TRUE(kit::await(database.categoryTree(kCategoryScope, false)).has_value());
            kit::await(database.close());
        }
        const QString kept = sqliteTool(file, "SELECT trigram, hex(positions) FROM catalog_trigrams WHERE trigram = -3 OR trigram <= -16 ORDER BY trigram;");
        sqliteTool(file, QStringLiteral("DELETE FROM catalog_trigrams WHERE %1;").arg(QString::fromLatin1(c.dropped)));
        AppDatabase reopened(folder.path());
        expectKeptTreeIsDecodedTree(reopened);
        // Kept again as a replace keeps it.
        EXPECT_EQ(sqliteTool(file, "SELECT trigram, hex(positions) FROM catalog_trigrams WHERE trigram = -3 OR trigram <= -16 ORDER BY trigram;"), kept);
        EXPECT_FALSE(kit::await(reopened.categoryTree(QStringLiteral("nobody"), false)).has_value());
        kit::await(reopened.close());
    }
    // Rows the index does not vouch for: their tree and pages counted from
    // what each row files it under, the same as the decoded catalog gives.
    sqliteTool(file, "DELETE FROM catalog_trigrams WHERE trigram = -1;");
    AppDatabase unindexed(folder.path());
    expectKeptTreeIsDecodedTree(unindexed);
    EXPECT_FALSE(kit::await(unindexed.categoryTree(QStringLiteral("nobody"), false)).has_value());
    // Read, never repaired: the next replace brings the index.
    EXPECT_EQ(sqliteTool(file, "SELECT count(*) FROM catalog_trigrams WHERE trigram = -1;"), "0");
}

namespace {

// Hundreds of categories, some met first late in the list, on several
// levels; some products filed under empty paths only, some under a bare
// category; with repeated uuids when asked.
QList<Product> manyCategoriesCatalog(int count, bool repeatedUuids)
{
    QList<Product> products = categorisedCatalog(count, true);
    for (int i = 0; i < products.size(); ++i) {
        Product& product = products[i];
        const QString top = QStringLiteral("Rayon %1").arg((i * 37) % 41);
        const QString sub = QStringLiteral("Étagère %1").arg((i * 11) % (3 + i / 50));
        if (i % 9 == 0)
            product.categoryPaths = {CategoryPath{QStringLiteral("Caisse"), {}}};
        else if (i % 5 == 0)
            product.categoryPaths.append(CategoryPath{i % 2 ? QStringLiteral("Caisse") : QStringLiteral("Web"), {top, sub}});
        else if (i % 5 == 1)
            product.categoryPaths.prepend(CategoryPath{QStringLiteral("Caisse"), {top}});
        if (repeatedUuids && i % 13 == 0)
            product.uuid = products[(i * 7) % products.size()].uuid;
    }
    return products;
}

} // namespace

TEST(CatalogCategoryIndex, CountingInSlicesGivesWhatOneSliceGives)
{
    for (const bool repeatedUuids : {false, true}) {
        SCOPED_TRACE(repeatedUuids ? "uuids repeated" : "uuids apart");
        const QList<Product> products = manyCategoriesCatalog(3000, repeatedUuids);
        QList<const Product*> pointers;
        for (const Product& product : products)
            pointers.append(&product);
        const caisse::CountedCategories whole = caisse::countedCategoriesOf(pointers, pointers.size() + 1);
        ASSERT_GT(whole.categories.size(), 300);
        ASSERT_TRUE(whole.multiIntegration);
        for (const qsizetype slice : {qsizetype(1), qsizetype(7), qsizetype(64), qsizetype(1000), caisse::kCategoryCountSlice}) {
            SCOPED_TRACE(slice);
            const caisse::CountedCategories sliced = caisse::countedCategoriesOf(pointers, slice);
            EXPECT_EQ(sliced.multiIntegration, whole.multiIntegration);
            ASSERT_EQ(sliced.categories.size(), whole.categories.size());
            for (qsizetype c = 0; c < whole.categories.size(); ++c) {
                const caisse::CountedCategory& expected = whole.categories[c];
                const caisse::CountedCategory& got = sliced.categories[c];
                SCOPED_TRACE(expected.name.toStdString());
                EXPECT_EQ(got.name, expected.name);
                EXPECT_EQ(got.parent, expected.parent);
                EXPECT_EQ(got.productCount, expected.productCount);
                EXPECT_EQ(got.position, expected.position);
                EXPECT_EQ(got.firstSeen, expected.firstSeen);
                EXPECT_EQ(got.listedCount, expected.listedCount);
                EXPECT_EQ(got.listed, expected.listed);
                EXPECT_EQ(got.ordered, expected.ordered);
            }
        }
    }
}

namespace {

// Products from..to of the list, as a reader gives one slice.
std::vector<Product> sliceOf(const QList<Product>& products, qsizetype from, qsizetype to)
{
    return std::vector<Product>(products.begin() + from, products.begin() + to);
}

void putSlice(CatalogStream& stream, const QList<Product>& products, qsizetype slice)
{
    stream.put(slice, sliceOf(products, stream.sliceStart(slice), stream.sliceEnd(slice)));
}

QStringList foundNames(AppDatabase& database, const QString& query)
{
    QStringList names;
    for (const Product& product : kit::await(database.searchProducts(kCategoryScope, query)))
        names.append(product.name);
    return names;
}

QList<Product> wholeCatalog(AppDatabase& database)
{
    return kit::await(database.catalogPage(kCategoryScope, 0, std::numeric_limits<qint64>::max()));
}

} // namespace

// A catalog written while it is read, its slices given out of order from
// another thread, reads back as the same list replaced whole: rows, search
// order, index and kept tree.
TEST(AppDatabaseStream, ACatalogWrittenAsItIsReadIsTheCatalogReplacedWhole)
{
    QTemporaryDir folder, wholeFolder;
    AppDatabase database(folder.path());
    AppDatabase whole(wholeFolder.path());
    kit::await(database.replaceCatalog(QStringLiteral("other"), {sampleProduct("o1", "Autre")}));
    const QList<Product> catalog = categorisedCatalog(700, true);
    kit::await(whole.replaceCatalog(kCategoryScope, catalog));
    auto stream = std::make_shared<CatalogStream>(catalog.size(), 64);
    ASSERT_EQ(stream->sliceCount(), 11);
    QCoro::Task<void> writing = database.replaceCatalogFrom(kCategoryScope, stream);
    std::thread reader([&stream, &catalog] {
        for (qsizetype slice = stream->sliceCount() - 1; slice >= 0; --slice)
            putSlice(*stream, catalog, slice);
    });
    kit::await(std::move(writing));
    reader.join();
    EXPECT_EQ(categoryUuidsOf(wholeCatalog(database)), categoryUuidsOf(wholeCatalog(whole)));
    EXPECT_TRUE(wholeCatalog(database) == wholeCatalog(whole));
    for (const QString& query : {QStringLiteral("produit 1"), QStringLiteral("produit"), QStringLiteral("pr"), QStringLiteral("u00")})
        EXPECT_EQ(foundNames(database, query), foundNames(whole, query)) << query.toStdString();
    expectKeptTreeIsDecodedTree(database);
    EXPECT_EQ(kit::await(database.catalogCount(QStringLiteral("other"))), 1);

    // An empty list empties the scope.
    kit::await(database.replaceCatalogFrom(kCategoryScope, std::make_shared<CatalogStream>(0, 64)));
    EXPECT_EQ(kit::await(database.catalogCount(kCategoryScope)), 0);
}

// The write stops at a slice that fails, at a reader that ends before its
// last slice, or at a row it cannot write, with earlier slices written
// inside its transaction: the old catalog stays whole, the failure is told,
// and the slices not given yet are not waited for.
TEST(AppDatabaseStream, AWriteThatStopsMidWayLeavesTheOldCatalogWhole)
{
    QTemporaryDir folder;
    AppDatabase database(folder.path());
    const QList<Product> old = categorisedCatalog(300, true);
    kit::await(database.replaceCatalog(kCategoryScope, old));
    const QList<Product> oldRows = wholeCatalog(database);
    const QStringList oldFound = foundNames(database, QStringLiteral("produit 1"));
    ASSERT_FALSE(oldFound.isEmpty());
    QList<Product> next;
    for (int i = 0; i < 640; ++i)
        next.append(sampleProduct(QStringLiteral("n%1").arg(i, 4, 10, QChar('0')), QStringLiteral("Nouveau produit %1").arg(i)));
    enum class Stop { SliceFails, ReaderEnds, RowRefused };
    for (const Stop stop : {Stop::SliceFails, Stop::ReaderEnds, Stop::RowRefused}) {
        SCOPED_TRACE(int(stop));
        QList<Product> given = next;
        // Slice 5 repeats a key of slice 0: the table refuses it.
        if (stop == Stop::RowRefused)
            given[5 * 64 + 3].uuid = given[2].uuid;
        auto stream = std::make_shared<CatalogStream>(given.size(), 64);
        QCoro::Task<void> writing = database.replaceCatalogFrom(kCategoryScope, stream);
        for (qsizetype slice = 0; slice < 5; ++slice)
            putSlice(*stream, given, slice);
        if (stop == Stop::SliceFails)
            stream->fail(5);
        else if (stop == Stop::ReaderEnds)
            stream->end();
        else
            putSlice(*stream, given, 5); // and slices 6 to 9 never come
        const QString failure = failureOf(std::move(writing));
        if (stop == Stop::RowRefused)
            EXPECT_EQ(failure, QStringLiteral("La base locale de la caisse a rencontré une erreur inattendue."));
        else
            EXPECT_EQ(failure, QStringLiteral("Le catalogue reçu n’a pas pu être lu en entier : rien n’a été écrit."));
        stream->end();
        EXPECT_TRUE(wholeCatalog(database) == oldRows);
        EXPECT_EQ(foundNames(database, QStringLiteral("produit 1")), oldFound);
        EXPECT_TRUE(foundNames(database, QStringLiteral("nouveau")).isEmpty());
        expectKeptTreeIsDecodedTree(database);
    }
    // The next write goes through.
    auto stream = std::make_shared<CatalogStream>(next.size(), 64);
    QCoro::Task<void> writing = database.replaceCatalogFrom(kCategoryScope, stream);
    for (qsizetype slice = 0; slice < stream->sliceCount(); ++slice)
        putSlice(*stream, next, slice);
    kit::await(std::move(writing));
    EXPECT_EQ(wholeCatalog(database).size(), next.size());
}
