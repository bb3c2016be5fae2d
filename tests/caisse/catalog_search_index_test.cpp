// The catalog's search index against the plain LIKE scan: the same rows in
// the same order with the same limit, on a generated catalog and on the
// characters that LIKE, case folding and the index treat apart.
#include "caisse/services/storage/app_database.h"
#include "caisse/services/storage/catalog_trigrams.h"
#include "caisse_storage_kit.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace caisse_kit;
using namespace std::chrono_literals;

namespace {

const QString kIndexScope = QStringLiteral(R"(["acme","magasin-1","caisse-1"])");

// As the catalog benchmark makes them, fewer.
QList<Product> benchmarkCatalog(int count)
{
    static const QStringList words{"pain", "croissant", "tarte", "baguette", "brioche", "éclair", "gâteau", "cookie"};
    QList<Product> products;
    for (int i = 1; i <= count; ++i) {
        Product product = sampleProduct(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0')),
                                        QStringLiteral("%1 %2 n°%3").arg(words[i % words.size()], words[(i / 8) % words.size()]).arg(i),
                                        QStringLiteral("REF-%1").arg(i), QStringLiteral("54%1").arg(i, 11, 10, QChar('0')));
        if (i == 4242)
            product.name = QStringLiteral("Zéphyr aux amandes");
        product.category = words[i % 5];
        products.append(product);
    }
    return products;
}

// Names that LIKE's wildcards, its escape, case folding beyond ASCII and
// characters outside the basic plane put to the test; two share a search text.
QList<Product> edgeProducts()
{
    return {
        sampleProduct("e01", "Éclair au café", "PAT-1", "5400"),
        sampleProduct("e02", "ÉCLAIR GÉANT", "PAT-2"),
        sampleProduct("e03", "Tarte 100% fruits", "PAT-3"),
        sampleProduct("e04", "Pain_gris", "P_3", "777"),
        sampleProduct("e05", "Sac \\ papier", "EMB", "777"),
        sampleProduct("e06", "Zeste", "R1", "123"),
        sampleProduct("e07", "Pain de mie"),
        sampleProduct("e08", "A"),
        sampleProduct("e09", "Ab"),
        sampleProduct("e10", "Straße"),
        sampleProduct("e11", "Café 🍰 gourmand", "GÂT-🍰"),
        sampleProduct("e12", "İstanbul simit"),
        sampleProduct("e13", "\u212Aelvin"), // Kelvin sign: lower-cased to an ASCII k
        sampleProduct("e14", "Doublon", "D", "1"),
        sampleProduct("e15", "Doublon", "D", "1"),
        sampleProduct("e16", "50%_off\\x", "%%", "__"),
        sampleProduct("e17", "O'Brien \"spécial\"", "Q'1"),
        sampleProduct("e18", "ß ß ß"),
    };
}

// The statement the index stands in for, on a connection of its own; the
// empty query too has the limit of every other (unlimited: the whole order).
QList<Product> scanned(const QString& file, const QString& scope, const QString& query, bool limited = true)
{
    SQLite::Database database(file.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement statement(database, std::string("SELECT payload FROM catalog_entries WHERE scope = ? AND search_text LIKE ? "
                                                      "ESCAPE '\\' ORDER BY search_text ")
                                              + (limited ? "LIMIT 80" : ""));
    statement.bind(1, scope.toStdString());
    statement.bind(2, AppDatabase::likePatternOf(query).toStdString());
    QList<Product> products;
    while (statement.executeStep())
        products.append(Product::fromJson(json::parse(QByteArray::fromStdString(statement.getColumn(0).getString()))));
    return products;
}

// Rows of equal search text have no order between them: each list as its
// search texts in order, and its products sorted within each text.
QStringList canonical(const QList<Product>& products)
{
    QStringList lines;
    for (const Product& product : products)
        lines.append(AppDatabase::searchTextOf(product) + u'\t' + product.uuid);
    std::stable_sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
        return a.section(u'\t', 0, 0).toUtf8() < b.section(u'\t', 0, 0).toUtf8();
    });
    for (qsizetype start = 0; start < lines.size();) {
        qsizetype end = start + 1;
        while (end < lines.size() && lines[end].section(u'\t', 0, 0) == lines[start].section(u'\t', 0, 0))
            ++end;
        std::sort(lines.begin() + start, lines.begin() + end);
        start = end;
    }
    return lines;
}

QStringList searchTexts(const QList<Product>& products)
{
    QStringList texts;
    for (const Product& product : products)
        texts.append(AppDatabase::searchTextOf(product));
    return texts;
}

