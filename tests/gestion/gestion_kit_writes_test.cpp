/*
 * Drives real gestion pages and store dialogs against a fake HTTP backend and checks how their
 * write requests go out. The fixture registers canned reads, its helpers open a screen and wait
 * until it is usable, and the tests then press controls by key and count the recorded requests.
 * Pages are owned by one pointer and the parent of a store dialog by another; both are reset
 * between table rows, because lookups start from whichever is set. One table follows writes that
 * are answered, another withholds the answers under a shortened time limit, and two single cases
 * cover opening the users dialog and paying an expense.
 */
#include "gestion_test_support.h"

#include "core/config/app_config.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/widgets/busy_action.h"
#include "gestion/chantier_detail_page.h"
#include "gestion/expenses/expense_detail_page.h"
#include "gestion/expenses/expense_editor_page.h"
#include "gestion/production/production_plan_page.h"
#include "gestion/purchases/purchase_detail_page.h"
#include "gestion/purchases/purchase_editor_page.h"
#include "gestion/purchases/purchase_import_page.h"
#include "gestion/purchases/purchase_receipt_page.h"
#include "gestion/recurring_orders_page.h"
#include "gestion/services/workspace_service.h"
#include "gestion/stores/store_closures_dialog.h"
#include "gestion/stores/store_products_page.h"
#include "gestion/stores/store_users_dialog.h"
#include "support/fake_plugins.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

// Every write these screens send starts from the user's act through the
// kit (a press, a dialog's save) and so goes out as the kit's; a write whose
// answer never came is told as unknown, and the screen reads again, or
// offers nothing again, before its control is live.

// Named, not anonymous: the test files are built together in batches.
namespace gestion_kit_writes {

using namespace gestion_test;
using namespace std::chrono_literals;

// The store handed to both dialog openers; its id 7 is what puts their requests under
// /g/stores/7/.
const char* kStore = R"({"id":7,"name":"Grand-Place"})";
// Id 1 shows up twice more: in the key store-closure-remove-1 and in the DELETE path ending in
// /closures/1. The three have to change together.
const QByteArray kClosures = R"({"data":[{"id":1,"starts_on":"2027-04-10","ends_on":"2027-04-10","reason":"Inventaire"}]})";
// u1 is attached already and can be taken off; u2 is the sole candidate. The attach and detach
// writes are answered with this same body too, so their answers leave both lists as they were.
const QByteArray kUsers = R"({"data":{"users":[{"keycloak_id":"u1","name":"Alice"}],"candidates":[{"keycloak_id":"u2","name":"Bruno"}]}})";
// can_manage has to stay true, since openPlan waits for canManage(); row 12 is the one behind
// plan-remove-12.
const QByteArray kPlan = R"({"data":{"can_manage":true,"groups":[{"name":"Pains","rows":[{"id":12,"name":"Baguette","week":8,"days":{"1":3}}]}]}})";
const QByteArray kProducts = R"({"data":[{"uuid":"p2","name":"Croissant","available":true,"min_quantity":1.25,"product_min_quantity":null}],
  "meta":{"current_page":1,"last_page":1}})";
const QByteArray kOrders = R"({"data":[{"id":1,"status":"active","label":"Boulangerie","frequency":"weeks","weekday":3,
  "next_run_at":"2027-03-10","lines":[]}],"meta":{"can_manage":true}})";
// Serves twice: parsed, it is the record the detail page opens on, and spliced into a list it is
// the answer to GET /g/expenses. A search made after a lost payment therefore finds id 5 again,
// still pending and with can_lock true.
const char* kExpense = R"({"id":5,"label":"Loyer","can_lock":true,"payment_status":"pending","expense_date":"2027-03-01","amount_minor":50050})";
const char* kReceiptOrder = R"({"id":12,"lines":[{"id":42,"description":"Farine","product_uuid":"p-1","remaining_quantity":5,"unit":"kg"}]})";

