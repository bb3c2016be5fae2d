/*
 * Exercises the till's local SQLite store through its awaited operations and, behind its back,
 * through the SQLite tool on the same file. Some tests prepare the file first, as an older layout,
 * a newer one or plain junk, then open the store on it and check what it returns or how it
 * refuses. Others write through the store, close it and read the file or reopen it, to show that
 * the data is on disk. Each fixture test has its own temporary folder, and the ones that depend on
 * time set a shared clock that is reset afterwards.
 */
#include "caisse/services/storage/app_database.h"
#include "caisse/services/storage/app_database_worker.h"
#include "caisse_storage_kit.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/lazy_library.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace caisse_kit;
using namespace std::chrono_literals;

namespace {

// Gives each test an empty folder and the path of the file the store keeps there, for the SQLite
// tool to open. The clock setting is shared by the whole program, so it is cleared here or later
// tests would run at a frozen time.
class AppDatabaseTest : public ::testing::Test {
protected:
    void TearDown() override { Clock::setForTesting(std::nullopt); }

    QString file() const { return folder.filePath(AppDatabase::fileName()); }

    QTemporaryDir folder;
};

QStringList namesOf(const QList<Product>& products)
{
    QStringList names;
    for (const Product& product : products)
        names.append(product.name);
    return names;
}

} // namespace

