/*
 * Drives the goods receipt page and the supplier file import page against scripted HTTP answers,
 * then checks both what the pages show and which requests they sent. The fixture points the two
 * API base URLs at its backend, and its helpers bring a page to a known state. Answers must be
 * registered before the action that requests them, and results are awaited because replies come in
 * through the event loop. One standalone test captures the raw upload instead, so that the
 * multipart body can be compared byte by byte with the file.
 */
#include "gestion_test_support.h"
#include "multipart_reader.h"
#include "raw_capture_server.h"

#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/save_bar.h"
#include "gestion/purchases/purchase_import_page.h"
#include "gestion/purchases/purchase_receipt_page.h"
#include "support/fake_plugins.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

using namespace gestion_test;
using namespace std::chrono_literals;

const char* kReceiptOrder = R"({"id": 12, "lines": [
    {"id": 42, "description": "Farine T65", "product_uuid": "p-1", "remaining_quantity": 5, "unit": "kg"},
    {"id": 43, "description": "Sel", "product_uuid": "p-2", "remaining_quantity": "2.5"},
    {"id": 44, "description": "Sans produit", "remaining_quantity": 3},
    {"id": 45, "description": "Tout reçu", "product_uuid": "p-3", "remaining_quantity": 0}]})";

class ReceiptImportTest : public BackendTest {
protected:
    void SetUp() override
    {
        // The single arg() fills both %1 markers. One base URL ends with a slash and the other
        // does not, yet the tests expect plain paths such as /g/purchases/12/receipts and
        // /p/warehouses.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\nPRODUCTS_API_BASE_URL=%1/p\n").arg(backend.baseUrl()));
        // One id is text and the other a number. Tests choose both by number, and the receipt body
        // must carry 3 as a number.
        backend.on("GET", "/p/warehouses", 200, R"({"data": [{"id": "3", "name": "Fournil Wavre"}, {"id": 4, "name": "Dépôt Namur"}]})");
    }
    void TearDown() override
    {
        // Pages held by a test's local pointers are already destroyed here. What is still visible
        // gets closed before the base class tears down.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->close();
        BackendTest::TearDown();
    }

    std::unique_ptr<PurchaseReceiptPage> openReceipt(const char* order = kReceiptOrder)
    {
        auto page = std::make_unique<PurchaseReceiptPage>(json::parse(order), WorkspaceService());
        page->resize(900, 800);
        page->show();
        // Either outcome ends the wait, so a test can also open the page on a failing depot
        // answer. As an EXPECT, a timeout is reported but the page is still returned.
        EXPECT_TRUE(kit::waitUntil([&] { return page->warehouses().has_value() || page->error().has_value(); }));
        return page;
    }

    // A file of the test's temporary folder.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        // The file is closed when it goes out of scope, so the bytes are written out before the
        // caller uses the path. Writing the same name again replaces the old content, which lets
        // previewed() run more than once in a test.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    std::unique_ptr<PurchaseImportPage> openImport()
    {
        auto page = std::make_unique<PurchaseImportPage>(WorkspaceService());
        page->resize(900, 800);
        page->show();
        return page;
    }

    // An import page showing a preview job "j1".
    std::unique_ptr<PurchaseImportPage> previewed()
    {
        // The counters differ from the list on purpose of the checks: 2 orders and 5 lines in
        // total, while the one readable order has 3 lines. The summary must therefore come from
        // the counters. The entry "x" is not an object, and the preview still has to show CB-1.
        backend.on("POST", "/g/purchase-imports/preview", 200,
                   R"({"data": {"id": "j1", "status": "preview", "orders_total": 2, "lines_total": 5,
                       "result": {"preview": {"orders": [{"number": "CB-1", "date": "2027-03-01", "lines": 3, "total": "120,00"}, "x"]}}}})");
        // The dialog's answer has to be in place before chooseFile() asks for it.
        plugins.openFileAnswers = {writeFile(QStringLiteral("cebeo.csv"), "Ordernummer;Datum\n1;2\n")};
        auto page = openImport();
        page->chooseFile();
        // This waits for the job only, not for the widgets built from it, so callers wait again
        // for the widgets they look up.
        EXPECT_TRUE(kit::waitUntil([&] { return page->job().has_value(); }));
        return page;
    }

    // Lives as long as the fixture, so the paths from writeFile() stay valid for the whole test.
    QTemporaryDir dir;
    FakePlugins plugins;
};

