// The inventory file: saves in order, a refused folder, and a writer killed
// at random moments.
#include "stock/services/inventory_scan_store.h"
#include "support/widget_kit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// The store asks a function for its folder. The path is captured by value because the function
// outlives this call.
InventoryScanStore storeIn(const QString& folder)
{
    return InventoryScanStore([folder]() -> std::optional<QString> { return folder; });
}

// A session of catalogSize products with the first `counted` counted.
InventoryScanSession storeSession(int catalogSize, int counted, const QString& label = QStringLiteral("Réserve"))
{
    QList<Json> catalog;
    for (int i = 1; i <= catalogSize; ++i)
        catalog << Json{{"id", i}, {"name", "Produit " + std::to_string(i)}, {"codes", Json::array({std::to_string(5400000000000LL + i)})},
                        {"expected_quantity", 1}};
    // Product i is counted as i, so a session can be recognised by its label and its number of
    // counts.
    InventoryScanSession session(catalog, 77, label, false);
    for (int i = 1; i <= counted; ++i)
        session.setCount(i, i);
    return session;
}

// Runs one helper of this program and gives it the folder.
void startStoreHelper(QProcess& helper, const char* name, const QString& folder)
{
    // Starts from the current environment because setProcessEnvironment replaces it whole; the
    // folder is added on top.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TISKREL_SCAN_STORE_DIR", folder);
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same executable again, filtered to one helper. The DISABLED_ prefix keeps
    // helpers out of ordinary runs, so the flag is needed to let them run here.
    helper.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_also_run_disabled_tests", QStringLiteral("--gtest_filter=InventoryScanStoreHelper.DISABLED_%1").arg(name)});
}

QString helperFolder() { return QString::fromLocal8Bit(qgetenv("TISKREL_SCAN_STORE_DIR")); }

} // namespace

TEST(InventoryScanStore, SavesInTheOrderStartedAndLoadsTheLast)
{
    QTemporaryDir folder;
    // Neither folder exists yet: loading finds nothing, and the first save has to create the path.
    const InventoryScanStore store = storeIn(folder.filePath("nested/app"));
    EXPECT_FALSE(kit::await(store.load()));

    std::vector<QCoro::Task<void>> saves;
    // QCoro tasks start when called, so the saves are begun without waiting for one another. The
    // last has label "Compte 200" and 200 % 50 = 0 counts, while the one before has 49.
    for (int i = 1; i <= 200; ++i)
        saves.push_back(store.save(storeSession(50, i % 50, QStringLiteral("Compte %1").arg(i))));
    // Asked for before any save is awaited, yet it must return the last one: a load takes its turn
    // behind the saves already started.
    const std::optional<InventoryScanSession> loaded = kit::await(store.load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->label(), "Compte 200");
    EXPECT_EQ(loaded->counts().size(), 0);
    for (QCoro::Task<void>& save : saves)
        kit::await(std::move(save));

    kit::await(store.clear());
    EXPECT_FALSE(QFile::exists(*store.filePath()));
    EXPECT_FALSE(kit::await(store.load()));

    // An unreadable file is no session; the next save writes over it.
    QFile broken(*store.filePath());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Valid JSON, but the id is a text, which fromJson refuses. The content is rejected for its
    // shape, not its syntax.
    broken.write(R"({"id":"77"})");
    broken.close();
    EXPECT_FALSE(kit::await(store.load()));
    kit::await(store.save(storeSession(3, 2)));
    EXPECT_EQ(kit::await(store.load())->counts().size(), 2);

    // With no folder to write in, saving completes quietly and loading gives no session.
    const InventoryScanStore nowhere([]() -> std::optional<QString> { return std::nullopt; });
    kit::await(nowhere.save(storeSession(1, 1)));
    EXPECT_FALSE(kit::await(nowhere.load()));
}