// Fixture of the tests below. Helpers that open a page leave it in screen, those that open a store
// dialog leave its parent in host, and the helpers that take a key work on whichever of the two
// root() returns.
class GestionKitWritesTest : public BackendTest {
protected:
    void SetUp() override
    {
        // One fake server plays both APIs, told apart by the path prefixes /g and /p. This has to
        // be loaded before a screen is built and sends its first read.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\nPRODUCTS_API_BASE_URL=%1/p\n").arg(backend.baseUrl()));
        // Pins today to 9 March 2027, so the dates in the canned data keep their place: the
        // recurring order's next run on the 10th, the closing day picked on the 20th and the one
        // of 10 April all lie ahead.
        Clock::setForTesting(QDateTime(QDate(2027, 3, 9), QTime(10, 0)));
        backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":3,"name":"Fournil Wavre"}]})");
        backend.on("GET", "/g/purchases/12", 200, R"({"data":{"id":12,"can_manage":true,"status":"ordered"}})");
        backend.on("GET", "/g/chantiers/5", 200, R"({"data":{"id":5,"title":"Cuisine","status":"en_cours"}})");
        backend.on("GET", "/g/recurring-orders", 200, kOrders);
        backend.on("GET", "/g/production/plan", 200, kPlan);
        backend.on("GET", "/g/production/plan/products", 200, R"({"data":[{"uuid":"x1","name":"Pain gris"}]})");
        backend.on("GET", "/g/stores/7/closures", 200, kClosures);
        backend.on("GET", "/g/stores/7/users", 200, kUsers);
        backend.on("GET", "/g/stores/s-1/products", 200, kProducts);
        backend.on("GET", "/g/expenses", 200, QByteArray("{\"data\":[") + kExpense + "]}");
    }
    void TearDown() override
    {
        // The widgets go first and pending events are settled while the fake backend and the
        // pinned clock still stand; only then are the clock and the base fixture put back. In the
        // reverse order a closing screen could still run against them.
        screen.reset();
        host.reset();
        kit::settle(5);
        Clock::setForTesting(std::nullopt);
        BackendTest::TearDown();
    }

    // A screen of its own, shown.
    template <typename T>
    T* show(std::unique_ptr<T> widget)
    {
        // The raw pointer is taken before ownership moves into screen. It stays valid until screen
        // is reset or another page is shown, since the assignment destroys the page held before.
        T* shown = widget.get();
        shown->resize(1000, 850);
        shown->show();
        screen = std::move(widget);
        return shown;
    }
    // A store dialog, opened as its screen opens it, once its list is read.
    template <typename D>
    D* openDialog(QCoro::Task<void> (*opener)(QWidget*, GestionService, Json))
    {
        // The dialog becomes a descendant of this host, which is how it is found below, so the
        // host must live as long as the dialog is in use. The opener is launched rather than
        // awaited, letting the test go on while the dialog is open.
        host = std::make_unique<QWidget>();
        host->resize(900, 800);
        host->show();
        launch(host.get(), opener(host.get(), GestionService(), json::parse(kStore)));
        D* dialog = nullptr;
        // Each poll searches again and stores what it finds, so the result is null if no dialog
        // turned up. EXPECT is used because ASSERT can't return from a function that has a result;
        // callers that touch the dialog check for null.
        EXPECT_TRUE(kit::waitUntil([&] { return (dialog = host->findChild<D*>()) && dialog->isVisible() && !dialog->isBusy(); }));
        kit::settle();
        return dialog;
    }
    // host wins when both are set, so one left over from an earlier dialog would hide the page
    // shown after it.
    QWidget* root() const { return host ? host.get() : screen.get(); }
    // The visible control of key in the screen's window, once it shows.
    QWidget* control(const QString& key)
    {
        // The search starts at the window rather than at the page, so that menus and confirmations
        // opened in that window are found as well. A timeout is recorded as a failure naming the
        // key, and null is returned.
        QWidget* found = nullptr;
        EXPECT_TRUE(kit::waitUntil([&] { return (found = kit::byKey(root()->window(), key, true)) != nullptr; })) << key.toStdString();
        return found;
    }
    void press(const QString& key)
    {
        // A missing control has already been reported by control(), so the press is just skipped
        // instead of clicking on null.
        if (QWidget* shown = control(key))
            kit::click(shown);
    }
    void choose(const QString& menu, const QString& choice)
    {
        // The second press waits for the opened menu by itself: for "delivered" it looks for the
        // key choice-delivered until it shows.
        press(menu);
        press(QStringLiteral("choice-") + choice);
    }
    bool live(const QString& key)
    {
        // Looks once, without waiting or recording a failure, so it can be polled or expected to
        // be false. A hidden or absent control counts as not live.
        QWidget* shown = kit::byKey(root()->window(), key, true);
        return shown && shown->isEnabled();
    }
    QString snack()
    {
        // Without a bar the text is empty, so a caller waiting for a message simply keeps polling
        // until the bar exists.
        auto* bar = kit::byKey<TiskrelSnackBar>(root()->window(), QStringLiteral("tiskrel-snack-bar"));
        return bar ? bar->text() : QString();
    }

    ExpenseEditorPage* openExpenseEditor()
    {
        auto* page = show(std::make_unique<ExpenseEditorPage>(GestionService(), QList<Json>{Json{{"id", 4}, {"name", "Énergie"}}}));
        kit::byKey<QLineEdit>(page, "expense-field-label")->setText(QStringLiteral("Électricité"));
        // setText replaces the content and doesn't add to it, so the three-decimal amount gives
        // way to 12,35 before the page is handed back.
        kit::byKey<QLineEdit>(page, "expense-field-amount")->setText(QStringLiteral("12,345"));
        kit::byKey<QLineEdit>(page, "expense-field-amount")->setText(QStringLiteral("12,35"));
        return page;
    }
    PurchaseEditorPage* openPurchaseEditor()
    {
        // The page is built without an existing purchase. Its first line, index 0, is there from
        // the start and can be filled without adding one.
        auto* page = show(std::make_unique<PurchaseEditorPage>(std::nullopt, WorkspaceService()));
        page->headerField("supplier_code")->setText(QStringLiteral("MDL"));
        page->headerField("supplier_name")->setText(QStringLiteral("Moulin"));
        page->lineField(0, "description")->setText(QStringLiteral("Farine"));
        page->lineField(0, "unit_price")->setText(QStringLiteral("12,35"));
        return page;
    }
    void openExpenseDetail()
    {
        // The page is built from a record already at hand, and the last test relies on this
        // sending no GET to /g/expenses. Waiting for the pay control stands in for a loading
        // state.
        show(std::make_unique<ExpenseDetailPage>(json::parse(kExpense), GestionService()));
        control(QStringLiteral("expense-pay"));
    }
    void openPurchaseDetail()
    {
        auto* page = show(std::make_unique<PurchaseDetailPage>(QStringLiteral("12"), GestionService()));
        // A failed ASSERT leaves this helper alone, not the test that called it; the caller then
        // carries on and its own waits fail in turn. The same holds for the other openers below.
        ASSERT_TRUE(kit::waitUntil([&] { return page->state() == PurchaseDetailPage::State::shown; }));
    }
    void openChantier()
    {
        auto* page = show(std::make_unique<ChantierDetailPage>(QStringLiteral("5"), GestionService()));
        ASSERT_TRUE(kit::waitUntil([&] { return page->chantier().has_value() && !page->isLoading(); }));
    }
    void openRecurringOrders()
    {
        auto* page = show(std::make_unique<RecurringOrdersPage>());
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    }
    void openPlan()
    {
        auto* page = show(std::make_unique<ProductionPlanPage>(GestionService()));
        // Both conditions matter: the plan must have been read, and read as manageable, before the
        // add and remove controls are looked for.
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && page->canManage(); }));
        kit::settle();
    }
    void addToPlan()
    {
        // Follows the user's path: open the search, type, then pick the result. The key
        // plan-result-x1 comes from the single product canned for /g/production/plan/products, and
        // press waits until that answer is on screen.
        press(QStringLiteral("plan-add"));
        kit::typeText(kit::byKey<QLineEdit>(root()->window(), QStringLiteral("plan-search"), true), QStringLiteral("pain"));
        press(QStringLiteral("plan-result-x1"));
    }
    void openClosuresWithAStart()
    {
        // The start day is set on the dialog directly, without going through a date picker. 20
        // March 2027 lies after the pinned today and differs from the closing day already listed.
        if (auto* dialog = openDialog<StoreClosuresDialog>(&openStoreClosuresDialog))
            dialog->_chooseStart(QDate(2027, 3, 20));
    }
    void openUsersWithACandidate()
    {
        auto* dialog = openDialog<StoreUsersDialog>(&openStoreUsersDialog);
        if (!dialog)
            return;
        auto* candidates = kit::byKey<QComboBox>(dialog, QStringLiteral("store-users-candidate"), true);
        // QComboBox emits activated only for a user's own choice, not when the index is set from
        // code. The signal is therefore emitted by hand, or a handler connected to it would not
        // learn of the candidate.
        candidates->setCurrentIndex(0);
        emit candidates->activated(0);
    }
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        // WriteOnly truncates, so the two import rows can write the same name one after the other.
        // The file is flushed and closed when the local QFile goes out of scope, before the page
        // reads the returned path.
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Its openFileAnswers list stands in for the system's file picker: the import rows put the
    // path there before pressing the choose button.
    FakePlugins plugins;
    // Holds the files written for the import rows and removes them when the fixture is destroyed.
    QTemporaryDir dir;
    // The page under test, or null while a store dialog is tested.
    std::unique_ptr<QWidget> screen;
    // The parent widget of a store dialog, or null while a page is tested.
    std::unique_ptr<QWidget> host;
};