QString fieldError(QLineEdit* field)
{
    // The error text belongs to the decorating parent, not to the line edit. Without such a parent
    // the result is "?", which equals no expected text, so a changed widget tree fails the test
    // instead of passing as "no error".
    auto* decorated = qobject_cast<TiskrelDecoratedField*>(field->parentWidget());
    return decorated ? decorated->errorText() : QStringLiteral("?");
}

} // namespace

// ---- goods receipt

TEST_F(ReceiptImportTest, OnlyLinkedLinesWithSomethingLeftAreReceived)
{
    auto page = openReceipt();
    ASSERT_EQ(page->rowCount(), 2);
    EXPECT_EQ(page->countField(0)->text(), "5");
    // What is left with the decimal comma, in the field and under it.
    EXPECT_EQ(page->countField(1)->text(), "2,5");
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Reste 5 kg")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Reste 2,50 ")));
    EXPECT_EQ(page->warehouses()->size(), 2);
    // The empty notice exists even when rows are shown; its visibility is what changes.
    EXPECT_FALSE(kit::byKey(page.get(), "receipt-empty")->isVisible());

    // Neither line qualifies: the first has 4 left but no product, the second has a product but a
    // quantity that is not a number.
    auto empty = openReceipt(R"({"id": 13, "lines": [{"id": 1, "remaining_quantity": 4}, {"id": 2, "product_uuid": "p", "remaining_quantity": "x"}]})");
    EXPECT_EQ(empty->rowCount(), 0);
    EXPECT_TRUE(kit::byText(empty.get(), QStringLiteral("Aucune ligne liée à un produit ne reste à réceptionner.")));
    EXPECT_FALSE(kit::byKey<QPushButton>(empty.get(), "receipt-confirm")->isEnabled());
}

TEST_F(ReceiptImportTest, TheFieldRule)
{
    auto page = openReceipt();
    // 5 left: past it the range speaks; what does not read says why, and stays typed.
    const struct {
        const char* text;
        // An empty text means that the input is accepted.
        QString error;
    } cases[] = {
        {"5", {}},
        {"0", {}},
        {"1,5", {}},
        {" 2.5 ", {}},
        {"4,999", {}},
        {"5,01", PurchaseReceiptPage::kOutOfRange},
        {"1 000", PurchaseReceiptPage::kOutOfRange},
        {"-1", QStringLiteral("Quantité reçue : nombre positif attendu.")},
        {"", QStringLiteral("Quantité reçue : nombre attendu.")},
        {"abc", QStringLiteral("Quantité reçue : nombre attendu.")},
        {"inf", QStringLiteral("Quantité reçue : nombre attendu.")},
        {"1e0", QStringLiteral("Quantité reçue : nombre attendu.")},
        {"3 kg", QStringLiteral("Quantité reçue : nombre attendu.")},
        {"1,0005", QStringLiteral("Quantité reçue : au plus 3 décimales.")},
    };
    // Field 1 keeps its valid 2,5 throughout, so the result of validate() depends on field 0
    // alone.
    for (const auto& item : cases) {
        page->countField(0)->setText(QString::fromUtf8(item.text));
        EXPECT_EQ(page->validate(), item.error.isEmpty()) << item.text;
        EXPECT_EQ(fieldError(page->countField(0)), item.error) << item.text;
        EXPECT_EQ(page->countField(0)->text(), QString::fromUtf8(item.text));
    }
}

TEST_F(ReceiptImportTest, NothingToReceiveOrNoDepotSendsNothing)
{
    auto page = openReceipt();
    // The fields still hold 5 and 2,5 here; only the depot is absent, and the error is the same as
    // for zero quantities.
    page->confirm();
    EXPECT_TRUE(kit::waitUntil([&] { return page->error() == PurchaseReceiptPage::kNothingToReceive; }));
    page->chooseWarehouse(4);
    page->countField(0)->setText(QStringLiteral("0"));
    page->countField(1)->setText(QStringLiteral("0,0"));
    page->confirm();
    // The error is already set from the first confirm(), so waiting for it would return at once.
    // Settling gives an unwanted request time to reach the backend before the count.
    kit::settle();
    EXPECT_EQ(page->error(), PurchaseReceiptPage::kNothingToReceive);
    EXPECT_FALSE(page->isSent());
    EXPECT_TRUE(page->countField(0)->isEnabled());
    EXPECT_EQ(backend.requests("POST", "/g/purchases/12/receipts").size(), 0);
}