QStringList edgeQueries()
{
    return {
        "", "   ", "a", "é", "É", "ab", "54", "%", "_", "\\", "%%", "__", "100%", "0% ", "n_g", "_g", "\\ p", "pain", "PAIN",
        "  Pain  ", "éclair", "ÉCLAIR", "clair g", "géant", "1 1", "ref-12", "ref-1", "5400000000042", "54000000", "000", "n°4242",
        "zéphyr", "ZÉPHYR AUX", "straße", "STRASSE", "ß ß", "🍰", "🍰 g", "café 🍰", "gât-🍰", "i̇stanbul", "İSTANBUL", "kelvin",
        "\u212Aelvin", "xyzzy", "pain croissant", "croissant pain n°1", "doublon", "doublon d 1", "%_\\", "0%_o", "f\\x %", "o'brien",
        "\"spécial\"", "q'1", "mie  ", "n°", "tarte tarte n°1",
    };
}

// The index and the scan agree on every query; the index answers those of three characters or more.
void expectSameAsScan(AppDatabase& database, const QString& file, const QString& scope, const QStringList& queries)
{
    for (const QString& query : queries) {
        SCOPED_TRACE(query.toStdString());
        const QList<Product> found = kit::await(database.searchProducts(scope, query), 120s);
        const QList<Product> expected = scanned(file, scope, query);
        ASSERT_EQ(found.size(), expected.size());
        EXPECT_EQ(searchTexts(found), searchTexts(expected));
        EXPECT_EQ(canonical(found), canonical(expected));
    }
}

QStringList sampledQueries(const QList<Product>& products)
{
    // Pieces of the stored texts, of every length from one character, across words and fields.
    QRandomGenerator random(136);
    QStringList queries;
    for (int i = 0; i < 120; ++i) {
        const QString text = AppDatabase::searchTextOf(products[int(random.bounded(int(products.size())))]);
        const int length = 1 + int(random.bounded(12));
        const int from = int(random.bounded(std::max(1, int(text.size()) - length + 1)));
        queries.append(text.mid(from, length));
    }
    return queries;
}

class CatalogSearchIndexTest : public ::testing::Test {
protected:
    QString file() const { return folder.filePath(AppDatabase::fileName()); }
    QTemporaryDir folder;
};

} // namespace

TEST(CatalogTrigrams, RunsPostingsAndTheirBytes)
{
    using namespace catalog_trigrams;
    EXPECT_TRUE(keysOf("ab").empty());
    EXPECT_EQ(keysOf("abc").size(), 1u);
    // Three code points, whatever their UTF-8 length: é and 🍰 count as one.
    EXPECT_EQ(keysOf(QStringLiteral("é🍰x").toStdString()).size(), 1u);
    EXPECT_EQ(codePoints(QStringLiteral("é🍰x").toStdString()), (std::vector<char32_t>{U'é', U'🍰', U'x'}));
    EXPECT_EQ(keysOf("aaaa").size(), 1u); // repeated runs once
    const std::vector<std::uint64_t> values{0, 1, 127, 128, 300, 70000, std::uint64_t(1) << 40};
    const std::string bytes = encode(values);
    EXPECT_EQ(decode(bytes.data(), int(bytes.size())), values);
    EXPECT_THROW(decode("\x80", 1), FormatException);
    EXPECT_EQ(intersect({{1, 4, 9, 12}, {4, 12, 30}, {0, 4, 5, 12}}), (std::vector<std::uint64_t>{4, 12}));
    EXPECT_TRUE(intersect({{1, 2}, {}}).empty());
}