// Each screen's write, made as its user makes it through the real
// controls, goes out inside the kit and once.
TEST_F(GestionKitWritesTest, EveryWriteOfTheseScreensGoesOutFromTheKitOnce)
{
    // Registered once for the whole table. clearRequests() in the loop empties the record of
    // requests and leaves these answers standing.
    backend.on("POST", "/g/expenses", 201, R"({"data":{"id":99}})");
    backend.on("POST", "/g/expenses/5/pay", 200, R"({"data":{"id":5,"label":"Loyer","payment_status":"paid"}})");
    backend.on("POST", "/g/expenses/5/lock", 200, R"({"data":{"id":5,"label":"Loyer","locked":true}})");
    backend.on("POST", "/g/purchases", 201, R"({"data":{"id":40}})");
    backend.on("POST", "/g/purchases/12/status", 200, R"({"data":{}})");
    backend.on("POST", "/g/purchases/12/receipts", 201, R"({"data":{"id":"r-7"},"pending_lines":0})");
    backend.on("POST", "/g/purchase-imports/preview", 200, R"({"data":{"id":"j1","status":"preview","orders_total":1,"lines_total":2}})");
    backend.on("POST", "/g/purchase-imports/j1/confirm", 200, R"({"data":{"id":"j1","status":"completed"}})");
    backend.on("GET", "/g/purchase-imports/j1", 200, R"({"data":{"id":"j1","status":"completed"}})");
    backend.on("POST", "/g/recurring-orders/1/status", 200, "{}");
    backend.on("POST", "/g/production/plan", 201, "{}");
    backend.on("DELETE", "/g/production/plan/12", 200, "{}");
    backend.on("PUT", "/g/chantiers/5", 200, R"({"data":{}})");
    backend.on("POST", "/g/stores/7/closures", 201, R"({"data":[]})");
    backend.on("DELETE", "/g/stores/7/closures/1", 200, R"({"data":[]})");
    backend.on("POST", "/g/stores/7/users", 200, kUsers);
    backend.on("DELETE", "/g/stores/7/users/u1", 200, kUsers);
    backend.on("PUT", "/g/stores/s-1/products/p2", 200, R"({"data":{}})");

    // A row names the one request expected and holds the steps that lead to it. Those steps may
    // send other requests, reads or an earlier write, since only this method and path are counted.
    const struct {
        const char* name;
        const char* method;
        const char* path;
        std::function<void()> act;
    } rows[] = {
        {"a new expense", "POST", "/g/expenses", [&] { openExpenseEditor(); press(QStringLiteral("expense-save")); }},
        {"an expense paid", "POST", "/g/expenses/5/pay",
         [&] { openExpenseDetail(); press(QStringLiteral("expense-pay")); press(QStringLiteral("confirm-accept")); }},
        {"an expense locked", "POST", "/g/expenses/5/lock",
         [&] { openExpenseDetail(); press(QStringLiteral("expense-lock")); press(QStringLiteral("confirm-accept")); }},
        {"a new purchase", "POST", "/g/purchases", [&] { openPurchaseEditor(); press(QStringLiteral("purchase-save")); }},
        {"a purchase's status", "POST", "/g/purchases/12/status",
         [&] { openPurchaseDetail(); choose(QStringLiteral("purchase-status-menu"), QStringLiteral("delivered")); }},
        {"a goods receipt", "POST", "/g/purchases/12/receipts",
         [&] {
             auto* page = show(std::make_unique<PurchaseReceiptPage>(json::parse(kReceiptOrder), WorkspaceService()));
             // The warehouses come from the other API, under /p. The choice of id 3 has to wait
             // for them, as that is the id of the one warehouse in the answer.
             ASSERT_TRUE(kit::waitUntil([&] { return page->warehouses().has_value(); }));
             page->chooseWarehouse(3);
             page->countField(0)->setText(QStringLiteral("1,5"));
             press(QStringLiteral("receipt-confirm"));
         }},
        {"an import's preview", "POST", "/g/purchase-imports/preview",
         [&] {
             // The answer of the file picker has to be in place before the button is pressed. What
             // the file says doesn't shape the result here, because the preview's answer is
             // canned.
             plugins.openFileAnswers = {writeFile(QStringLiteral("cebeo.csv"), "Ordernummer;Datum\n1;2\n")};
             show(std::make_unique<PurchaseImportPage>(WorkspaceService()));
             press(QStringLiteral("import-choose-file"));
         }},
        {"an import's confirm", "POST", "/g/purchase-imports/j1/confirm",
         [&] {
             plugins.openFileAnswers = {writeFile(QStringLiteral("cebeo.csv"), "Ordernummer;Datum\n1;2\n")};
             show(std::make_unique<PurchaseImportPage>(WorkspaceService()));
             press(QStringLiteral("import-choose-file"));
             // The confirm control is waited for after the preview's answer, whose id j1 forms the
             // path this row counts. The preview is thus posted here too, though not counted.
             press(QStringLiteral("import-confirm"));
         }},
        {"a recurring order paused", "POST", "/g/recurring-orders/1/status",
         [&] { openRecurringOrders(); choose(QStringLiteral("recurring-order-menu"), QStringLiteral("paused")); }},
        {"a product added to the plan", "POST", "/g/production/plan", [&] { openPlan(); addToPlan(); }},
        {"a product taken off the plan", "DELETE", "/g/production/plan/12",
         [&] { openPlan(); press(QStringLiteral("plan-remove-12")); press(QStringLiteral("confirm-accept")); }},
        {"a site's status", "PUT", "/g/chantiers/5", [&] { openChantier(); choose(QStringLiteral("chantier-status"), QStringLiteral("termine")); }},
        {"a closing day added", "POST", "/g/stores/7/closures", [&] { openClosuresWithAStart(); press(QStringLiteral("store-closure-add")); }},
        {"a closing day removed", "DELETE", "/g/stores/7/closures/1",
         [&] { openDialog<StoreClosuresDialog>(&openStoreClosuresDialog); press(QStringLiteral("store-closure-remove-1")); }},
        {"a user attached to the store", "POST", "/g/stores/7/users", [&] { openUsersWithACandidate(); press(QStringLiteral("store-users-attach")); }},
        {"a user taken off the store", "DELETE", "/g/stores/7/users/u1",
         [&] { openDialog<StoreUsersDialog>(&openStoreUsersDialog); press(QStringLiteral("store-user-remove-u1")); }},
        {"a product offered in the store", "PUT", "/g/stores/s-1/products/p2",
         [&] {
             auto* page = show(std::make_unique<StoreProductsPage>(false, true, GestionService(), json::parse(R"({"id":"s-1","name":"Grand-Place"})")));
             ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
             kit::settle();
             press(QStringLiteral("store-product-available-p2"));
         }},
    };
    // Rows run one after the other on the same fixture, so each has to start with an empty record
    // and leave no widget behind.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        backend.clearRequests();
        {
            // The inner block keeps the watch alive from the first step until things have settled,
            // and ends it before the widgets are destroyed. Requests it lists as outside are
            // writes that did not start from the kit.
            const kit_writes::Watch watch;
            row.act();
            // Waits for at least one request, not exactly one: a double send then fails at the
            // exact count below instead of showing up as a timeout here. No write may still be
            // running, so its answer has been dealt with.
            ASSERT_TRUE(kit::waitUntil([&] { return backend.count(row.method, row.path) >= 1 && !isAnyWriteRunning(); }));
            kit::settle();
            EXPECT_TRUE(watch.outside().isEmpty()) << watch.outside().join(QStringLiteral(", ")).toStdString();
        }
        EXPECT_EQ(backend.count(row.method, row.path), 1);
        // Needed for root(): the last row shows a page right after a dialog row, and a host still
        // set would send its lookups to the wrong window.
        screen.reset();
        host.reset();
        kit::settle(5);
    }
}