TEST_F(ReceiptImportTest, AFailedSendIsResentAsItWasThenThePendingReceiptIsRetried)
{
    // The first send fails; the second is recorded but leaves 2 lines pending, which leads to the
    // separate retry route below.
    backend.onSequence("POST", "/g/purchases/12/receipts",
                       {reply(500, R"({"message": "Stock indisponible."})"), reply(201, R"({"data": {"id": "r-7"}, "pending_lines": 2})")});
    backend.on("POST", "/g/purchases/12/receipts/r-7/retry", 200, R"({"data": {"id": "r-7"}, "pending_lines": 0})");
    auto page = openReceipt();
    auto* box = kit::byKey<QComboBox>(page.get(), "receipt-warehouse", true);
    ASSERT_TRUE(box);
    // No depot is preselected, so the user has to pick one.
    EXPECT_EQ(box->currentIndex(), -1);
    page->chooseWarehouse(3);
    EXPECT_EQ(box->currentText(), "Fournil Wavre");
    // 42 is above the 5 left and is replaced before confirming; only the last text, 1,5, may reach
    // the body.
    page->countField(0)->setText(QStringLiteral("42"));
    page->countField(0)->setText(QStringLiteral("1,5"));
    page->countField(1)->setText(QStringLiteral("0"));
    page->confirm();
    ASSERT_TRUE(kit::waitUntil([&] { return page->error() == QStringLiteral("Stock indisponible."); }));
    // After a failed send the client cannot tell whether the server recorded the receipt. The
    // inputs are therefore locked, so that the next attempt repeats the same content under the
    // same key.
    EXPECT_TRUE(page->isSent());
    EXPECT_FALSE(page->countField(0)->isEnabled());
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(kit::byKey<QPushButton>(page.get(), "receipt-confirm")->text(), "Réessayer la même réception");
    EXPECT_TRUE(kit::byKey(page.get(), "receipt-sent")->isVisible());

    page->confirm();
    ASSERT_TRUE(kit::waitUntil([&] { return page->receiptId().has_value(); }));
    const QList<RecordedRequest> sent = backend.requests("POST", "/g/purchases/12/receipts");
    ASSERT_EQ(sent.size(), 2);
    // Equal bytes prove that the idempotency key was reused; a new key would let the server record
    // the goods twice. The line set to 0 is left out of the body, the line id goes as text and 1,5
    // becomes the number 1.5.
    EXPECT_EQ(sent[0].body, sent[1].body);
    EXPECT_EQ(sent[0].body, QByteArray(R"({"warehouse_id":3,"idempotency_key":")") + page->idempotencyKey().toUtf8() +
                                R"(","lines":[{"supplier_purchase_line_id":"42","quantity":1.5}]})");
    EXPECT_EQ(QUuid(page->idempotencyKey()).version(), QUuid::Random);
    // The receipt id can be known before the page has finished with the answer, so the error is
    // read only once it is idle.
    EXPECT_TRUE(kit::waitUntil([&] { return !page->isBusy(); }));
    EXPECT_TRUE(page->error()->startsWith(QStringLiteral("La réception est enregistrée.")));
    EXPECT_TRUE(page->isVisible());

    // With a receipt id known, confirm() calls the retry route with an empty body. The count of
    // sent receipts stays at 2, and an answer with 0 pending lines closes the page.
    page->confirm();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/purchases/12/receipts/r-7/retry") == 1; }));
    EXPECT_TRUE(backend.requests("POST", "/g/purchases/12/receipts/r-7/retry").last().body.isEmpty());
    EXPECT_EQ(backend.requests("POST", "/g/purchases/12/receipts").size(), 2);
    EXPECT_TRUE(kit::waitUntil([&] { return !page->isVisible(); }));
}

