// Two connections on one file, and a writer killed in the middle of its work.
#include "caisse/services/storage/app_database.h"
#include "caisse_storage_kit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <signal.h>

using namespace caisse_kit;
using namespace std::chrono_literals;

namespace {

// Sized so that a replace lasts long enough for many searches, and for a kill
// inside its transaction, yet the tests stay within half a minute on a loaded
// two-core machine under the sanitizers.
constexpr int kCatalogSize = 10'000;
// Both connections and the helper process use this same scope, so their writes meet in the same
// catalog and cart rows.
const QString kStressScope = QStringLiteral(R"(["acme","magasin","caisse"])");

// One generation of the catalog: the same uuids, the generation in every reference.
QList<Product> generation(int number)
{
    QList<Product> products;
    products.reserve(kCatalogSize);
    // Numbers are padded to five digits so that a search can pick a known group: "produit 0000"
    // matches 00001 to 00009 and not 10000. The reference is the same in the whole list, which
    // makes a mix of two generations visible.
    for (int i = 1; i <= kCatalogSize; ++i)
        products.append(sampleProduct(QStringLiteral("u-%1").arg(i), QStringLiteral("Produit %1").arg(i, 5, 10, QChar('0')),
                                      QStringLiteral("gen-%1").arg(number), QStringLiteral("54%1").arg(i)));
    return products;
}

// The list and the flag are taken by value so that they live in the coroutine for as long as it is
// suspended. The database is a bare pointer and must outlive the task. The flag turns true only
// after the replace has completed.
QCoro::Task<void> replaceThenFlag(AppDatabase* database, QList<Product> products, std::shared_ptr<bool> done)
{
    QCoro::Task<void> replacing = database->replaceCatalog(kStressScope, std::move(products));
    co_await std::move(replacing);
    *done = true;
}

// True while another connection holds the file's write lock (a transaction
// under way); takes the lock for a moment otherwise.
bool writerInsideTransaction(const QString& file)
{
    try {
        SQLite::Database probe(file.toStdString(), SQLite::OPEN_READWRITE);
        // BEGIN IMMEDIATE asks for the write lock at once instead of at the first write, so it
        // fails as busy while another connection is in a write transaction. No busy timeout is set
        // on this probe, so it answers immediately.
        probe.exec("BEGIN IMMEDIATE");
        probe.exec("ROLLBACK");
        return false;
    } catch (const SQLite::Exception& busy) {
        // Any other failure, such as a file that does not exist yet, means no writer was seen.
        return busy.getErrorCode() == SQLITE_BUSY;
    }
}

} // namespace

TEST(CaisseDatabaseStress, TwoConnectionsOnOneFile)
{
    QTemporaryDir folder;
    AppDatabase till(folder.path());
    AppDatabase quickOrder(folder.path());
    // The first generation is complete before the race starts, so even the earliest search has a
    // full catalog to read.
    kit::await(till.replaceCatalog(kStressScope, generation(1)), 300s);

    auto done = std::make_shared<bool>(false);
    QCoro::Task<void> replacing = replaceThenFlag(&till, generation(2), done);
    int rounds = 0;
    QSet<QString> seen;
    while (!*done) {
        // A write from the second connection while the first one replaces the catalog: it has to
        // wait its turn for the lock and not fail as busy. Each round uses a new id, so the carts
        // can be counted at the end.
        kit::await(quickOrder.saveCart(sampleCart(kStressScope, QStringLiteral("cart-%1").arg(rounds))), 120s);
        const QList<Product> found = kit::await(quickOrder.searchProducts(kStressScope, "produit 0000"), 120s);
        ASSERT_EQ(found.size(), 9);
        QSet<QString> generations;
        // The reference carries the generation, so more than one distinct value among the nine
        // products would mean that the search read a half-replaced catalog.
        for (const Product& product : found)
            generations.insert(product.reference);
        ASSERT_EQ(generations.size(), 1) << "a search saw two catalogs at once";
        seen.unite(generations);
        // The old rows must not be seen as deleted before the new ones are there: the count stays
        // at the full size throughout.
        EXPECT_EQ(kit::await(quickOrder.catalogCount(kStressScope), 120s), kCatalogSize);
        ++rounds;
    }
    kit::await(std::move(replacing), 300s);
    // Had the replace ended before the first round, none of the checks in the loop would have run
    // and the test would prove nothing.
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(kit::await(quickOrder.carts(kStressScope)).size(), rounds);
    // Once the replace is over, the other connection must see the new generation without being
    // reopened.
    EXPECT_EQ(kit::await(quickOrder.searchProducts(kStressScope, "produit 00001")).constFirst().reference, "gen-2");
    std::printf("searches while the catalog was replaced: %d, generations seen: %lld\n", rounds, qlonglong(seen.size()));
}