// Opening the store's users reads them and writes nothing: attaching is
// the press on "Rattacher" alone.
TEST_F(GestionKitWritesTest, OpeningTheStoreUsersWritesNothing)
{
    const kit_writes::Watch watch;
    openDialog<StoreUsersDialog>(&openStoreUsersDialog);
    kit::settle(5);
    // The single read shows that the dialog did load its list, so the zero writes below are not
    // the result of a dialog that failed to open.
    EXPECT_EQ(backend.count("GET", "/g/stores/7/users"), 1);
    EXPECT_EQ(backend.count("POST", "/g/stores/7/users"), 0);
    EXPECT_TRUE(watch.outside().isEmpty()) << watch.outside().join(QStringLiteral(", ")).toStdString();
}

// A write whose answer never came: told as unknown, a press meanwhile sends
// nothing, and before the control is live again the screen has read again
// what the write may have changed; a new record with no key to look up is
// not offered again at all.
TEST_F(GestionKitWritesTest, AWriteWithoutAnswerIsReadAgainOrNotOfferedAgainAndNeverSentTwice)
{
    // Cuts the wait for an answer to one second, so each row reaches the unknown outcome quickly.
    // The second press of a row has to fall within that second, while the first write is still
    // running.
    ScopedTunable quick{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers never;
    const FakeResponse late = FakeResponse::json(200, "{}");
    // These answers are held and not released in this test, so the requests arrive and are counted
    // but get no response. The reads keep the canned answers from SetUp.
    for (const auto& [method, path] : {std::pair{"POST", "/g/expenses"}, std::pair{"POST", "/g/expenses/5/pay"}, std::pair{"POST", "/g/purchases"},
                                       std::pair{"POST", "/g/purchases/12/status"}, std::pair{"POST", "/g/recurring-orders/1/status"},
                                       std::pair{"POST", "/g/production/plan"}, std::pair{"PUT", "/g/chantiers/5"},
                                       std::pair{"POST", "/g/stores/7/closures"}, std::pair{"POST", "/g/stores/7/users"}})
        backend.on(QString::fromLatin1(method), QString::fromLatin1(path), never.hold(late));

    // The control watched need not be the one pressed. After a payment it is expense-lock, and
    // after a closing day it is store-closure-remove-1; both are backed by the canned answers that
    // are read again.
    const struct {
        const char* name;
        const char* method;
        const char* path;
        std::function<void()> act;   // the press, through the real controls
        std::function<void()> again; // a second press while the first runs
        const char* control;         // the control offered again, or not
        // What is read again before the control is live (GET path, or
        // nullptr: nothing can be read, and the control stays spent).
        const char* reads;
    } rows[] = {
        {"a new expense", "POST", "/g/expenses", [&] { openExpenseEditor(); press(QStringLiteral("expense-save")); },
         [&] { static_cast<ExpenseEditorPage*>(screen.get())->save(); }, "expense-save", nullptr},
        {"an expense paid", "POST", "/g/expenses/5/pay",
         [&] { openExpenseDetail(); press(QStringLiteral("expense-pay")); press(QStringLiteral("confirm-accept")); },
         [&] { kit::click(kit::byKey(screen.get(), QStringLiteral("expense-pay"), true)); }, "expense-lock", "/g/expenses"},
        {"a new purchase", "POST", "/g/purchases", [&] { openPurchaseEditor(); press(QStringLiteral("purchase-save")); },
         [&] { static_cast<PurchaseEditorPage*>(screen.get())->save(); }, "purchase-save", nullptr},
        {"a purchase's status", "POST", "/g/purchases/12/status",
         [&] { openPurchaseDetail(); choose(QStringLiteral("purchase-status-menu"), QStringLiteral("delivered")); },
         [&] { static_cast<PurchaseDetailPage*>(screen.get())->changeStatus(QStringLiteral("delivered")); }, "purchase-status-menu",
         "/g/purchases/12"},
        {"a recurring order paused", "POST", "/g/recurring-orders/1/status",
         [&] { openRecurringOrders(); choose(QStringLiteral("recurring-order-menu"), QStringLiteral("paused")); },
         [&] { kit::click(kit::byKey(screen.get(), QStringLiteral("recurring-order-menu"), true)); }, "recurring-order-menu",
         "/g/recurring-orders"},
        {"a product added to the plan", "POST", "/g/production/plan", [&] { openPlan(); addToPlan(); },
         [&] { kit::click(kit::byKey(screen.get(), QStringLiteral("plan-add"), true)); }, "plan-add", "/g/production/plan"},
        {"a site's status", "PUT", "/g/chantiers/5", [&] { openChantier(); choose(QStringLiteral("chantier-status"), QStringLiteral("termine")); },
         [&] { kit::click(kit::byKey(screen.get(), QStringLiteral("chantier-status"), true)); }, "chantier-status", "/g/chantiers/5"},
        {"a closing day added", "POST", "/g/stores/7/closures", [&] { openClosuresWithAStart(); press(QStringLiteral("store-closure-add")); },
         [&] { kit::click(kit::byKey(host.get(), QStringLiteral("store-closure-add"), true)); }, "store-closure-remove-1",
         "/g/stores/7/closures"},
        {"a user attached to the store", "POST", "/g/stores/7/users", [&] { openUsersWithACandidate(); press(QStringLiteral("store-users-attach")); },
         [&] { kit::click(kit::byKey(host.get(), QStringLiteral("store-users-attach"), true)); }, "store-user-remove-u1",
         "/g/stores/7/users"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        backend.clearRequests();
        const kit_writes::Watch watch;
        row.act();
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count(row.method, row.path) == 1; }));
        // Taken once the write has arrived, because opening the screen may already have read the
        // same path. The purchase page, for one, has read /g/purchases/12 by then, and that read
        // must not pass for the later one.
        const int readsBefore = row.reads ? backend.count("GET", row.reads) : 0;
        row.again();
        // The message has to appear first and the write has to end next; only after both is the
        // state of the control worth looking at.
        ASSERT_TRUE(kit::waitUntil([&] { return snack() == outcomeUnknownMessage(); }));
        ASSERT_TRUE(kit::waitUntil([&] { return !isAnyWriteRunning(); }));
        kit::settle();
        if (row.reads) {
            // The order is the point: the count is taken once the control is live, so a control
            // enabled without a new read fails the next check.
            ASSERT_TRUE(kit::waitUntil([&] { return live(QString::fromLatin1(row.control)); }));
            EXPECT_GT(backend.count("GET", row.reads), readsBefore) << "read again before the control is live";
        } else {
            // The two editors have nothing to read again. Their save control has to stay dead, and
            // calling save() once more on the same page must still leave the count at one.
            EXPECT_FALSE(live(QString::fromLatin1(row.control))) << "a new record whose answer never came is not offered again";
            row.again();
            kit::settle(5);
        }
        EXPECT_EQ(backend.count(row.method, row.path), 1);
        EXPECT_TRUE(watch.outside().isEmpty()) << watch.outside().join(QStringLiteral(", ")).toStdString();
        screen.reset();
        host.reset();
        kit::settle(5);
    }
}