TEST_F(AppDatabaseTest, ANewFileHasTheFourTablesInWalMode)
{
    {
        AppDatabase database(folder.path());
        // Awaiting an operation before the close makes sure the file has been opened and set up. A
        // scope without rows counts as 0 and is not an error.
        EXPECT_EQ(kit::await(database.catalogCount("s")), 0);
        kit::await(database.close());
    }
    const QString schema = sqliteTool(file(), ".schema");
    // Compared with the text SQLite keeps for each table, so the order of the columns, the
    // defaults and even the spacing are part of the expectation.
    const QStringList expected{
        "draft_carts (scope TEXT NOT NULL, id TEXT NOT NULL, payload TEXT NOT NULL, updated_at INTEGER NOT NULL, "
        "sale_uuid TEXT, sale_payments TEXT, order_key TEXT, PRIMARY KEY (scope, id))",
        "catalog_entries (scope TEXT NOT NULL, uuid TEXT NOT NULL, search_text TEXT NOT NULL, barcode TEXT NOT NULL, "
        "payload TEXT NOT NULL, PRIMARY KEY (scope, uuid))",
        "print_queue (sale_uuid TEXT NOT NULL, scope TEXT NOT NULL, payload TEXT NOT NULL, state TEXT NOT NULL, "
        "attempts INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, PRIMARY KEY (sale_uuid))",
        "cash_operations (alias_id TEXT NOT NULL, scope TEXT NOT NULL, sale_uuid TEXT NOT NULL, state TEXT NOT NULL, "
        "imported INTEGER NOT NULL DEFAULT 0 CHECK (\"imported\" IN (0, 1)), "
        "machine_imported INTEGER NOT NULL DEFAULT 0 CHECK (\"machine_imported\" IN (0, 1)), payload TEXT NOT NULL, "
        "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, PRIMARY KEY (alias_id))",
        "catalog_trigrams (scope TEXT NOT NULL, trigram INTEGER NOT NULL, positions BLOB NOT NULL, PRIMARY KEY (scope, trigram))",
    };
    for (const QString& table : expected)
        EXPECT_TRUE(schema.contains(table)) << table.toStdString() << "\n in \n" << schema.toStdString();
    // Sorted by rowid, which follows the order of creation here, so the trigram table must come
    // last.
    EXPECT_EQ(sqliteTool(file(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid;"),
              "draft_carts\ncatalog_entries\nprint_queue\ncash_operations\ncatalog_trigrams");
    // SQLite creates its own automatic indexes for the primary keys; those are set aside and no
    // others may exist.
    EXPECT_EQ(sqliteTool(file(), "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex%';"), "0");
    // The layout's version is stored in the file itself. It is what the upgrade and the refusal of
    // a newer file are tested against below.
    EXPECT_EQ(sqliteTool(file(), "PRAGMA user_version;"), "6");
    EXPECT_EQ(sqliteTool(file(), "PRAGMA journal_mode;"), "wal");
    // The checks hold in the file itself.
    EXPECT_TRUE(sqliteTool(file(), "INSERT INTO cash_operations VALUES ('a', 's', 'x', 'created', 2, 0, '{}', 0, 0);", true)
                    .contains("CHECK constraint failed"));
    // The value 2 breaks the 0-or-1 rule on "imported", so the row inserted by the tool must not
    // have been stored.
    EXPECT_EQ(sqliteTool(file(), "SELECT count(*) FROM cash_operations;"), "0");
}

TEST_F(AppDatabaseTest, AVersionOneFileUpgradesAndKeepsItsRows)
{
    const Cart cart = sampleCart("scope-1", "cart-1");
    const Product product = sampleProduct("p-9", "Baguette", "B1", "540");
    // Builds a file in the first layout by hand: two tables, no sale columns on the carts and no
    // trigrams. The payloads come from the same toJson as the objects compared below, so equality
    // after the upgrade shows that the rows were kept.
    sqliteTool(file(), QStringLiteral("CREATE TABLE draft_carts (scope TEXT NOT NULL, id TEXT NOT NULL, payload TEXT NOT NULL, "
                                      "updated_at INTEGER NOT NULL, PRIMARY KEY (scope, id));\n"
                                      "CREATE TABLE catalog_entries (scope TEXT NOT NULL, uuid TEXT NOT NULL, search_text TEXT NOT NULL, "
                                      "barcode TEXT NOT NULL, payload TEXT NOT NULL, PRIMARY KEY (scope, uuid));\n"
                                      "INSERT INTO draft_carts VALUES ('scope-1', 'cart-1', '%1', 1700000000);\n"
                                      "INSERT INTO catalog_entries VALUES ('scope-1', 'p-9', 'baguette b1 540', '540', '%2');\n"
                                      "PRAGMA user_version = 1;\n")
                           .arg(QString::fromUtf8(json::dump(cart.toJson())), QString::fromUtf8(json::dump(product.toJson()))));
    {
        AppDatabase database(folder.path());
        EXPECT_EQ(kit::await(database.carts("scope-1")), QList<Cart>{cart});
        // The old row was written without any trigram, yet a search for "bag", exactly three
        // letters, has to find it after the upgrade.
        EXPECT_EQ(kit::await(database.searchProducts("scope-1", "bag")), QList<Product>{product});
        // Touches what the first layout did not have: the print queue, the cash operations and the
        // sale uuid of a cart. Each call would fail if its table or column were missing. Updating
        // a job that does not exist passes quietly, and an old cart has no sale uuid.
        kit::await(database.updatePrintJob("none", PrintJobState::printed));
        EXPECT_TRUE(kit::await(database.unresolvedCashTransactions("scope-1")).isEmpty());
        EXPECT_EQ(kit::await(database.cartSaleUuid("scope-1", "cart-1")), std::nullopt);
        kit::await(database.close());
    }
    EXPECT_EQ(sqliteTool(file(), "PRAGMA user_version;"), "6");
    EXPECT_EQ(sqliteTool(file(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
              "cash_operations\ncatalog_entries\ncatalog_trigrams\ndraft_carts\nprint_queue");
}

TEST_F(AppDatabaseTest, AFileOfANewerProgramIsRefusedAndLeftAlone)
{
    // Version 7 is one above the version this program writes. The table has the right name but a
    // foreign column, so treating it as a known layout would go wrong.
    sqliteTool(file(), "CREATE TABLE draft_carts (later TEXT);\nINSERT INTO draft_carts VALUES ('x');\nPRAGMA user_version = 7;\n");
    QFile original(file());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    {
        AppDatabase database(folder.path());
        const QString refusal = failureOf(database.carts("s"));
        EXPECT_TRUE(refusal.contains("version plus récente")) << refusal.toStdString();
        // The refusal is not used up by the first call: reads and writes alike keep failing with
        // the same text.
        EXPECT_EQ(failureOf(database.saveCart(sampleCart("s", "c"))), refusal);
        EXPECT_EQ(failureOf(database.catalogCount("s")), refusal);
    }
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // A comparison byte by byte, so a changed version number, an added table or even a switch to
    // WAL mode, which is recorded in the file's header, would be noticed.
    EXPECT_EQ(original.readAll(), before);
    EXPECT_EQ(sqliteTool(file(), "PRAGMA user_version;"), "7");
}

TEST_F(AppDatabaseTest, WithoutAFolderEveryOperationFails)
{
    // The braces matter: with parentheses the line would declare a function. Building the store
    // without a folder does not throw; the failure comes with each operation.
    AppDatabase database{QString()};
    const QString first = failureOf(database.carts("s"));
    EXPECT_EQ(first, "Dossier Documents introuvable : la base locale de la caisse ne peut pas s’ouvrir.");
    EXPECT_EQ(failureOf(database.saveCart(sampleCart("s", "c"))), first);
}

TEST_F(AppDatabaseTest, SQLiteFailuresReachTheTillInFrench)
{
    // Real failures of SQLite, whose own text ("file is not a database",
    // "unable to open database file") is English.
    {
        QFile junk(file());
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        // A full 4096 bytes that do not begin with SQLite's file header, so SQLite rejects the
        // content. The inner block closes the file, and so writes it out, before the store opens
        // it.
        junk.write(QByteArray(4096, 'x'));
    }
    {
        AppDatabase damaged(folder.path());
        EXPECT_EQ(failureOf(damaged.carts("s")), "La base locale de la caisse est endommagée.");
    }
    // Removed so that the last part of this test can start a new database under the same name.
    QFile::remove(file());
    // A file stands where the folder should be: nothing can be opened there.
    {
        QFile plain(folder.filePath("un-fichier"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    // No folder can be created beneath a plain file, so this fails whatever rights the user
    // running the tests has.
    AppDatabase blocked(folder.filePath("un-fichier/sous-dossier"));
    EXPECT_EQ(failureOf(blocked.saveCart(sampleCart("s", "c"))),
              "La base locale de la caisse ne peut pas être ouverte en écriture : vérifie les droits sur le dossier Documents.");

    // A stored row that no longer reads is told as such, not by the JSON parser.
    {
        AppDatabase database(folder.path());
        kit::await(database.replaceCatalog("s", {sampleProduct("p-1", "Pain")}));
        // Closed before the tool edits the row, so that the change is made to a file no longer in
        // use.
        kit::await(database.close());
    }
    // The JSON is cut off but the row is still valid for SQLite. The failure can therefore only
    // come from decoding the payload, and the empty query below makes the search return that row.
    sqliteTool(file(), "UPDATE catalog_entries SET payload = '{\"name\": ';");
    AppDatabase reopened(folder.path());
    EXPECT_EQ(failureOf(reopened.searchProducts("s", "")), "Enregistrement illisible dans la base locale de la caisse.");
}

TEST(AppDatabaseFailures, EachResultCodeHasItsSentence)
{
    // Extended codes must be read as their base code: SQLITE_BUSY_SNAPSHOT is 517, whose low byte
    // is 5, SQLITE_BUSY, and gets the same sentence. A code without a sentence of its own, like
    // the primary key violation, gets the general one.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {SQLITE_BUSY, "La base locale de la caisse est occupée par un autre programme : réessaie dans un instant."},
        {SQLITE_LOCKED, "La base locale de la caisse est occupée par un autre programme : réessaie dans un instant."},
        {SQLITE_BUSY_SNAPSHOT, "La base locale de la caisse est occupée par un autre programme : réessaie dans un instant."},
        {SQLITE_FULL, "Le disque du poste est plein : la caisse ne peut plus rien enregistrer. Libère de la place puis réessaie."},
        {SQLITE_IOERR_WRITE, "La base locale de la caisse n’a pas pu lire ou écrire sur le disque. "
                             "Réessaie ; si cela se répète, fais vérifier le disque du poste."},
        {SQLITE_READONLY, "La base locale de la caisse ne peut pas être ouverte en écriture : vérifie les droits sur le dossier Documents."},
        {SQLITE_CANTOPEN, "La base locale de la caisse ne peut pas être ouverte en écriture : vérifie les droits sur le dossier Documents."},
        {SQLITE_CORRUPT, "La base locale de la caisse est endommagée."},
        {SQLITE_CONSTRAINT_PRIMARYKEY, "La base locale de la caisse a rencontré une erreur inattendue."},
    };
    for (const auto& c : cases) {
        // Every case carries the same English message, which fits only some of the codes. The
        // sentence must therefore be chosen from the code and not from the text.
        const StateError failure = app_database_detail::localStoreFailure(SQLite::Exception("database is locked", c.code));
        EXPECT_EQ(errorText(failure), QString::fromUtf8(c.text)) << c.code;
    }
}

TEST_F(AppDatabaseTest, SearchAndLookUps)
{
    AppDatabase database(folder.path());
    // Names and references chosen for what is special in SQL patterns: a percent sign, an
    // underscore and a backslash, which have to match as ordinary characters. Two products share
    // the barcode 777, and the last has neither reference nor barcode.
    QList<Product> catalog{
        sampleProduct("u1", "Éclair au café", "PAT-1", "5400"),
        sampleProduct("u2", "Tarte 100% fruits", "PAT-2"),
        sampleProduct("u3", "Pain_gris", "P_3", "777"),
        sampleProduct("u4", "Sac \\ papier", "EMB", "777"),
        sampleProduct("u5", "Zeste", "R1", "123"),
        sampleProduct("u6", "Pain de mie", "", ""),
    };
    // 81 products, one more than a search returns, so that the limit of 80 shows. With the six
    // above, the scope holds 87.
    for (int i = 0; i < 81; ++i)
        catalog.append(sampleProduct(QStringLiteral("m%1").arg(i, 2, 10, QChar('0')), QStringLiteral("Mini %1").arg(i, 2, 10, QChar('0'))));
    kit::await(database.replaceCatalog("till", catalog));
    // A second scope with a similar name. It must not turn up in the till's searches and must
    // survive the changes made to the till's catalog.
    kit::await(database.replaceCatalog("other", {sampleProduct("o1", "Éclair d’ailleurs")}));
    EXPECT_EQ(kit::await(database.catalogCount("till")), 87);

    struct Case {
        const char* query;
        QStringList names; // empty: only the count is checked
        int count;
    };
    // "1 1" finds Zeste because reference and barcode are joined by a blank, "r1 123", and a
    // search may run across them. "pain gris" finds nothing since the name has an underscore
    // there. Blanks around a query are dropped, and capitals match beyond ASCII, as in ÉCLAIR.
    // "Pain de mie" comes before "Pain_gris" because a blank sorts before an underscore.
    const QList<Case> cases{
        {"%", {"Tarte 100% fruits"}, 1},
        {"_", {"Pain_gris"}, 1},
        {"\\", {"Sac \\ papier"}, 1},
        {"ÉCLAIR", {"Éclair au café"}, 1},
        {"  pain  ", {"Pain de mie", "Pain_gris"}, 2},
        {"1 1", {"Zeste"}, 1},
        {"pain gris", {}, 0},
        {"mini", {}, 80},
        {"   ", {}, 80},
        {"", {}, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const QList<Product> found = kit::await(database.searchProducts("till", QString::fromUtf8(c.query)));
        EXPECT_EQ(found.size(), c.count);
        if (!c.names.isEmpty()) {
            EXPECT_EQ(namesOf(found), c.names);
        }
    }
    // The catalog in the order of the search text; blanks are its first page, as long as any other answer.
    const QList<Product> all = kit::await(database.catalogPage("till", 0, std::numeric_limits<qint64>::max()));
    ASSERT_EQ(all.size(), 87);
    // A blank query is not an empty result: it gives the first 80 products in the same order as
    // the full list.
    EXPECT_EQ(kit::await(database.searchProducts("till", "  ")), all.mid(0, 80));
    EXPECT_EQ(all.constFirst().name, "Mini 00");
    EXPECT_EQ(all.constLast().name, "Éclair au café"); // "é" comes after every ASCII letter
    // An empty reference and an empty barcode still leave their separators, hence the two blanks
    // at the end.
    EXPECT_EQ(sqliteTool(file(), "SELECT quote(search_text) FROM catalog_entries WHERE uuid = 'u6';"), "'pain de mie  '");

    EXPECT_EQ(namesOf(kit::await(database.barcodeProducts("till", "777"))).size(), 2);
    // An empty barcode matches the products that have none: the 81 numbered ones, the tart and the
    // pain de mie, 83 in all. The limit of 80 on searches does not apply to this look-up.
    EXPECT_EQ(kit::await(database.barcodeProducts("till", "")).size(), 83);
    // The barcode is compared exactly; unlike a search, it is not trimmed.
    EXPECT_TRUE(kit::await(database.barcodeProducts("till", " 777")).isEmpty());

    // A uuid asked twice gives one entry. An unknown one, or one from another scope, is simply
    // absent from the result instead of failing the call.
    const QMap<QString, Product> byUuid = kit::await(database.productsByUuid("till", {"u1", "u1", "nope", "o1"}));
    EXPECT_EQ(byUuid.keys(), QStringList{"u1"});
    EXPECT_TRUE(kit::await(database.productsByUuid("till", {})).isEmpty());

    // Two products with one uuid: the previous catalog stays.
    EXPECT_NE(failureOf(database.replaceCatalog("till", {sampleProduct("d", "A"), sampleProduct("d", "B")})), "(no failure)");
    // Still the full count, so the failed replace has undone its own deletion of the old rows.
    EXPECT_EQ(kit::await(database.catalogCount("till")), 87);
    // An empty list is a valid catalog. It clears this scope and leaves the other one alone.
    kit::await(database.replaceCatalog("till", {}));
    EXPECT_EQ(kit::await(database.catalogCount("till")), 0);
    EXPECT_EQ(kit::await(database.catalogCount("other")), 1);
}

TEST_F(AppDatabaseTest, CartsAreSavedWholeOncePerIdAndTimesToTheSecond)
{
    AppDatabase database(folder.path());
    // Starts 900 milliseconds into a second, so that cutting to the second and rounding to it give
    // different results: 12:00:00 and not 12:00:01.
    Clock::setForTesting(QDateTime(QDate(2024, 5, 2), QTime(12, 0, 0, 900)));
    const Cart cart = sampleCart("till", "c1");
    kit::await(database.saveCart(cart));
    Clock::advanceForTesting(2s);
    kit::await(database.saveCart(sampleCart("till", "c2")));
    Clock::advanceForTesting(2s);
    // A changed copy under the same id: saving it has to replace the first version, not add a
    // second cart.
    const Cart changed = cart.quantity(0, 3000);
    kit::await(database.saveCart(changed));
    kit::await(database.saveCart(sampleCart("elsewhere", "c3")));

    EXPECT_EQ(kit::await(database.carts("till")), (QList<Cart>{changed, sampleCart("till", "c2")}));
    EXPECT_TRUE(kit::await(database.carts("nobody")).isEmpty());

    // Sets the clock back to its starting moment, so the queue entry is expected at 12:00:00. The
    // ticket's own completion time is another date, which shows that the creation time is taken
    // from the clock.
    Clock::setForTesting(QDateTime(QDate(2024, 5, 2), QTime(12, 0, 0, 900)));
    Ticket ticket = Ticket::fromJson(Json{{"sale_uuid", "sale-1"}, {"completed_at", "2026-03-05T14:07:09.120"}});
    kit::await(database.enqueuePrintJob("till", ticket));
    const QList<PrintQueueData> queued = kit::await(database.pendingPrintJobs("till"));
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].createdAt, QDateTime(QDate(2024, 5, 2), QTime(12, 0, 0)));
    // Three saves were made for this scope but only two ids used, and so two rows.
    EXPECT_EQ(sqliteTool(file(), "SELECT count(*) FROM draft_carts WHERE scope = 'till';"), "2");
    // The first cart was saved again after two advances of 2 seconds, at 12:00:04.9, which is
    // stored as 12:00:04. The time is that of the last save, not of the first.
    EXPECT_EQ(sqliteTool(file(), "SELECT updated_at FROM draft_carts WHERE id = 'c1';"),
              QString::number(QDateTime(QDate(2024, 5, 2), QTime(12, 0, 4)).toSecsSinceEpoch()));
}

TEST_F(AppDatabaseTest, ACartKeepsItsSaleUuidUntilItIsRecordedOrRefused)
{
    const Cart cart = sampleCart("till", "c1");
    {
        AppDatabase database(folder.path());
        kit::await(database.saveCart(cart));
        EXPECT_EQ(kit::await(database.cartSaleUuid("till", "c1")), std::nullopt);
        kit::await(database.setCartSaleUuid(cart, QStringLiteral("sale-a")));
        // A change of the draft keeps it; another till's cart of the same id has none.
        const Cart changed = cart.quantity(0, 3000);
        // The changed cart does not carry the sale uuid, so this save must leave the stored one
        // untouched. Losing it here would break the link between the draft and a sale already
        // begun.
        kit::await(database.saveCart(changed));
        EXPECT_EQ(kit::await(database.cartSaleUuid("till", "c1")), QStringLiteral("sale-a"));
        EXPECT_EQ(kit::await(database.cartSaleUuid("elsewhere", "c1")), std::nullopt);
        EXPECT_EQ(kit::await(database.carts("till")), QList<Cart>{changed});
        // Refused: dropped; a cart held in memory only is stored with its key.
        kit::await(database.setCartSaleUuid(changed, std::nullopt));
        EXPECT_EQ(kit::await(database.cartSaleUuid("till", "c1")), std::nullopt);
        // This cart was never saved, so setting its uuid has to store the cart as well. That is
        // why two carts are found after the reopening.
        kit::await(database.setCartSaleUuid(sampleCart("till", "c2"), QStringLiteral("sale-b")));
        kit::await(database.setCartSaleUuid(changed, QStringLiteral("sale-c")));
        kit::await(database.close());
    }
    // On disk: a restart finds both keys, and the cart's lines as last saved.
    AppDatabase reopened(folder.path());
    // Read through a new store on the same folder, so the answer can only come from the file.
    EXPECT_EQ(kit::await(reopened.cartSaleUuid("till", "c1")), QStringLiteral("sale-c"));
    EXPECT_EQ(kit::await(reopened.cartSaleUuid("till", "c2")), QStringLiteral("sale-b"));
    EXPECT_EQ(kit::await(reopened.carts("till")).size(), 2);
    // Recorded: the cart saved as sold drops its key in the same write.
    kit::await(reopened.saveCart(cart.quantity(0, 3000).withStatus(QStringLiteral("sold"))));
    // Only the sold cart loses its key. The other cart of the same till keeps its own, as the next
    // line checks.
    EXPECT_EQ(kit::await(reopened.cartSaleUuid("till", "c1")), std::nullopt);
    EXPECT_EQ(kit::await(reopened.cartSaleUuid("till", "c2")), QStringLiteral("sale-b"));
}

namespace libsqlite {
// Declared here by hand, so the namespace and signature have to stay the same as those of the
// definition or the test program will not link.
LazyLibrary& library();
}

// The installed SQLite, under the name the till opens, has every function its database calls.
TEST(AppDatabaseLibrary, SqliteOpensWithEveryFunctionTheDatabaseCalls)
{
    EXPECT_EQ(libsqlite::library().failure(), QString());
}
