/*
 * Drives the stores page and its two dialogs, one to create a store and one to edit it, and checks
 * what reaches the fake backend. SetUp registers the answers the page tests share; each of them
 * adds its own list of stores before it calls open, and openCreate then brings up the create
 * dialog. The edit tests need no page: they launch the dialog from a coroutine on a bare widget
 * and read its result from a shared optional. Most request bodies are compared as bytes, so the
 * order of the fields counts as much as their values.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/page_registry.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"
#include "gestion/stores/store_create_dialog.h"
#include "gestion/stores/store_dialog.h"
#include "gestion/stores/stores_page.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The first reseller's id is a text and the others are numbers, yet the tests choose all of them
// by number, so both forms must be understood. Warehouse 3 is the one expected in the saved
// bodies.
const char* kStoreOptions = R"({"data":{"warehouses":[{"id":3,"name":"Dépôt central"}],"journals":[],"timezone":"Europe/Brussels",
  "resellers":[{"id":"12","name":"Épicerie A","email":"a@epicerie.be"},{"id":13,"name":"Épicerie B","email":"b@epicerie.be"},
               {"id":14,"name":"Épicerie C","email":"c@epicerie.be"}],"recurring_clients":[]}})";

class StoresTest : public ::testing::Test {
    // Chips speak the documents' words, as in the program.

protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        // Shared answers. A test may register the same path again before it opens the page, as the
        // one with resellers turned off does for the options.
        backend.on("GET", "/g/company/features", 200, R"({"data":{"resellers":true}})");
        backend.on("GET", "/g/stores/options", 200, kStoreOptions);
        backend.on("POST", "/g/stores", 201, R"({"data":{"id":9}})");
    }
    void TearDown() override
    {
        // The page goes first, while the configuration that holds the backend's address is still
        // loaded.
        page.reset();
        kit::settle(5);
        AppConfig::unload();
    }
    void open(bool createAtOpen = false)
    {
        page = std::make_unique<StoresPage>(false, createAtOpen);
        page->resize(900, 700);
        page->show();
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
        kit::settle();
    }
    // Returns null when the dialog does not appear or does not finish loading in time, so callers
    // assert on the result before using it.
    StoreCreateDialog* openCreate()
    {
        kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("stores-new"), true));
        StoreCreateDialog* dialog = nullptr;
        // The dialog is looked up again at each poll, and the null check comes first, so isLoading
        // is only asked of a dialog that exists.
        if (!kit::waitUntil([&] { return (dialog = page->findChild<StoreCreateDialog*>()) && !dialog->isLoading(); }))
            return nullptr;
        kit::settle();
        return dialog;
    }

    FakeBackend backend;
    TestSession session;
    std::unique_ptr<StoresPage> page;
};

} // namespace

TEST(StoresTexts, SubtitlesAndCutoffs)
{
    // Full hours drop their minutes and the hour keeps its leading zero: "07:45:00" gives "07 h
    // 45". Seconds are optional, but "18:0" is not a time and gives no part. A nullptr here stands
    // for no value, which is not the same as an empty text.
    const struct {
        const char* value;
        const char* shown;
    } cutoffs[] = {{R"("18:00:00")", "Clôture 18 h"}, {R"("07:45:00")", "Clôture 07 h 45"}, {R"("18:00")", "Clôture 18 h"},
                   {R"("18:0")", nullptr}, {"null", nullptr}};
    for (const auto& c : cutoffs) {
        const std::optional<QString> part = StoresPage::_cutoffPart(json::parse(c.value));
        EXPECT_EQ(part, c.shown ? std::optional<QString>(QString::fromUtf8(c.shown)) : std::nullopt) << c.value;
    }
    const Json reseller = json::parse(R"({"code":"R1","kind":"reseller","address":"   ","order_cutoff_time":"18:30:00"})");
    // The flag adds the kind, "Revendeur", to the row.
    EXPECT_EQ(StoresPage::_rowSubtitle(reseller, true), "R1 · Revendeur · Clôture 18 h 30");
    EXPECT_EQ(StoresPage::_rowSubtitle(reseller, false), "R1 · Clôture 18 h 30");
    // An address made of spaces counts as none, so no separator trails after the code; a real
    // address is trimmed.
    EXPECT_EQ(StoresPage::_cardSubtitle(reseller), "R1");
    EXPECT_EQ(StoresPage::_cardSubtitle(json::parse(R"({"code":"B1","address":" Rue Haute 1 "})")), "B1 · Rue Haute 1");
    // An empty text means the code is accepted. Outer spaces and small letters are no reason to
    // refuse it, since the form sends it trimmed and in capitals; a leading dash or an inner space
    // is.
    EXPECT_EQ(StoreCreateDialog::_validateCode(QStringLiteral(" ab-1 ")), "");
    for (const char* refused : {"-A", "A B"})
        EXPECT_EQ(StoreCreateDialog::_validateCode(QString::fromLatin1(refused)), "Lettres majuscules, chiffres, - et _ uniquement") << refused;
    // Spaces alone count as a missing code, which has its own message.
    EXPECT_EQ(StoreCreateDialog::_validateCode(QStringLiteral("   ")), "Obligatoire");
}

TEST_F(StoresTest, ShowsTheFirstHundredStoresAndTheInactiveOnes)
{
    // Builds 101 rows, one more than the page asks for. The first three carry active as the number
    // 1, the text "1" and true; the rest leave it out.
    QByteArray rows = "[";
    for (int i = 1; i <= 101; ++i)
        rows += QByteArray(i > 1 ? "," : "") + R"({"id":)" + QByteArray::number(i) + R"(,"code":"S)" + QByteArray::number(i) + R"(","name":"Magasin",)" +
                (i == 1 ? R"("active":1)" : i == 2 ? R"("active":"1")" : i == 3 ? R"("active":true)" : R"("x":0)") + "}";
    rows += "]";
    backend.on("GET", "/g/stores", 200, QByteArray(R"({"data":)") + rows + "}");
    open();
    EXPECT_EQ(backend.requests("GET", "/g/stores").first().query, "per_page=100");
    // The backend sent 101 rows in spite of per_page, so the page has to cut the list itself.
    EXPECT_EQ(page->stores().size(), 100);
    // The number 1 and true mean active, but the text "1" does not, so of these three cards only
    // the second is marked inactive.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("store-card-1"))->findChild<QWidget*>(QStringLiteral("store-card-inactive")), nullptr);
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("store-card-2"))->findChild<QWidget*>(QStringLiteral("store-card-inactive")), nullptr);
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("store-card-3"))->findChild<QWidget*>(QStringLiteral("store-card-inactive")), nullptr);
}

TEST_F(StoresTest, TheCreateAtOpenDialogOpensOnceAndCancellingKeepsTheList)
{
    backend.on("GET", "/g/stores", 200, R"({"data":[{"id":1,"code":"A","name":"Place","active":true}]})");
    open(true);
    ASSERT_TRUE(kit::waitUntil([&] { return page->findChild<StoreCreateDialog*>() != nullptr; }));
    kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("store-create-cancel"), true));
    // Waits for the dialog object itself to be gone, not just hidden, since a later search among
    // the children would still find it.
    ASSERT_TRUE(kit::waitUntil([&] { return page->findChild<StoreCreateDialog*>() == nullptr; }));
    // Leaves time for a second dialog to open, if the page were to ask for one again.
    kit::settle(5);
    EXPECT_EQ(page->findChildren<StoreCreateDialog*>().size(), 0);
    // One read in all: cancelling changes nothing on the backend, so the list is not fetched
    // again.
    EXPECT_EQ(backend.count("GET", "/g/stores"), 1);
    EXPECT_EQ(page->stores().size(), 1);
}

TEST_F(StoresTest, CreatesAnOwnStoreWithANewWarehouse)
{
    backend.on("GET", "/g/stores", 200, R"({"data":[]})");
    open();
    StoreCreateDialog* dialog = openCreate();
    ASSERT_NE(dialog, nullptr);
    // Typed in small letters and, for the name, with spaces around it; the body below must hold
    // "AB-1" and "Place".
    kit::typeText(kit::byKey<QLineEdit>(dialog, QStringLiteral("store-create-code"), true), QStringLiteral("ab-1"));
    kit::typeText(kit::byKey<QLineEdit>(dialog, QStringLiteral("store-create-name"), true), QStringLiteral(" Place "));
    kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("store-create-save"), true));
    // A refused save gives no request to wait for, so the test lets the events run and then checks
    // that none was sent.
    kit::settle();
    // The address of a point of sale is required.
    EXPECT_EQ(backend.count("POST", "/g/stores"), 0);
    kit::byKey<QPlainTextEdit>(dialog, QStringLiteral("store-address-field"), true)->setPlainText(QStringLiteral("Rue Haute 1, 1000 Bruxelles"));
    kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("store-create-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/stores") == 1; }));
    // With no warehouse chosen a new one is asked for: its code follows the store's, AB-1, and its
    // name stays empty. The cutoff was not set and goes out as null, not left out.
    EXPECT_EQ(backend.requests("POST", "/g/stores").first().body,
              QByteArray(R"({"kind":"own","code":"AB-1","name":"Place","create_warehouse":true,"new_warehouse_name":"","new_warehouse_code":"AB-1",)"
                         R"("journal_mode":"create","address":"Rue Haute 1, 1000 Bruxelles","timezone":"Europe/Brussels","order_cutoff_time":null,"active":true})"));
    // Created: the list is read again.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/stores") == 2; }));
}

TEST_F(StoresTest, TheDeliveryEmailFollowsTheResellerUntilOneIsTyped)
{
    backend.on("GET", "/g/stores", 200, R"({"data":[]})");
    open();
    StoreCreateDialog* dialog = openCreate();
    ASSERT_NE(dialog, nullptr);
    dialog->setKind(QStringLiteral("reseller"));
    auto* email = kit::byKey<QLineEdit>(dialog, QStringLiteral("store-delivery-email"));
    // This reseller's id is the text "12" in the options and must still be found by number.
    dialog->chooseReseller(12);
    EXPECT_EQ(email->text(), "a@epicerie.be");
    dialog->chooseReseller(13);
    EXPECT_EQ(email->text(), "b@epicerie.be");
    // Qt's setText emits textChanged but not textEdited, so the dialog has to notice the new
    // address without a key being pressed.
    email->setText(QStringLiteral("moi@exemple.be"));
    // The third reseller has an address of its own, so an unchanged field shows that the typed one
    // was kept.
    dialog->chooseReseller(14);
    EXPECT_EQ(email->text(), "moi@exemple.be");

    // The automatic note needs its time.
    kit::typeText(kit::byKey<QLineEdit>(dialog, QStringLiteral("store-create-code"), true), QStringLiteral("R1"));
    kit::typeText(kit::byKey<QLineEdit>(dialog, QStringLiteral("store-create-name"), true), QStringLiteral("Revente"));
    kit::settle();
    kit::click(kit::byKey<QWidget>(dialog, QStringLiteral("store-delivery-auto"), true));
    kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("store-create-save"), true));
    kit::settle();
    // The address of the store is empty as well, but the message shown is the one about the
    // missing time.
    EXPECT_EQ(dialog->error(), std::optional<QString>(QStringLiteral("Indiquez l’heure d’envoi du bon de livraison.")));
    EXPECT_EQ(backend.count("POST", "/g/stores"), 0);
}

TEST_F(StoresTest, ResellersTurnedOffHideTheKindChoice)
{
    backend.on("GET", "/g/stores", 200, R"({"data":[]})");
    // Replaces the options of SetUp. The features answer still says that resellers are on, so it
    // is the flag in the options that hides the choice.
    backend.on("GET", "/g/stores/options", 200, R"({"data":{"resellers_enabled":false}})");
    open();
    StoreCreateDialog* dialog = openCreate();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(kit::byKey(dialog, QStringLiteral("store-create-kind-reseller"), true), nullptr);
    EXPECT_EQ(dialog->kind(), "own");
}

namespace {

// The store and the outcome are taken by value because the coroutine outlives the call that starts
// it. The outcome stays empty while the dialog is open, so a test can tell "not closed yet" from
// "closed without saving".
QCoro::Task<void> storeDialogRun(QWidget* host, Json store, std::shared_ptr<std::optional<bool>> outcome)
{
    const bool saved = co_await showStoreDialog(host, GestionService(), std::move(store));
    *outcome = saved;
}

} // namespace

TEST_F(StoresTest, TheEditDialogSavesTheStoreInItsOrder)
{
    backend.on("PUT", "/g/stores/5", 200, R"({"data":{}})");
    QWidget host;
    host.resize(1000, 900);
    host.show();
    auto outcome = std::make_shared<std::optional<bool>>();
    // The cutoff has seconds and active is a number here; both are written in another form when
    // the dialog saves.
    const Json store = json::parse(R"({"id":5,"code":"B1","name":"Place","kind":"own","active":1,"address":"Rue Haute 1","latitude":50.8,
      "longitude":4.3,"order_cutoff_time":"18:00:00","timezone":"Europe/Brussels","products_warehouse_id":3,"establishment_code":"",
      "recurring_client_id":null})");
    launch(&host, storeDialogRun(&host, store, outcome));
    StoreDialog* dialog = nullptr;
    // The options are loaded after the dialog appears, so finding it is not enough to start on its
    // fields.
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = host.findChild<StoreDialog*>()) && dialog->optionsLoaded(); }));
    kit::settle();
    EXPECT_EQ(kit::byKey<QLabel>(dialog, QStringLiteral("store-cutoff-label"))->text(), "Chaque jour à 18 h");
    EXPECT_EQ(dialog->journalMode(), "default");
    // The store came with a latitude and a longitude, which is what makes the address count as
    // placed.
    EXPECT_EQ(kit::byKey<QLabel>(dialog, QStringLiteral("store-address-status"))->text(), "Situé sur la carte.");
    kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return outcome->has_value(); }));
    // The first star follows the shared pointer, the second reads the optional, which the wait
    // above has shown to be filled.
    EXPECT_TRUE(**outcome);
    // The cutoff goes from "18:00:00" to "18:00" and active from 1 to true. The kind is not sent,
    // nor are the coordinates, as neither the address nor the position was touched.
    EXPECT_EQ(backend.requests("PUT", "/g/stores/5").first().body,
              QByteArray(R"({"code":"B1","name":"Place","products_warehouse_id":3,"journal_mode":"default","establishment_code":"",)"
                         R"("address":"Rue Haute 1","timezone":"Europe/Brussels","order_cutoff_time":"18:00","recurring_client_id":null,"active":true})"));
}

TEST_F(StoresTest, TheEditDialogSendsAClearedCutoffAndOpensThePayments)
{
    backend.on("PUT", "/g/stores/6", 200, R"({"data":{}})");
    QStringList opened;
    // A small page registered under the name the dialog opens; it notes the id and the name it was
    // given. It writes to a local list by reference, so it has to be unregistered before the test
    // returns.
    PageRegistry::registerPage(QStringLiteral("StorePaymentsPage"), [&opened](const PageArgs& args, const PageContext&) -> QWidget* {
        opened << args.value(PageArg::id).toString() + QLatin1Char('|') + args.value(QStringLiteral("name")).toString();
        return new QWidget;
    });
    QWidget host;
    host.resize(1000, 900);
    host.show();
    auto outcome = std::make_shared<std::optional<bool>>();
    launch(&host, storeDialogRun(&host, json::parse(R"({"id":6,"code":"C1","name":"Gare","active":true,"address":"Place 2","order_cutoff_time":"07:45:00"})"),
                                 outcome));
    StoreDialog* dialog = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = host.findChild<StoreDialog*>()) && dialog->optionsLoaded(); }));
    kit::settle();
    kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-payments"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList({"6|Gare"}));
    kit::settle(5);
    kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-cutoff-clear"), true));
    // The field is empty as soon as it is cleared, before anything is saved.
    EXPECT_EQ(dialog->cutoff(), std::nullopt);
    kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return outcome->has_value(); }));
    // A cleared cutoff goes out as null, and neither the old 07:45 nor an empty text takes its
    // place.
    EXPECT_EQ(json::parse(backend.requests("PUT", "/g/stores/6").first().body)["order_cutoff_time"], Json());
    PageRegistry::unregisterPage(QStringLiteral("StorePaymentsPage"));
}

TEST_F(StoresTest, CreatesWithAnExistingWarehouseAndAPositionThenAResellerStore)
{
    // Created before the page, so that the locate button further down gets its position from the
    // fake plug-ins.
    FakePlugins plugins;
    backend.on("GET", "/g/stores", 200, R"({"data":[]})");
    open();
    StoreCreateDialog* dialog = openCreate();
    ASSERT_NE(dialog, nullptr);
    kit::typeText(kit::byKey<QLineEdit>(dialog, QStringLiteral("store-create-code"), true), QStringLiteral("GARE"));
    kit::typeText(kit::byKey<QLineEdit>(dialog, QStringLiteral("store-create-name"), true), QStringLiteral("Gare"));
    kit::byKey<QPlainTextEdit>(dialog, QStringLiteral("store-address-field"), true)->setPlainText(QStringLiteral("Rue de la Gare 1"));
    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("store-create-warehouse-existing"), true));
    kit::settle();
    auto* warehouse = kit::byKey<QComboBox>(dialog, QStringLiteral("store-create-warehouse"), true);
    ASSERT_NE(warehouse, nullptr);
    // The options hold a single warehouse, so index 1 is that one and index 0 is an entry that is
    // not a warehouse. Setting the index in code does not emit activated, which Qt keeps for a
    // choice by the user, so the signal is sent by hand.
    warehouse->setCurrentIndex(1);
    emit warehouse->activated(1);
    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("store-address-locate"), true));
    // The position arrives some time after the click; the form has no latitude until then.
    ASSERT_TRUE(kit::waitUntil([&] { return json::has(dialog->_form(), "latitude"); }));
    // An existing warehouse puts products_warehouse_id in the place of the three fields for a new
    // one, and the position follows the address.
    EXPECT_EQ(json::dump(dialog->_form()),
              QByteArray(R"({"kind":"own","code":"GARE","name":"Gare","products_warehouse_id":3,"journal_mode":"create","address":"Rue de la Gare 1",)"
                         R"("latitude":50.85,"longitude":4.35,"timezone":"Europe/Brussels","order_cutoff_time":null,"active":true})"));
    // An address typed after the position is placed again by the backend.
    kit::byKey<QPlainTextEdit>(dialog, QStringLiteral("store-address-field"), true)->setPlainText(QStringLiteral("Rue de la Gare 2"));
    EXPECT_FALSE(json::has(dialog->_form(), "latitude"));

    // Changing the kind keeps what was already entered: the code, the name, the warehouse and the
    // address.
    dialog->setKind(QStringLiteral("reseller"));
    dialog->chooseReseller(13);
    kit::settle();
    // A reseller store adds the client and the delivery note fields and has no journal_mode. The
    // email is that of reseller 13, and no coordinates are left after the address was changed.
    EXPECT_EQ(json::dump(dialog->_form()),
              QByteArray(R"({"kind":"reseller","reseller_client_id":13,"code":"GARE","name":"Gare","products_warehouse_id":3,"address":"Rue de la Gare 2",)"
                         R"("timezone":"Europe/Brussels","order_cutoff_time":null,"delivery_note_auto":false,"delivery_note_time":null,)"
                         R"("delivery_note_email":"b@epicerie.be","active":true})"));
}

// The create dialog's save is the kit's step, drawn from it: a second press
// while it runs sends nothing, and a save whose answer never came reads the
// list behind again, the dialog's save spent.
TEST_F(StoresTest, ACreateWithoutAnAnswerIsSentOnceAndReadsTheListAgain)
{
    // Shortens the wait for an answer to one second, so that the held POST soon ends with its
    // outcome unknown.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/g/stores", 200, R"({"data":[]})");
    HeldAnswers late;
    backend.on("POST", "/g/stores", late.hold(FakeResponse::json(201, R"({"data":{"id":9}})")));
    // Starts before the page is opened, so that it covers the whole save; its list must still be
    // empty at the end.
    const kit_writes::Watch watch;
    open();
    StoreCreateDialog* dialog = openCreate();
    ASSERT_NE(dialog, nullptr);
    kit::typeText(kit::byKey<QLineEdit>(dialog, QStringLiteral("store-create-code"), true), QStringLiteral("ab-1"));
    kit::typeText(kit::byKey<QLineEdit>(dialog, QStringLiteral("store-create-name"), true), QStringLiteral("Place"));
    kit::byKey<QPlainTextEdit>(dialog, QStringLiteral("store-address-field"), true)->setPlainText(QStringLiteral("Rue Haute 1"));
    auto* save = kit::byKey<QPushButton>(page.get(), QStringLiteral("store-create-save"), true);
    kit::click(save);
    // True as soon as the click returns: the dialog is locked before the request is answered,
    // which leaves no gap for a second press.
    EXPECT_TRUE(dialog->isSaving());
    EXPECT_FALSE(save->isEnabled());
    // A disabled button ignores the mouse, so the signal is emitted directly to reach the code
    // behind it, which must refuse the press by itself.
    emit save->clicked();
    // Counted while the POST is still held, so that a higher count later can only come from a read
    // made after this point.
    const int listReads = backend.count("GET", "/g/stores");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page->window(), outcomeUnknownMessage()); }));
    // Both are needed: the list has to be read again, as the store may exist after all, and the
    // dialog has to leave its saving state.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/stores") > listReads && !dialog->isSaving(); }));
    // Spent: pressed again, it sends nothing.
    kit::click(save);
    // The answer is let go only now, after the dialog has given up on it; it must not set off
    // another save.
    late.release();
    kit::settle();
    // Three presses in all, one before, one during and one after the save, and a single request.
    EXPECT_EQ(backend.count("POST", "/g/stores"), 1);
    EXPECT_EQ(watch.outside().join(QStringLiteral(" | ")).toStdString(), "");
}