// The expense's payment whose answer never came: the list, searched by its
// label on its day, gives the expense as recorded, paid, and the page
// shows it so, with "Marquer payé" gone.
TEST_F(GestionKitWritesTest, AnExpensePaidWithoutAnswerShowsWhatTheListRecorded)
{
    ScopedTunable quick{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers never;
    backend.on("POST", "/g/expenses/5/pay", never.hold(FakeResponse::json(200, "{}")));
    // Replaces the list from SetUp. Expense 4 also matches a search for "Loyer" on the same day
    // and comes first, so a page that took the first row would show a pending expense; it has to
    // pick the one with id 5.
    backend.on("GET", "/g/expenses", 200,
               R"({"data":[{"id":4,"label":"Loyer garage","payment_status":"pending","expense_date":"2027-03-01"},)"
               R"({"id":5,"label":"Loyer","payment_status":"paid","payment_date":"2027-03-09","expense_date":"2027-03-01","amount_minor":50050}]})");
    openExpenseDetail();
    auto* page = static_cast<ExpenseDetailPage*>(screen.get());
    press(QStringLiteral("expense-pay"));
    press(QStringLiteral("confirm-accept"));
    // Exactly one read is expected, which holds because opening the page sends none.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/expenses") == 1 && !page->isBusy(); }));
    // Both bounds are the expense's own date, 1 March, and not the pinned today of 9 March, which
    // is the day of the payment.
    EXPECT_EQ(backend.requests("GET", "/g/expenses").last().query, "q=Loyer&from=2027-03-01&to=2027-03-01&page=1&per_page=30");
    // The status comes from the list, as the payment itself was never answered. hasChanged() is
    // true all the same, so the lost answer does not hide the change.
    EXPECT_EQ(json::text(page->expense(), "payment_status"), "paid");
    EXPECT_TRUE(page->hasChanged());
    kit::settle();
    EXPECT_EQ(kit::byKey(page, "expense-pay", true), nullptr);
    EXPECT_EQ(backend.count("POST", "/g/expenses/5/pay"), 1);
}

} // namespace gestion_kit_writes