// Run by CaisseDatabaseCrash below, in a process of its own: saves catalogs
// and carts for ever, saying on stdout what it starts and what is saved.
TEST(CaisseDatabaseCrashHelper, DISABLED_WritesUntilKilled)
{
    const QString folder = qEnvironmentVariable("CAISSE_CRASH_FOLDER");
    // Without a folder from the parent the endless loop below is never entered, so running the
    // disabled tests by hand does not hang.
    if (folder.isEmpty())
        GTEST_SKIP();
    const int first = qEnvironmentVariableIntValue("CAISSE_CRASH_FIRST_GENERATION");
    AppDatabase database(folder);
    const auto say = [](const QString& line) {
        std::fprintf(stdout, "crash-helper %s\n", line.toUtf8().constData());
        // Output to a pipe is buffered, and a killed process loses what it has not flushed. Each
        // line is pushed out at once so that the parent learns of every saved cart and can choose
        // its moment to kill.
        std::fflush(stdout);
    };
    // The loop has no end of its own; the parent's kill stops it. The generation number is part of
    // each cart id, so ids do not repeat within a run.
    for (int number = first;; ++number) {
        say(QStringLiteral("replacing %1").arg(number));
        kit::await(database.replaceCatalog(kStressScope, generation(number)), 600s);
        say(QStringLiteral("replaced %1").arg(number));
        for (int i = 0; i < 5; ++i) {
            const QString id = QStringLiteral("cart-%1-%2").arg(number).arg(i);
            say(QStringLiteral("saving %1").arg(id));
            kit::await(database.saveCart(sampleCart(kStressScope, id)), 60s);
            say(QStringLiteral("saved %1").arg(id));
        }
    }
}

TEST(CaisseDatabaseCrash, AKilledWriterLeavesAWholeFile)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(AppDatabase::fileName());
    enum class KillPoint { insideCartSave, insideReplaceCatalog, justAfterCommit };
    // Kept across the three rounds: a cart saved before the first kill must still be there after
    // the third.
    QSet<QString> savedIds;
    int generationBase = 1;
    for (const KillPoint point : {KillPoint::insideCartSave, KillPoint::insideReplaceCatalog, KillPoint::justAfterCommit}) {
        SCOPED_TRACE(int(point));
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CAISSE_CRASH_FOLDER", folder.path());
        environment.insert("CAISSE_CRASH_FIRST_GENERATION", QString::number(generationBase));
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same test program again with a filter that selects only the helper. Its
        // standard output is read here, while its errors go straight to the parent's.
        helper.start(QCoreApplication::applicationFilePath(),
                     {"--gtest_also_run_disabled_tests", "--gtest_filter=CaisseDatabaseCrashHelper.DISABLED_WritesUntilKilled"});
        ASSERT_TRUE(helper.waitForStarted());

        int replaced = 0;
        bool killed = false;
        bool replacing = false;
        QByteArray pending;
        QElapsedTimer clock;
        clock.start();
        while (!killed && clock.elapsed() < 300'000) {
            // A short wait, because the lock has to be probed often enough to catch a replace
            // while it is still running.
            helper.waitForReadyRead(2);
            pending += helper.readAllStandardOutput();
            // Inside replaceCatalog: its transaction holds the write lock.
            if (point == KillPoint::insideReplaceCatalog && replacing && writerInsideTransaction(file)) {
                ::kill(pid_t(helper.processId()), SIGKILL);
                killed = true;
                break;
            }
            // Output arrives in arbitrary pieces. Only whole lines are taken, and an unfinished
            // one stays in the buffer for the next read.
            while (pending.contains('\n')) {
                const qsizetype end = pending.indexOf('\n');
                const QString line = QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
                // The test framework prints on the same stream, so other lines are skipped. The
                // prefix is 13 characters long, which leaves for example "saved cart-1-0" to
                // split.
                if (!line.startsWith("crash-helper "))
                    continue;
                const QStringList words = line.mid(13).split(' ');
                if (words[0] == "saved")
                    savedIds.insert(words[1]);
                if (words[0] == "replaced")
                    ++replaced;
                // Each kill waits for at least one complete replace, so there is a whole catalog
                // to check afterwards. The counter was raised just above, so "replaced > 1" means
                // the second replace has been announced. "saving" is printed just before the save
                // begins, so the kill follows that announcement closely.
                const bool kill = (point == KillPoint::insideCartSave && words[0] == "saving" && replaced > 0)
                    || (point == KillPoint::justAfterCommit && words[0] == "replaced" && replaced > 1);
                // Probed only while a replace runs, so the kill lands in its transaction, not a cart's.
                if (point == KillPoint::insideReplaceCatalog && words[0] == "replacing")
                    replacing = replaced > 0;
                if (point == KillPoint::insideReplaceCatalog && words[0] == "replaced")
                    replacing = false;
                if (kill) {
                    ::kill(pid_t(helper.processId()), SIGKILL);
                    killed = true;
                    break;
                }
            }
        }
        if (!killed)
            helper.kill();
        ASSERT_TRUE(killed) << "the helper never reached its kill point";
        helper.waitForFinished();
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
        // The next helper starts at 11, then 21, which keeps its references and cart ids apart
        // from those of earlier rounds.
        generationBase += 10;

        EXPECT_EQ(sqliteTool(file, "PRAGMA integrity_check;"), "ok");
        // The check goes one way only. Every cart announced as saved must be stored, but the file
        // may hold one more, committed just before the kill and never announced.
        const QStringList stored = sqliteTool(file, "SELECT id FROM draft_carts;").split('\n', Qt::SkipEmptyParts);
        for (const QString& id : std::as_const(savedIds))
            EXPECT_TRUE(stored.contains(id)) << id.toStdString();
        // The scope's catalog is one generation, whole.
        EXPECT_EQ(sqliteTool(file, "SELECT count(DISTINCT json_extract(payload, '$.reference')) || ' ' || count(*) FROM catalog_entries;"),
                  QStringLiteral("1 %1").arg(kCatalogSize));
        // Each row's columns agree with its payload.
        EXPECT_EQ(sqliteTool(file, "SELECT count(*) FROM catalog_entries "
                                   "WHERE instr(search_text, ' ' || json_extract(payload, '$.reference') || ' ') > 0;"),
                  QString::number(kCatalogSize));
    }
    std::printf("carts saved before the kills: %lld\n", qlonglong(savedIds.size()));
}