TEST(InventoryScanStore, AFolderThatRefusesWritingKeepsTheOldFile)
{
    QTemporaryDir root;
    // QTemporaryDir is open to its owner only. The helper may run as another user, who must be
    // able to pass through it to reach the folder inside.
    ASSERT_TRUE(QFile::setPermissions(root.path(), QFile::permissions(root.path()) | QFile::ExeOther | QFile::ReadOther));
    const QString folder = root.filePath("ro");
    kit::await(storeIn(folder).save(storeSession(3, 1, QStringLiteral("Ancien"))));
    // Withdrawn only after the first save, which needed to create the folder and its file. Without
    // write permission on a folder, no file can be created in it or renamed over another.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));

    QProcess helper;
    startStoreHelper(helper, "SavesOnce", folder);
    ASSERT_TRUE(helper.waitForFinished(60'000));
    // A refused save must not fail the helper: it ends normally and the old file stays.
    EXPECT_EQ(helper.exitCode(), 0);
    // Given back so that the temporary folder can be removed with its content at the end.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::optional<InventoryScanSession> kept = kit::await(storeIn(folder).load());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->label(), "Ancien");
}

TEST(InventoryScanStore, AWriterKilledAnyMomentLeavesAWholeSession)
{
    QTemporaryDir folder;
    // The rounds share one folder, so from the second on a writer starts over the file its killed
    // predecessor left.
    for (int round = 0; round < 20; ++round) {
        QProcess helper;
        startStoreHelper(helper, "SavesUntilKilled", folder.path());
        ASSERT_TRUE(helper.waitForStarted());
        // The first save is on disk, then a random moment of the burst.
        QByteArray output;
        // Waiting for the first "saved" guarantees a file to inspect. The loop also ends if the
        // helper exits or stays silent for a minute, and the assertion then shows what it printed.
        while (!output.contains("saved") && helper.waitForReadyRead(60'000))
            output += helper.readAllStandardOutput();
        ASSERT_TRUE(output.contains("saved")) << output.constData();
        // 0 to 59 milliseconds, so the kill falls at a different point of the saves from round to
        // round.
        const int wait = QRandomGenerator::global()->bounded(0, 60);
        QElapsedTimer clock;
        clock.start();
        // Passes the time while still reading the pipe, so the writer is not held up by its own
        // output.
        while (clock.elapsed() < wait)
            helper.waitForReadyRead(1);
        ::kill(pid_t(helper.processId()), SIGKILL);
        helper.waitForFinished();
        // Shows that the signal ended the helper, and not an earlier exit of its own.
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);

        QFile file(folder.filePath(InventoryScanStore::kFileName));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << round;
        // Checked in two steps: a truncated file fails to parse here, and one that parses must
        // still make a session with its full catalogue.
        const std::optional<Json> content = json::tryParse(file.readAll());
        ASSERT_TRUE(content) << round;
        const std::optional<InventoryScanSession> session = InventoryScanSession::fromJson(*content);
        ASSERT_TRUE(session) << round;
        EXPECT_EQ(session->catalog().size(), 2000) << round;
    }
}

// Helpers run by the tests above in a process of their own.
TEST(InventoryScanStoreHelper, DISABLED_SavesOnce)
{
    // Permissions do not stop the superuser: write as nobody.
    if (::geteuid() == 0)
        ASSERT_EQ(::setuid(65534), 0);
    kit::await(storeIn(helperFolder()).save(storeSession(3, 3, QStringLiteral("Nouveau"))));
}

TEST(InventoryScanStoreHelper, DISABLED_SavesUntilKilled)
{
    const InventoryScanStore store = storeIn(helperFolder());
    // A large catalogue makes each write longer, which gives the kill more chance to land inside
    // one.
    InventoryScanSession session = storeSession(2000, 0);
    // Has no end of its own: the parent stops it with the signal.
    for (int i = 1;; ++i) {
        // Goes round the ids 1 to 2000: i = 1 counts product 2, and i = 2000 counts product 1.
        session.setCount(1 + i % 2000, i);
        QCoro::Task<void> save = store.save(session);
        // Reports the first save at once, since the parent waits for it, then every eighth to keep
        // the output small.
        if (i % 8 == 0 || i == 1) {
            kit::await(std::move(save));
            std::printf("saved %d\n", i);
            // Output to a pipe is buffered in blocks, so without this the parent would not see the
            // line in time.
            std::fflush(stdout);
        } else {
            kit::await(std::move(save));
        }
    }
}