TEST_F(ReceiptImportTest, AFailedDepotLoadOffersToLoadAgain)
{
    // Registered before the page opens, it takes the place of the answer from SetUp().
    backend.on("GET", "/p/warehouses", 503, R"({"message": "Entrepôts indisponibles"})");
    auto page = openReceipt();
    EXPECT_FALSE(page->warehouses());
    EXPECT_TRUE(page->error());
    auto* load = kit::byKey<QPushButton>(page.get(), "receipt-load-warehouses", true);
    ASSERT_TRUE(load);
    // The good answer has to be in place before the click, which sends the request again.
    backend.on("GET", "/p/warehouses", 200, R"({"data": [{"id": 4, "name": "Dépôt Namur"}]})");
    kit::click(load);
    ASSERT_TRUE(kit::waitUntil([&] { return page->warehouses().has_value(); }));
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "receipt-warehouse", true) != nullptr; }));
}

// ---- supplier file import

TEST_F(ReceiptImportTest, StatusTexts)
{
    // A failed job shares its title with a preview, since it can be confirmed again. An unknown
    // status also gets that title, with an empty subtitle.
    const struct {
        const char* status;
        const char* title;
        const char* subtitle;
    } cases[] = {{"preview", "Vérifier les commandes", "Aucun achat créé avant confirmation."},
                 {"pending", "Traitement des commandes", "Le traitement va démarrer."},
                 {"running", "Traitement des commandes", "Vous pouvez suivre l’avancement ci-dessous."},
                 {"completed", "Import terminé", "Les commandes ont été traitées."},
                 {"failed", "Vérifier les commandes", "Le traitement a rencontré une erreur."},
                 {"other", "Vérifier les commandes", ""}};
    for (const auto& item : cases) {
        const auto texts = PurchaseImportPage::statusTexts(QString::fromUtf8(item.status));
        EXPECT_EQ(texts.first, QString::fromUtf8(item.title));
        EXPECT_EQ(texts.second, QString::fromUtf8(item.subtitle));
    }
}

TEST_F(ReceiptImportTest, APreviewShowsItsOrdersAndACancelledChoiceKeepsIt)
{
    auto page = previewed();
    EXPECT_EQ(page->step(), 2);
    EXPECT_EQ(page->fileName(), "cebeo.csv");
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(page.get(), QStringLiteral("2027-03-01 · 3 ligne(s)")) != nullptr; }));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("2 commande(s) · 5 article(s)")));
    EXPECT_EQ(kit::byKey<QPushButton>(page.get(), "import-confirm")->text(), "Confirmer l’import");
    // nullopt stands for a dialog closed without a choice. The earlier job must survive it.
    plugins.openFileAnswers = {std::nullopt};
    page->chooseFile();
    kit::settle();
    EXPECT_EQ(json::text(*page->job(), "id"), "j1");

    // Without "result" there is no preview section.
    backend.on("POST", "/g/purchase-imports/preview", 200, R"({"data": {"id": "j2", "status": "preview"}})");
    plugins.openFileAnswers = {writeFile(QStringLiteral("light.json"), "{}")};
    page->chooseFile();
    // The job is tested first because it may be empty while the new file is being previewed, and
    // dereferencing it then would be undefined.
    ASSERT_TRUE(kit::waitUntil([&] { return page->job() && json::text(*page->job(), "id") == u"j2"; }));
    kit::settle();
    EXPECT_FALSE(kit::byKey(page.get(), "import-preview", true));
}

TEST_F(ReceiptImportTest, ARefusedOrUnreadableFileGivesNoJob)
{
    backend.on("POST", "/g/purchase-imports/preview", 422, R"({"message": "Fichier fournisseur non reconnu."})");
    // PNG bytes under a .csv name still go to the server; the message shown is the one from its
    // 422 answer.
    plugins.openFileAnswers = {writeFile(QStringLiteral("image.csv"), "\x89PNG\r\n")};
    auto page = openImport();
    page->chooseFile();
    ASSERT_TRUE(kit::waitUntil([&] { return page->error() == QStringLiteral("Fichier fournisseur non reconnu."); }));
    EXPECT_FALSE(page->job());
    EXPECT_EQ(page->step(), 1);

    // This path was never written, so reading fails locally and the request count stays at 1.
    plugins.openFileAnswers = {dir.filePath(QStringLiteral("absent.csv"))};
    page->chooseFile();
    ASSERT_TRUE(kit::waitUntil([&] { return page->error() == QStringLiteral("Le fichier absent.csv ne peut pas être lu."); }));
    EXPECT_EQ(backend.count("POST", "/g/purchase-imports/preview"), 1);
}