TEST_F(CatalogSearchIndexTest, TheIndexGivesWhatTheScanGives)
{
    QList<Product> catalog = benchmarkCatalog(5'000);
    catalog += edgeProducts();
    // The list order is not the search order: the rows are stored in the latter.
    std::reverse(catalog.begin(), catalog.end());
    AppDatabase database(folder.path());
    kit::await(database.replaceCatalog(kIndexScope, catalog), 300s);
    kit::await(database.replaceCatalog("other", {sampleProduct("o1", "Pain d’ailleurs", "PAIN", "777")}));
    ASSERT_EQ(sqliteTool(file(), "SELECT count(*) > 100 FROM catalog_trigrams WHERE scope = '" + QString(kIndexScope).replace("'", "''") + "';"),
              "1");
    const QStringList queries = edgeQueries() + sampledQueries(catalog);
    expectSameAsScan(database, file(), kIndexScope, queries);
    expectSameAsScan(database, file(), "other", {"pain", "777", "ailleurs", "pa"});

    // The other scope replaced (its rows now after ours), and ours again: each index still holds.
    kit::await(database.replaceCatalog("other", {sampleProduct("o2", "Tarte d’ailleurs"), sampleProduct("o3", "Pain")}));
    expectSameAsScan(database, file(), kIndexScope, {"pain", "tarte", "zéphyr", "ref-49", "doublon"});
    expectSameAsScan(database, file(), "other", {"pain", "tarte", "ailleurs", "o1"});
    kit::await(database.replaceCatalog(kIndexScope, edgeProducts()), 300s);
    expectSameAsScan(database, file(), kIndexScope, edgeQueries());
    expectSameAsScan(database, file(), "other", {"pain", "tarte", "ailleurs"});

    // Without its header the index is not trusted: the scan answers, the same.
    sqliteTool(file(), "DELETE FROM catalog_trigrams WHERE trigram = -1;");
    expectSameAsScan(database, file(), kIndexScope, edgeQueries());
    // An empty catalog has an index too, with nothing in it.
    kit::await(database.replaceCatalog(kIndexScope, {}));
    EXPECT_TRUE(kit::await(database.searchProducts(kIndexScope, "pain")).isEmpty());
    EXPECT_EQ(sqliteTool(file(), "SELECT count(*) FROM catalog_trigrams WHERE scope = '" + QString(kIndexScope).replace("'", "''") +
                                     "' AND trigram >= 0;"),
              "0");
    EXPECT_EQ(sqliteTool(file(), "SELECT count(*) FROM catalog_trigrams WHERE scope = '" + QString(kIndexScope).replace("'", "''") +
                                     "' AND trigram < 0;"),
              "2");
}

TEST_F(CatalogSearchIndexTest, PagesOfTheEmptyQueryFollowItsOrder)
{
    QList<Product> catalog = benchmarkCatalog(300) + edgeProducts();
    std::reverse(catalog.begin(), catalog.end());
    AppDatabase database(folder.path());
    kit::await(database.replaceCatalog("other", {sampleProduct("o1", "Aaa")}));
    kit::await(database.replaceCatalog(kIndexScope, catalog));
    const auto allPages = [&database]() {
        QList<Product> joined;
        for (qint64 offset = 0;; offset += 7) {
            const QList<Product> page = kit::await(database.catalogPage(kIndexScope, offset, 7));
            EXPECT_LE(page.size(), 7);
            joined += page;
            if (page.size() < 7)
                break;
        }
        return joined;
    };
    const QList<Product> everything = scanned(file(), kIndexScope, "", false);
    ASSERT_EQ(everything.size(), catalog.size());
    EXPECT_EQ(canonical(kit::await(database.catalogPage(kIndexScope, 0, std::numeric_limits<qint64>::max()))), canonical(everything));
    EXPECT_EQ(canonical(allPages()), canonical(everything));
    EXPECT_EQ(searchTexts(allPages()), searchTexts(everything));
    EXPECT_EQ(kit::await(database.catalogPage(kIndexScope, 0, 3)), everything.mid(0, 3));
    EXPECT_TRUE(kit::await(database.catalogPage(kIndexScope, catalog.size(), 10)).isEmpty());
    EXPECT_EQ(kit::await(database.catalogPage(kIndexScope, -5, 2)).size(), 2);
    EXPECT_TRUE(kit::await(database.catalogPage("nobody", 0, 10)).isEmpty());
    // Without the index's word for the order, the pages come from the sorted scan.
    sqliteTool(file(), "DELETE FROM catalog_trigrams WHERE trigram = -1;");
    EXPECT_EQ(canonical(allPages()), canonical(everything));
}

TEST_F(CatalogSearchIndexTest, AnOlderFileGetsItsCatalogsIndexed)
{
    // A version 4 file whose rows lie in list order, two scopes interleaved.
    QString rows;
    const QList<Product> catalog = edgeProducts() + benchmarkCatalog(50);
    for (qsizetype i = catalog.size() - 1; i >= 0; --i) {
        for (const QString& scope : {QStringLiteral("till"), QStringLiteral("quick")}) {
            const Product& product = catalog[i];
            rows += QStringLiteral("INSERT INTO catalog_entries VALUES ('%1', '%2', '%3', '%4', '%5');\n")
                        .arg(scope, product.uuid, QString(AppDatabase::searchTextOf(product)).replace("'", "''"), product.barcode,
                             QString::fromUtf8(json::dump(product.toJson())).replace("'", "''"));
        }
    }
    sqliteTool(file(), "CREATE TABLE draft_carts (scope TEXT NOT NULL, id TEXT NOT NULL, payload TEXT NOT NULL, "
                       "updated_at INTEGER NOT NULL, sale_uuid TEXT, PRIMARY KEY (scope, id));\n"
                       "CREATE TABLE catalog_entries (scope TEXT NOT NULL, uuid TEXT NOT NULL, search_text TEXT NOT NULL, "
                       "barcode TEXT NOT NULL, payload TEXT NOT NULL, PRIMARY KEY (scope, uuid));\n"
                       "CREATE TABLE print_queue (sale_uuid TEXT NOT NULL, scope TEXT NOT NULL, payload TEXT NOT NULL, state TEXT NOT NULL, "
                       "attempts INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, PRIMARY KEY (sale_uuid));\n"
                       "CREATE TABLE cash_operations (alias_id TEXT NOT NULL, scope TEXT NOT NULL, sale_uuid TEXT NOT NULL, state TEXT NOT NULL, "
                       "imported INTEGER NOT NULL DEFAULT 0 CHECK (\"imported\" IN (0, 1)), "
                       "machine_imported INTEGER NOT NULL DEFAULT 0 CHECK (\"machine_imported\" IN (0, 1)), payload TEXT NOT NULL, "
                       "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, PRIMARY KEY (alias_id));\n"
                       + rows + "PRAGMA user_version = 4;\n");
    const QString before = sqliteTool(file(), "SELECT scope, uuid, search_text, barcode, payload FROM catalog_entries ORDER BY scope, uuid;");
    {
        AppDatabase database(folder.path());
        for (const QString scope : {"till", "quick"}) {
            expectSameAsScan(database, file(), scope, edgeQueries());
            EXPECT_EQ(kit::await(database.catalogPage(scope, 0, 1000)).size(), catalog.size());
        }
        kit::await(database.close());
    }
    EXPECT_EQ(sqliteTool(file(), "PRAGMA user_version;"), "6");
    EXPECT_EQ(sqliteTool(file(), "SELECT count(*) FROM catalog_trigrams WHERE trigram = -1;"), "2");
    // Every row kept as it was stored.
    EXPECT_EQ(sqliteTool(file(), "SELECT scope, uuid, search_text, barcode, payload FROM catalog_entries ORDER BY scope, uuid;"), before);
}

// An index without its search order is not trusted; one written in search
// order (the rows themselves in that order, format 1) is still read.
TEST_F(CatalogSearchIndexTest, TheSearchOrderOfTheIndex)
{
    AppDatabase database(folder.path());
    // Key order and search order alike, as the rows of a format 1 file lie.
    const QList<Product> inOrder{sampleProduct("a", "Pain blanc"), sampleProduct("b", "Pain complet"), sampleProduct("c", "Tarte au pain")};
    kit::await(database.replaceCatalog(kIndexScope, inOrder));
    const QStringList queries{"pain", "ain", "tarte", "blanc", "xyz", "p"};
    expectSameAsScan(database, file(), kIndexScope, queries);
    sqliteTool(file(), "UPDATE catalog_trigrams SET positions = X'010003' WHERE trigram = -1; DELETE FROM catalog_trigrams WHERE trigram = -2;");
    expectSameAsScan(database, file(), kIndexScope, queries);
    EXPECT_EQ(kit::await(database.catalogPage(kIndexScope, 1, 5)).size(), 2);
    // The whole rest, asked as the largest count, from anywhere.
    EXPECT_EQ(kit::await(database.catalogPage(kIndexScope, 1, std::numeric_limits<qint64>::max())).size(), 2);
    EXPECT_TRUE(kit::await(database.catalogPage(kIndexScope, std::numeric_limits<qint64>::max(), 5)).isEmpty());

    QList<Product> shuffled{sampleProduct("z", "Aaa pain"), sampleProduct("m", "Pain zzz"), sampleProduct("a", "Mmm pain")};
    kit::await(database.replaceCatalog(kIndexScope, shuffled));
    expectSameAsScan(database, file(), kIndexScope, queries);
    sqliteTool(file(), "DELETE FROM catalog_trigrams WHERE trigram = -2;");
    expectSameAsScan(database, file(), kIndexScope, queries);
    QStringList names;
    for (const Product& product : kit::await(database.catalogPage(kIndexScope, 0, 10)))
        names.append(product.name);
    EXPECT_EQ(names, (QStringList{"Aaa pain", "Mmm pain", "Pain zzz"}));
}
