// A wizard killed while it counts offline, then opened again: the count is
// resumed from the file and every pending product is sent once, with its
// last value.
#include "inventory_wizard_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <cstdio>

namespace {

// Runs the helper of this program named name against the backend.
void startWizardHelper(QProcess& helper, const char* name, const QString& backendUrl)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TISKREL_WIZARD_BACKEND", backendUrl);
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_also_run_disabled_tests", QStringLiteral("--gtest_filter=InventoryWizardHelper.DISABLED_%1").arg(name)});
}

// Waits for a line starting with mark on the helper's output, then kills it.
bool killAfter(QProcess& helper, const QByteArray& mark, int extraMs)
{
    QByteArray output;
    while (!output.contains(mark) && helper.waitForReadyRead(60'000))
        output += helper.readAllStandardOutput();
    if (!output.contains(mark))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < extraMs)
        helper.waitForReadyRead(1);
    ::kill(pid_t(helper.processId()), SIGKILL);
    helper.waitForFinished();
    return helper.exitStatus() == QProcess::CrashExit;
}

// The scans the backend received, product by product, in order.
QMap<qint64, QList<Json>> scansByProduct(const QList<RecordedRequest>& requests)
{
    QMap<qint64, QList<Json>> scans;
    for (const RecordedRequest& request : requests) {
        const Json body = json::parse(request.body);
        for (const Json& scan : body["scans"])
            scans[scan["product_id"].get<qint64>()].append(scan["counted_quantity"]);
    }
    return scans;
}

} // namespace

TEST_F(InventoryWizardTest, KilledWhileCountingOfflineItResumesAndSendsEachChangeOnce)
{
    backend.on("POST", "/p/inventory-workflows/12/scans", 503, "");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        kit::await(store.clear());
        QProcess helper;
        startWizardHelper(helper, round == 0 ? "CountsFive" : "CountsABurst", backend.baseUrl());
        ASSERT_TRUE(helper.waitForStarted());
        ASSERT_TRUE(killAfter(helper, round == 0 ? "counted 5" : "counting", round == 0 ? 0 : QRandomGenerator::global()->bounded(0, 400)));

        // The file parses as one whole session.
        const std::optional<InventoryScanSession> left = kit::await(store.load());
        ASSERT_TRUE(left);
        if (round == 0)
            EXPECT_EQ(left->counts().size(), 5);
        const StockCounts pending = left->dirty();

        open();
        ASSERT_TRUE(reaches(InventoryScanPage::_Step::resume));
        auto* line = kit::byKey<QLabel>(&stack, QStringLiteral("resume-line"));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text(), QStringLiteral("%1 · %2 produit(s) compté(s)").arg(left->label()).arg(left->counts().size()));

        backend.clearRequests();
        backend.on("POST", "/p/inventory-workflows/12/scans", 200, R"({"lines":[]})");
        kit::click(shown(QStringLiteral("resume-continue")));
        ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
        ASSERT_TRUE(kit::waitUntil([&] { return page->session()->dirty().isEmpty(); }));
        const QMap<qint64, QList<Json>> received = scansByProduct(backend.requests("POST", "/p/inventory-workflows/12/scans"));
        EXPECT_EQ(received.size(), pending.size());
        for (const auto& [productId, quantity] : pending) {
            ASSERT_EQ(received.value(productId).size(), 1) << productId;
            EXPECT_EQ(received.value(productId).first(), quantity ? Json(*quantity) : Json(nullptr)) << productId;
        }
        closePageWithResult(page);
        kit::waitUntil([&] { return closed->has_value(); });
        backend.on("POST", "/p/inventory-workflows/12/scans", 503, "");
    }
}

// Helpers run by the test above in a process of their own: the wizard of
// workflow 12 with its scans refused, counting until it is killed.
namespace {

struct WizardHelper {
    FakeBackend unused; // the test kit's session wants a server; the real one is the parent's
    TestSession session;
    TiskrelPageStack stack;
    QWidget* root = new QWidget;
    InventoryScanPage* page = nullptr;

    WizardHelper()
    {
        wizardOwnDataFolder();
        AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\n").arg(QString::fromLocal8Bit(qgetenv("TISKREL_WIZARD_BACKEND"))));
        stack.resize(1000, 700);
        stack.setRoot(root);
        stack.show();
        page = new InventoryScanPage(StockService(), 12);
        launch(root, dropPage(pushPageForResult(root, page)));
        kit::waitUntil([&] { return page->step() == InventoryScanPage::_Step::scan; }, std::chrono::seconds(30));
    }
    static QCoro::Task<void> dropPage(QCoro::Task<QVariant> task) { co_await std::move(task); }
};

} // namespace

TEST(InventoryWizardHelper, DISABLED_CountsFive)
{
    WizardHelper wizard;
    ASSERT_EQ(wizard.page->step(), InventoryScanPage::_Step::scan);
    for (int product = 1; product <= 5; ++product)
        wizard.page->_count(product, std::nullopt, product * 2);
    const InventoryScanStore store;
    ASSERT_TRUE(kit::waitUntil([&] {
        const std::optional<InventoryScanSession> saved = kit::await(store.load());
        return saved && saved->counts().size() == 5;
    }));
    std::printf("counted 5\n");
    std::fflush(stdout);
    kit::waitUntil([] { return false; }, std::chrono::seconds(60));
}

TEST(InventoryWizardHelper, DISABLED_CountsABurst)
{
    WizardHelper wizard;
    ASSERT_EQ(wizard.page->step(), InventoryScanPage::_Step::scan);
    std::printf("counting\n");
    std::fflush(stdout);
    for (int i = 1; i <= 200; ++i) {
        wizard.page->_count(1 + i % 6, 1.0);
        if (i % 5 == 0)
            kit::settle(1);
    }
    kit::waitUntil([] { return false; }, std::chrono::seconds(60));
}