TEST_F(ReceiptImportTest, TheRunningJobIsPolledOnceAtATimeUntilThePageCloses)
{
    // A minute is far longer than the test, so an armed poll does not fire by itself and the
    // request counts below are exact.
    ScopedTunable slow{kPurchaseImportPoll, 60s};
    backend.on("POST", "/g/purchase-imports/j1/confirm", 200, R"({"data": {"id": "j1", "status": "pending", "orders_total": 0}})");
    backend.on("GET", "/g/purchase-imports/j1", 200, R"({"data": {"id": "j1", "status": "running", "orders_total": 0, "lines_total": 5}})");
    auto page = previewed();
    page->confirm();
    ASSERT_TRUE(kit::waitUntil([&] { return page->pollArmed(); }));
    // Confirming polls once straight away; the timer is armed only after that answer.
    EXPECT_EQ(backend.count("GET", "/g/purchase-imports/j1"), 1);
    EXPECT_FALSE(kit::byKey(page.get(), "import-confirm"));
    EXPECT_FALSE(kit::byKey<QPushButton>(page.get(), "import-choose-file")->isEnabled());
    QProgressBar* bar = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (bar = kit::byKey<QProgressBar>(page.get(), "import-progress", true)) != nullptr; }));
    // With a total of 0 there is no ratio to show, and a QProgressBar whose minimum and maximum
    // are both 0 shows a busy indicator.
    EXPECT_EQ(bar->maximum(), 0);

    // By hand while a poll is armed: one request, and again one armed poll.
    backend.on("GET", "/g/purchase-imports/j1", 200,
               R"({"data": {"id": "j1", "status": "running", "orders_total": 4, "orders_processed": 9, "lines_total": 5}})");
    QPushButton* refresh = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (refresh = kit::byKey<QPushButton>(page.get(), "import-refresh", true)) != nullptr; }));
    kit::click(refresh);
    ASSERT_TRUE(kit::waitUntil([&] { return json::text(*page->job(), "orders_total") == u"4"; }));
    kit::settle();
    EXPECT_EQ(backend.count("GET", "/g/purchase-imports/j1"), 2);
    EXPECT_TRUE(page->pollArmed());
    ASSERT_TRUE(kit::waitUntil([&] { return (bar = kit::byKey<QProgressBar>(page.get(), "import-progress", true)) != nullptr; }));
    // The answer says 9 processed of 4. QProgressBar ignores a value outside its range, so the
    // page has to cap it at 4 for the bar to be full.
    EXPECT_EQ(bar->value(), bar->maximum());

    // Quick polls go on by themselves, and stop with the page.
    kPurchaseImportPoll.set(20ms);
    // The timer already armed still has its 60 s delay, so one poll by hand is needed before the
    // 20 ms interval takes effect.
    page->poll();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/purchase-imports/j1") >= 5; }));
    // QPointer turns null when its object is deleted, so the timers can be checked after the page
    // is gone.
    QList<QPointer<QTimer>> timers;
    for (QTimer* timer : page->findChildren<QTimer*>())
        timers.append(timer);
    ASSERT_FALSE(timers.isEmpty());
    page.reset();
    const int polled = backend.count("GET", "/g/purchase-imports/j1");
    // The page's timers went with it: nothing is left to poll again.
    for (const QPointer<QTimer>& timer : timers)
        EXPECT_TRUE(timer.isNull());
    kit::settle(5);
    // A request sent just before the page was destroyed may still be counted, hence the one extra.
    EXPECT_LE(backend.count("GET", "/g/purchase-imports/j1"), polled + 1);
}

TEST_F(ReceiptImportTest, AnAnswerWithoutItsJobIsAFailure)
{
    // A preview answer without "data": no job, so nothing to confirm.
    for (const char* answer : {R"({})", R"({"data": null})", R"({"data": []})", R"({"message": "ok"})"}) {
        SCOPED_TRACE(answer);
        backend.on("POST", "/g/purchase-imports/preview", 200, answer);
        plugins.openFileAnswers = {writeFile(QStringLiteral("cebeo.csv"), "Ordernummer;Datum\n1;2\n")};
        auto page = openImport();
        page->chooseFile();
        ASSERT_TRUE(kit::waitUntil([&] { return page->error() == QStringLiteral("Réponse inattendue du serveur."); }));
        EXPECT_FALSE(page->job());
        EXPECT_FALSE(kit::byKey(page.get(), "import-confirm", true));
        // Without a job this must send nothing; the counts on the "null" routes at the end of the
        // test cover it.
        page->confirm();
    }
    // A confirmation answer without it: the previewed job stays, and no poll goes to "null".
    backend.on("POST", "/g/purchase-imports/j1/confirm", 200, R"({"status": "pending"})");
    auto page = previewed();
    page->confirm();
    ASSERT_TRUE(kit::waitUntil([&] { return page->error() == QStringLiteral("Réponse inattendue du serveur."); }));
    EXPECT_EQ(json::text(*page->job(), "id"), "j1");
    EXPECT_FALSE(page->pollArmed());
    EXPECT_EQ(backend.count("POST", "/g/purchase-imports/null/confirm"), 0);
    EXPECT_EQ(backend.count("GET", "/g/purchase-imports/null"), 0);
    EXPECT_EQ(backend.count("POST", "/g/purchase-imports/j1/confirm"), 1);
}

TEST_F(ReceiptImportTest, AFailedPollStopsTheAutomaticOnes)
{
    ScopedTunable quick{kPurchaseImportPoll, 20ms};
    backend.on("POST", "/g/purchase-imports/j1/confirm", 200, R"({"data": {"id": "j1", "status": "running"}})");
    backend.on("GET", "/g/purchase-imports/j1", 500, R"({"message": "Suivi indisponible."})");
    auto page = previewed();
    page->confirm();
    ASSERT_TRUE(kit::waitUntil([&] { return page->error() == QStringLiteral("Suivi indisponible."); }));
    // The failed answer does not replace the job: it keeps the "running" status from the
    // confirmation, but no further poll is armed.
    EXPECT_FALSE(page->pollArmed());
    EXPECT_EQ(json::text(*page->job(), "status"), "running");
    EXPECT_EQ(backend.count("GET", "/g/purchase-imports/j1"), 1);
}

TEST_F(ReceiptImportTest, AFailedJobIsConfirmedAgainAndACompletedOneCloses)
{
    backend.on("POST", "/g/purchase-imports/j1/confirm", 200, R"({"data": {"id": "j1", "status": "pending"}})");
    backend.on("GET", "/g/purchase-imports/j1", 200, R"({"data": {"id": "j1", "status": "failed", "error": "Ligne 3 : article inconnu"}})");
    auto page = previewed();
    page->confirm();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "import-job-error", true) != nullptr; }));
    QPushButton* retry = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (retry = kit::byKey<QPushButton>(page.get(), "import-confirm", true)) != nullptr; }));
    EXPECT_EQ(retry->text(), "Réessayer l’import");

    // Changed before the click, because confirming again polls the same job and must now find it
    // completed.
    backend.on("GET", "/g/purchase-imports/j1", 200, R"({"data": {"id": "j1", "status": "completed", "orders_total": 2}})");
    kit::click(retry);
    ASSERT_TRUE(kit::waitUntil([&] { return page->step() == 3; }));
    EXPECT_EQ(backend.count("POST", "/g/purchase-imports/j1/confirm"), 2);
    QPushButton* done = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (done = kit::byKey<QPushButton>(page.get(), "import-done", true)) != nullptr; }));
    EXPECT_EQ(done->text(), "Voir les achats");
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Les achats sont disponibles.")));
    kit::click(done);
    EXPECT_TRUE(kit::waitUntil([&] { return !page->isVisible(); }));
}

// The file goes as read, under its base name, as a Node server reads it.
TEST(PurchaseImportUpload, TheFileGoesAsReadUnderItsBaseName)
{
    TestSession session;
    FakePlugins plugins;
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(QStringLiteral("commande cebeo.csv"));
    const QString jsonPath = dir.filePath(QStringLiteral("light-elec.json"));
    // Python writes the files, so their bytes do not depend on Qt. The CSV gets CRLF line ends,
    // doubled quotes around "souple" and multi-byte letters, each of which a text conversion on
    // the way could alter.
    runTool(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import csv, json, sys\n"
                            "with open(sys.argv[1], 'w', newline='', encoding='utf-8') as f:\n"
                            "    w = csv.writer(f, delimiter=';')\n"
                            "    w.writerow(['Ordernummer', 'Datum', 'Artikel', 'Omschrijving', 'Aantal'])\n"
                            "    w.writerow(['CB-1', '2027-03-01', '123', 'Câble 3G2,5 \"souple\"', '2'])\n"
                            "with open(sys.argv[2], 'w', encoding='utf-8') as f:\n"
                            "    json.dump({'orders': [{'number': 'LE-9', 'lines': [{'sku': 'É-1', 'qty': 1.5}]}]}, f, ensure_ascii=False)\n"),
             csvPath, jsonPath});
    for (const QString& path : {csvPath, jsonPath}) {
        // A new server for each file keeps the request count at 1 and gives a new base URL, so the
        // configuration is loaded again in each round.
        RawCaptureServer server;
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(server.baseUrl()));
        server.answer({{200, R"({"data": {"id": "j1", "status": "preview"}})"}});
        plugins.openFileAnswers = {path};
        PurchaseImportPage page{WorkspaceService()};
        page.show();
        page.chooseFile();
        ASSERT_TRUE(kit::waitUntil([&] { return page.job().has_value(); }));
        ASSERT_EQ(server.requests().size(), 1);
        const RawCaptureServer::Request& sent = server.requests().first();
        EXPECT_TRUE(sent.requestLine.startsWith("POST /g/purchase-imports/preview "));
        const Json parts = busboyParts(sent.header("content-type"), sent.body);
        ASSERT_EQ(parts["files"].size(), 1u);
        const Json& file = parts["files"][0];
        EXPECT_EQ(file["field"], "file");
        // Only the base name may be sent, not the local folder; the CSV name also has a space to
        // carry through.
        EXPECT_EQ(json::qstr(file["filename"]), QFileInfo(path).fileName());
        QFile original(path);
        // Opened without text mode, so line ends are compared exactly as they are on disk.
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(QByteArray::fromHex(QByteArray::fromStdString(file["hex"].get<std::string>())), original.readAll());
        AppConfig::unload();
    }
}

TEST_F(ReceiptImportTest, Screenshots)
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-purchase-shots")
                                               : QString::fromLocal8Bit(artifacts) + QStringLiteral("/purchases");
    QDir().mkpath(folder);
    // The confirmation and the poll give the same progress, 1 of 4, so the picture does not depend
    // on which one was applied last.
    backend.on("POST", "/g/purchase-imports/j1/confirm", 200,
               R"({"data": {"id": "j1", "status": "running", "orders_total": 4, "orders_processed": 1, "lines_total": 9}})");
    backend.on("GET", "/g/purchase-imports/j1", 200,
               R"({"data": {"id": "j1", "status": "running", "orders_total": 4, "orders_processed": 1, "lines_total": 9}})");
    ScopedTunable slow{kPurchaseImportPoll, 60s};
    for (const bool dark : {false, true}) {
        // The theme is applied before the pages are created, and each theme writes its own set of
        // files.
        TiskrelTheme::apply(dark);
        auto receipt = openReceipt();
        receipt->chooseWarehouse(4);
        kit::settle(5);
        EXPECT_TRUE(receipt->grab().save(folder + QStringLiteral("/purchase-receipt-%1.png").arg(dark ? "dark" : "light")));
        auto import = previewed();
        kit::settle(5);
        EXPECT_TRUE(import->grab().save(folder + QStringLiteral("/purchase-import-%1.png").arg(dark ? "dark" : "light")));
        import->confirm();
        ASSERT_TRUE(kit::waitUntil([&] { return import->pollArmed(); }));
        kit::settle(5);
        EXPECT_TRUE(import->grab().save(folder + QStringLiteral("/purchase-import-running-%1.png").arg(dark ? "dark" : "light")));
    }
    // The theme outlives the test, so the light one is put back for whatever runs next in this
    // process.
    TiskrelTheme::apply(false);
}
