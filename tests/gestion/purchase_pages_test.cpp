/*
 * Tests the purchase list, detail and editor pages, and the helpers that make their texts and
 * figures. The plain tests call the helpers directly. The fixture tests register answers on a fake
 * backend, build a real page, act on its widgets, then compare shown texts and recorded requests.
 * Answers must be registered before the page that asks for them is opened. As pages work
 * asynchronously, tests wait for a condition before they assert, and let events settle before they
 * claim that nothing happened.
 */
#include "gestion_test_support.h"

#include "core/config/app_config.h"
#include "core/ui/snack_bar.h"
#include "core/utils/clock.h"
#include "core/widgets/detail_actions.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/pdf_viewer_page.h"
#include "gestion/purchases/purchase_detail_page.h"
#include "gestion/purchases/purchase_editor_page.h"
#include "gestion/purchases/purchase_rules.h"
#include "gestion/purchases/purchases_page.h"
#include "support/fake_plugins.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <memory>

namespace {

using namespace gestion_test;
using namespace std::chrono_literals;

// Builds one list answer with ids that run on across pages of 30: page 2 starts at (2 - 1) * 30 +
// 0 + 1 = 31, and with a count of 5 ends at 35, the fixed total. The total stays 35 even when a
// test asks for fewer rows.
QByteArray purchasesPage(int page, int last, const char* meta, int count = 30)
{
    Json answer = Json::object();
    answer["data"] = Json::array();
    for (int i = 0; i < count; ++i) {
        Json order = Json::object();
        order["id"] = (page - 1) * 30 + i + 1;
        order["supplier_name"] = "Moulin " + std::to_string(i);
        order["lines_count"] = 2;
        order["total_minor"] = 1250;
        order["status"] = "ordered";
        answer["data"].push_back(order);
    }
    // The caller's meta goes in first and the paging keys are written over it, so a test gives
    // just the rights and suppliers it cares about.
    answer["meta"] = Json::parse(meta);
    answer["meta"]["current_page"] = page;
    answer["meta"]["last_page"] = last;
    answer["meta"]["total"] = 35;
    return QByteArray::fromStdString(answer.dump());
}

// Looks for the parameter's name and ignores its value, so an empty "q=" counts as sent too.
bool purchaseSentQuery(const RecordedRequest& request)
{
    for (const auto& [name, value] : request.params)
        if (name == u"q")
            return true;
    return false;
}

// Searches from the window, since the bar need not be inside the widget given. With no bar it
// returns an empty text, which lets a wait call it again and again until the message appears.
QString purchaseSnack(QWidget* any)
{
    auto* bar = kit::byKey<TiskrelSnackBar>(any->window(), QStringLiteral("tiskrel-snack-bar"));
    return bar ? bar->text() : QString();
}

// Keeps the order of the bar, so a comparison checks the order of the buttons as well as their
// presence. A page without the bar gives an empty list.
QStringList actionLabels(QWidget* page)
{
    QStringList labels;
    if (auto* bar = kit::byKey<DetailActionBar>(page, "purchase-actions"))
        for (QPushButton* button : bar->buttons())
            labels.append(button->text());
    return labels;
}

// Adds to the shared backend fixture a fixed date, 9 March 2027, and helpers for the order with id
// 12, which most detail tests open.
class PurchasePagesTest : public BackendTest {
    // Chips speak the documents' words, as in the program.

protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        Clock::setForTesting(QDateTime(QDate(2027, 3, 9), QTime(10, 0)));
    }
    void TearDown() override
    {
        Clock::setForTesting(std::nullopt);
        // Pages owned by the test body are already gone here. What can remain are windows that
        // those pages opened themselves, and they are closed before the base class takes its own
        // state down.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->close();
        BackendTest::TearDown();
    }

    // Gives the list requests recorded so far, oldest first. Tests use the count to show that a
    // load did, or did not, take place.
    QList<RecordedRequest> lists() const { return backend.requests("GET", "/g/purchases"); }

    // Wraps the object in the "data" envelope: {"id": 12} is served as {"data":{"id": 12}}. The
    // rights test calls this once per case, so the latest answer has to replace the one before.
    void order(const char* json)
    {
        backend.on("GET", "/g/purchases/12", 200, QByteArray(R"({"data":)") + json + "}");
    }

    // Needs order() to have been called first, or the page does not reach its shown state and the
    // wait fails.
    std::unique_ptr<PurchaseDetailPage> openDetail()
    {
        auto page = std::make_unique<PurchaseDetailPage>(QStringLiteral("12"), GestionService());
        page->resize(1100, 900);
        page->show();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a pointer.
        EXPECT_TRUE(kit::waitUntil([&] { return page->state() == PurchaseDetailPage::State::shown; }));
        kit::settle(5);
        return page;
    }

    // Snack bars stay up for 20 seconds while the fixture lives, so a message cannot vanish before
    // a slow wait has read it.
    ScopedTunable snack{kSnackBarDuration, 20s};
    FakePlugins plugins;
};

// ---- list

TEST(PurchaseTexts, CountsFallbacksAndReferences)
{
    // Zero takes the singular here, "0 achat", whereas linesLabel below gives it the plural, "0
    // lignes".
    EXPECT_EQ(purchase::countLabel(0), "0 achat");
    EXPECT_EQ(purchase::countLabel(1), "1 achat");
    EXPECT_EQ(purchase::countLabel(2), "2 achats");
    // The supplier's name wins over the code, and the word "Fournisseur" stands in when both are
    // absent. An absent lines_count is read as 0.
    const struct {
        const char* order;
        const char* supplier;
        const char* lines;
    } cases[] = {
        {R"({})", "Fournisseur", "0 lignes"},
        {R"({"supplier_code": "MDL", "lines_count": 1})", "MDL", "1 ligne"},
        {R"({"supplier_name": "Moulin", "supplier_code": "MDL", "lines_count": 3})", "Moulin", "3 lignes"},
    };
    for (const auto& item : cases) {
        const Json order = Json::parse(item.order);
        EXPECT_EQ(purchase::supplierName(order), QString::fromUtf8(item.supplier)) << item.order;
        EXPECT_EQ(purchase::linesLabel(order), QString::fromUtf8(item.lines)) << item.order;
    }
}

TEST_F(PurchasePagesTest, FiltersAreReadWhenAPageLoadsAndTheSupplierListComesOnce)
{
    // The answer depends on the page asked for. Page 2 carries a different supplier list on
    // purpose, to show at the end of the test that it is ignored.
    backend.on("GET", "/g/purchases", [](const RecordedRequest& request) {
        const int page = request.queryValue("page").toInt();
        return FakeResponse::json(200, page == 1 ? purchasesPage(1, 2, R"({"can_manage": true, "suppliers": [{"code": "MDL", "name": "Moulin"}, {"code": "BRS"}]})")
                                                 : purchasesPage(2, 2, R"({"can_manage": true, "suppliers": [{"code": "X"}]})", 5));
    });
    auto page = std::make_unique<PurchasesPage>();
    page->resize(1000, 700);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 1 && page->suppliers().size() == 2; }));
    auto* suppliers = kit::byKey<QComboBox>(page.get(), "purchases-supplier");
    ASSERT_TRUE(kit::waitUntil([&] { return suppliers->isVisible(); }));
    // Two suppliers make three entries, as the first place is taken by an entry that is not a
    // supplier. The one without a name shows its code, "BRS".
    EXPECT_EQ(suppliers->count(), 3);
    EXPECT_EQ(suppliers->itemText(1), "Moulin");
    EXPECT_EQ(suppliers->itemText(2), "BRS");
    EXPECT_FALSE(purchaseSentQuery(lists().first()));

    // Spaces only: no "q"; a status chosen sends nothing until a later page loads.
    kit::typeText(kit::byKey(page.get(), "purchases-search"), QStringLiteral("   "));
    auto* status = kit::byKey<QComboBox>(page.get(), "purchases-status");
    status->setCurrentIndex(1);
    kit::settle(5);
    // Still the first request alone: neither typing nor choosing has started a load.
    EXPECT_EQ(lists().size(), 1);
    auto* bar = page->list()->view()->verticalScrollBar();
    // The scroll is repeated on each try, because the maximum can still grow while the rows are
    // laid out and a single jump might stop short of the end.
    ASSERT_TRUE(kit::waitUntil([&] {
        bar->setValue(bar->maximum());
        return lists().size() == 2;
    }));
    // The status chosen earlier goes out with page 2, which shows that filters are read at the
    // moment of loading.
    EXPECT_EQ(lists().last().queryValue("status"), "ordered");
    EXPECT_EQ(lists().last().queryValue("page"), "2");
    EXPECT_FALSE(purchaseSentQuery(lists().last()));
    // The list of page 2 does not replace the first one.
    EXPECT_EQ(page->suppliers().size(), 2);
}

TEST_F(PurchasePagesTest, OneSupplierGivesNoFilterAndALaterRefusalHidesTheButtons)
{
    // The answers are served in order: the first load grants the right to manage, the second does
    // not. There "can_manage" is the string "true", which must not count as the boolean.
    backend.onSequence("GET", "/g/purchases",
                       {FakeResponse::json(200, purchasesPage(1, 1, R"({"can_manage": true, "suppliers": [{"code": "MDL"}]})", 2)),
                        FakeResponse::json(200, purchasesPage(1, 1, R"({"can_manage": "true"})", 2))});
    auto page = std::make_unique<PurchasesPage>();
    page->resize(1000, 700);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return page->canManage(); }));
    // With a single supplier there is nothing to choose between, so the filter stays hidden.
    EXPECT_FALSE(kit::byKey(page.get(), "purchases-supplier")->isVisible());
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "purchases-add", true) && kit::byKey(page.get(), "purchases-import", true); }));
    kit::click(kit::byKey(page.get(), "purchases-filter", true));
    // Waits for the second request and for its effect, since the request is recorded before its
    // answer has been applied.
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 2 && !page->canManage(); }));
    EXPECT_EQ(page->listIdentity(), "purchases-1");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "purchases-add", true) == nullptr; }));
    EXPECT_EQ(kit::byKey(page.get(), "purchases-import", true), nullptr);
}

TEST_F(PurchasePagesTest, ACardShowsItsFallbacksAndAnotherCurrency)
{
    // The order has no supplier name, a reference with spaces around it and a currency other than
    // the euro. The card has to fall back to the code, trim the reference and print 1050 cents as
    // 10,50 USD.
    backend.on("GET", "/g/purchases", 200,
               R"({"data": [{"id": 1, "supplier_code": "MDL", "customer_reference": " CH-7 ", "purchase_order_number": "BC-1",
                             "lines_count": 1, "total_minor": 1050, "currency": "USD", "ordered_at": "2027-03-01"}],
                   "meta": {"can_manage": false, "total": 1}})");
    auto page = std::make_unique<PurchasesPage>();
    page->resize(1000, 700);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "purchase-card-title", true) != nullptr; }));
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "purchase-card-title")->text(), "MDL");
    // The parts come as date, customer reference, order number and line count, with the ISO date
    // turned to day/month/year.
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "purchase-card-meta")->text(), "01/03/2027 · CH-7 · BC BC-1 · 1 ligne");
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "purchase-card-total")->text(), "10,50\u00a0USD");
}

TEST_F(PurchasePagesTest, TheCreateFlagOpensTheEditorOnceEvenWithoutTheRight)
{
    backend.on("GET", "/g/purchases", 200, purchasesPage(1, 1, R"({"can_manage": false})", 1));
    // The argument asks the page to open the editor by itself. The answer refuses the right to
    // manage, and the editor has to open all the same.
    auto page = std::make_unique<PurchasesPage>(true);
    page->show();
    ASSERT_TRUE(kit::waitUntil([] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && kit::byKey(top, "purchase-editor-page"))
                return true;
        return false;
    }));
    // Leaves time for an unwanted second editor to appear before the windows are counted; the wait
    // above would be content with the first.
    kit::settle(10);
    int editors = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && kit::byKey(top, "purchase-editor-page"))
            ++editors;
    EXPECT_EQ(editors, 1);
    EXPECT_FALSE(page->canManage());
}

TEST_F(PurchasePagesTest, ClosingTheListWhileADetailIsOpenRestartsNothing)
{
    // A page of one row gives id 1, so the click on the card asks for /g/purchases/1.
    backend.on("GET", "/g/purchases", 200, purchasesPage(1, 1, R"({"can_manage": true})", 1));
    order(R"({"id": 1})");
    backend.on("GET", "/g/purchases/1", 200, R"({"data": {"id": 1}})");
    auto page = std::make_unique<PurchasesPage>();
    page->resize(1000, 700);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "purchase-card", true) != nullptr; }));
    kit::click(kit::byKey(page.get(), "purchase-card", true));
    PurchaseDetailPage* detail = nullptr;
    // The detail opens as a window of its own, so it is looked for among the top-level widgets and
    // not below the list.
    ASSERT_TRUE(kit::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = kit::byKey<PurchaseDetailPage>(top, "purchase-detail-page"); found && found->isVisible())
                detail = found;
        return detail != nullptr;
    }));
    // The count is taken before the list is destroyed. The detail then closes with its list
    // already gone: that must neither reach the dead page nor load the list again.
    const int loads = int(lists().size());
    page.reset();
    detail->window()->close();
    kit::settle(20);
    EXPECT_EQ(lists().size(), loads);
}

// ---- detail

TEST(PurchaseTexts, TheTwoReferencesAndTheMail)
{
    const Json both = Json::parse(R"({"external_id": "EXT-9", "purchase_order_number": "BC-2027-4", "ordered_at": "2027-03-02"})");
    // The page header prefers the external id, while the PDF and the mail use the purchase order
    // number, even when an order has both.
    EXPECT_EQ(purchase::headerReference(both), "EXT-9");
    EXPECT_EQ(purchase::pdfTitle(both), "Bon de commande BC-2027-4");
    EXPECT_EQ(purchase::pdfFileName(both), "bon-de-commande-BC-2027-4.pdf");
    EXPECT_EQ(purchase::mailSubject(both), "Bon de commande BC-2027-4");
    EXPECT_EQ(purchase::mailBody(both), "Bonjour,\n\nVeuillez trouver ci-joint notre bon de commande BC-2027-4 du 02/03/2027.\n\n"
                                        "Merci de confirmer la bonne réception de cette commande.\n\nBien à vous,");
    // A blank external id counts as none. Without an order number the fixed words stay, trailing
    // space included, and without a date the mail leaves out " du ..." altogether.
    const Json none = Json::parse(R"({"external_id": "  "})");
    EXPECT_EQ(purchase::headerReference(none), "");
    EXPECT_EQ(purchase::mailSubject(none), "Bon de commande ");
    EXPECT_EQ(purchase::pdfFileName(none), "bon-de-commande-.pdf");
    EXPECT_EQ(purchase::mailBody(none), "Bonjour,\n\nVeuillez trouver ci-joint notre bon de commande .\n\n"
                                        "Merci de confirmer la bonne réception de cette commande.\n\nBien à vous,");

    // The kit's figures: grouped, halves away from zero on the decimal shown.
    for (const auto& [value, text] : {std::pair{"3.000", "3"}, std::pair{"2.5", "2,50"}, std::pair{"abc", "0"}, std::pair{"12", "12"},
                                      std::pair{"1234", "1\u202f234"}, std::pair{"2.675", "2,68"}, std::pair{"1.005", "1,01"},
                                      std::pair{"-0.125", "-0,13"}})
        EXPECT_EQ(purchase::quantityText(Json(value)), QString::fromUtf8(text)) << value;
    // A JSON number gives the same text as the string. In the cases above, 2.675 and 1.005 are
    // stored as doubles slightly below the half, so rounding the binary value would give 2,67 and
    // 1,00; the decimal digits have to be rounded instead.
    EXPECT_EQ(purchase::quantityText(Json(2.5)), "2,50");
    // Beyond a 64-bit integer, written without a cast (found by fuzzing).
    EXPECT_EQ(purchase::quantityText(Json("1e19")), QStringLiteral("10\u202f000\u202f000\u202f000\u202f000\u202f000\u202f000"));
    EXPECT_EQ(purchase::quantityText(Json(-1e19)), QStringLiteral("-10\u202f000\u202f000\u202f000\u202f000\u202f000\u202f000"));

    QStringList cancelled;
    for (const auto& [code, label] : purchase::statusChoices(QStringLiteral("cancelled")))
        cancelled.append(code);
    // The current status is left out of the choices, and "draft" is not offered as a way back. A
    // draft therefore has four choices and a cancelled order three.
    EXPECT_EQ(cancelled, (QStringList{"ordered", "delivered", "invoiced"}));
    EXPECT_EQ(purchase::statusChoices(QStringLiteral("draft")).size(), 4);
}

TEST_F(PurchasePagesTest, TheActionsFollowTheRightsAndTheStatus)
{
    // The order document needs no right. Sending and receiving need can_manage, editing also needs
    // can_edit, and a cancelled order can no longer be sent. In the last case can_manage is a
    // string, so even can_edit set to true gives no edit button.
    const struct {
        const char* flags;
        QStringList actions;
    } cases[] = {
        {R"("can_manage": true, "can_edit": true, "status": "ordered")", {"Bon de commande", "Envoyer", "Modifier", "Réceptionner"}},
        {R"("can_manage": true, "can_edit": false, "status": "ordered")", {"Bon de commande", "Envoyer", "Réceptionner"}},
        {R"("can_manage": true, "can_edit": true, "status": "cancelled")", {"Bon de commande", "Modifier", "Réceptionner"}},
        {R"("can_manage": "true", "can_edit": true, "status": "ordered")", {"Bon de commande"}},
    };
    for (const auto& item : cases) {
        // The flags are spliced in after the id. The temporary byte array lives until the call
        // ends, so the pointer stays valid while order() reads it.
        order((QByteArray("{\"id\": 12, ") + item.flags + "}").constData());
        auto page = openDetail();
        EXPECT_EQ(actionLabels(page.get()), item.actions) << item.flags;
        // The status menu goes with the right to manage: in these cases, more than one action
        // means that the right is there.
        EXPECT_EQ(kit::byKey(page.get(), "purchase-status-menu") != nullptr, item.actions.size() > 1) << item.flags;
    }
}

TEST_F(PurchasePagesTest, TheDetailShowsItsHeaderLinesAndAFailedReceipt)
{
    // One entry of "lines" is a plain string. It has to be passed over, so the header counts one
    // line and not two. The order also has no date, which shows as a dash.
    order(R"({"id": 12, "external_id": "EXT-9", "purchase_order_number": "BC-4", "supplier_name": "Moulin", "can_manage": true,
              "total_minor": 12345, "billing_mode": "regie",
              "lines": [{"description": "Farine", "quantity": "3.000", "unit": "kg", "unit_price_minor": 150, "total_minor": 450,
                         "remaining_quantity": 2.5}, "skipped"],
              "receipts": [{"received_at": "2027-03-05", "lines_count": 1, "quantity": 2, "status": "failed"}],
              "chantier": {"reference": "CH-7", "title": "Rénovation"}})");
    auto page = openDetail();
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "purchase-title")->text(), "Achat EXT-9");
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "purchase-line")->text(), "Commandé le — · 1 ligne");
    // The quantity "3.000" loses its empty decimals, 150 cents become 1,50 €, and the remaining
    // 2.5 is shown with two decimals.
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "purchase-line-meta")->text(), "3 kg × 1,50\u00a0€ · Reste à recevoir : 2,50");
    EXPECT_NE(kit::byKey(page.get(), "purchase-receipt-failed"), nullptr);
    EXPECT_NE(kit::byKey(page.get(), "purchase-regie"), nullptr);
    EXPECT_NE(kit::byText(page.get(), "CH-7 · Rénovation"), nullptr);
}

TEST_F(PurchasePagesTest, ABlankRecipientSendsNothingAndASendIsQueued)
{
    order(R"({"id": 12, "purchase_order_number": "BC-4", "can_manage": true, "status": "ordered"})");
    backend.on("POST", "/g/purchases/12/send", 200, R"({"data": {}})");
    auto page = openDetail();
    kit::click(kit::byText(page.get(), "Envoyer"));
    QLineEdit* field = nullptr;
    // The assignment inside the condition keeps the field found, so that it can be compared with
    // the one seen after the refusal.
    ASSERT_TRUE(kit::waitUntil([&] { return (field = kit::byKey<QLineEdit>(page->window(), "purchase-send-recipient", true)) != nullptr; }));
    // The order carries no supplier address, so the dialog opens with this hint.
    EXPECT_NE(kit::byText(page->window(), "Aucune adresse dans la fiche fournisseur : saisissez-la ci-dessus."), nullptr);
    // A blank address is refused inside the dialog, which stays with what was typed.
    field->setText(QStringLiteral("   "));
    kit::click(kit::byKey(page->window(), "purchase-send-confirm", true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page->window(), "Renseignez l’adresse du fournisseur.") != nullptr; }));
    EXPECT_EQ(backend.count("POST", "/g/purchases/12/send"), 0);
    // The same pointer as before shows that the dialog was neither closed nor rebuilt by the
    // refusal.
    ASSERT_EQ(kit::byKey<QLineEdit>(page->window(), "purchase-send-recipient", true), field);
    field->setText(QStringLiteral("achats@moulin.be"));
    kit::click(kit::byKey(page->window(), "purchase-send-confirm", true));
    ASSERT_TRUE(kit::waitUntil([&] { return purchaseSnack(page.get()) == u"Bon de commande mis en file d’envoi à achats@moulin.be."; }));
    const Json sent = Json::parse(backend.requests("POST", "/g/purchases/12/send").last().body.toStdString());
    EXPECT_EQ(sent["subject"], "Bon de commande BC-4");
    // Just the first load: sending does not fetch the order again, unlike a change of status.
    EXPECT_EQ(backend.count("GET", "/g/purchases/12"), 1);
}

TEST_F(PurchasePagesTest, TheStatusMenuSendsAtOnceAndReloads)
{
    order(R"({"id": 12, "can_manage": true, "status": "ordered"})");
    backend.on("POST", "/g/purchases/12/status", 200, R"({"data": {}})");
    auto page = openDetail();
    kit::click(kit::byKey(page.get(), "purchase-status-menu", true));
    QWidget* delivered = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (delivered = kit::byKey(page->window(), "choice-delivered", true)) != nullptr; }));
    // The order is already "ordered", so the menu does not offer that status.
    EXPECT_EQ(kit::byKey(page->window(), "choice-ordered", true), nullptr);
    kit::click(delivered);
    // The first load and the reload make two. The reload follows the change, so the POST has been
    // recorded once this holds.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/purchases/12") == 2; }));
    EXPECT_EQ(Json::parse(backend.requests("POST", "/g/purchases/12/status").last().body.toStdString())["status"], "delivered");
}

TEST_F(PurchasePagesTest, ThePdfOpensInTheViewerAndAnotherReaderTakesIt)
{
    order(R"({"id": 12, "purchase_order_number": "BC-4"})");
    const QString path = QDir::tempPath() + QStringLiteral("/purchase-order-test.pdf");
    // A real PDF, written by Qt's own writer.
    {
        // The inner block ends painter and writer before the file is read, as the PDF is complete
        // only then. The painter is declared second so that it is destroyed first, while its
        // device still exists.
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.drawText(200, 200, QStringLiteral("Bon de commande BC-4"));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    // The bytes are captured by value, since the handler runs later, when the page asks for the
    // document.
    backend.on("GET", "/g/purchases/12/pdf", [pdf](const RecordedRequest&) { return FakeResponse{200, pdf, "application/pdf"}; });
    auto page = openDetail();
    kit::click(kit::byText(page.get(), "Bon de commande"));
    PdfViewerPage* viewer = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        // A viewer that is still loading does not count; the title and bytes below are compared
        // once it is ready.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<PdfViewerPage*>(top); found && found->state() == PdfViewerPage::State::ready)
                viewer = found;
        return viewer != nullptr;
    }));
    EXPECT_EQ(viewer->scaffold()->title(), "Bon de commande BC-4");
    EXPECT_EQ(viewer->bytes(), pdf);
    QProcess info;
    // The pdfinfo program must be installed, or the wait fails and the test with it. It reads the
    // file on disk, whose bytes were just found equal to those in the viewer. The limit is 20
    // seconds.
    info.start(QStringLiteral("pdfinfo"), {path});
    ASSERT_TRUE(info.waitForFinished(20000));
    EXPECT_EQ(info.exitCode(), 0);
    viewer->close();
}

// ---- editor

TEST(PurchaseTexts, PricesAndTotals)
{
    // The editor's fields start with French figures: a decimal comma, never a point.
    EXPECT_EQ(purchase::priceFromMinor(Json(1250)), "12,5");
    // Trailing zeros are cut, but one decimal is kept: 1250 gives "12,5" and 1200 gives "12,0".
    EXPECT_EQ(purchase::priceFromMinor(Json(1200)), "12,0");
    EXPECT_EQ(purchase::priceFromMinor(Json(" 99 ")), "0,99");
    // A text that is not a number counts as zero, while part of a cent is kept: "450.5" cents give
    // "4,505".
    EXPECT_EQ(purchase::priceFromMinor(Json("x")), "0,0");
    EXPECT_EQ(purchase::priceFromMinor(Json("450.5")), "4,505");
    // This is 2^53 + 1, which a double cannot hold. The ending 409,93 shows that the figure is
    // divided as decimal digits, without passing through a double.
    EXPECT_EQ(purchase::priceFromMinor(Json("9007199254740993")), "90\u202f071\u202f992\u202f547\u202f409,93");
    EXPECT_EQ(purchase::priceFromMinor(Json(123456)), "1\u202F234,56");
    EXPECT_EQ(purchase::priceFromMinor(Json(-5)), "-0,05");
    EXPECT_EQ(purchase::decimalText(1.1), "1,1");
    EXPECT_EQ(purchase::decimalText(4.515), "4,515");
    // Negative zero loses its sign, so a field cannot start with "-0,0".
    EXPECT_EQ(purchase::decimalText(-0.0), "0,0");
    // Unlike a price, a whole quantity gets no decimal, and unlike quantityText nothing is
    // rounded: 0.005 stays "0,005". A text that is no number is kept for the user to correct, and
    // null gives an empty field.
    EXPECT_EQ(purchase::fieldQuantity(Json(1.1)), "1,1");
    EXPECT_EQ(purchase::fieldQuantity(Json("2.50")), "2,5");
    EXPECT_EQ(purchase::fieldQuantity(Json(0.005)), "0,005");
    EXPECT_EQ(purchase::fieldQuantity(Json(1234.5)), "1\u202F234,5");
    EXPECT_EQ(purchase::fieldQuantity(Json(2)), "2");
    EXPECT_EQ(purchase::fieldQuantity(Json("deux")), "deux");
    EXPECT_EQ(purchase::fieldQuantity(Json()), "");
    // The pairs are quantity and price. 0,5 × 0,05 is 2.5 cents and rounds up to 3. A line with an
    // unusable quantity, such as "1e3", "-1" or "1e308", adds nothing and leaves the other lines
    // counted. A decimal point is read like a comma: 10,00 plus "0.1" makes 1010.
    const struct {
        QList<QPair<QString, QString>> lines;
        qint64 cents;
    } cases[] = {
        // A price the validation refuses counts for nothing, as it is never sent.
        {{{"1", "12.345"}}, 0},
        {{{"1", "12,34"}, {"1e3", "1"}}, 1234},
        {{{"0,5", "0,05"}}, 3},
        {{{"2,5", "4"}, {"1", "0.1"}}, 1010},
        {{{"-1", "5"}, {"1", "5"}}, 500},
        {{{"x", "5"}, {"1", ""}}, 0},
        {{{"1e308", "10"}, {"1", "2"}}, 200},
    };
    for (const auto& item : cases)
        EXPECT_EQ(purchase::totalCents(item.lines), item.cents);
}

TEST_F(PurchasePagesTest, ANewOrderIsPostedWithItsDefaults)
{
    backend.on("POST", "/g/purchases", 201, R"({"data": {"id": 40}})");
    // No order is passed in, so saving creates one with POST; a page given an order uses PUT.
    PurchaseEditorPage page(std::nullopt, WorkspaceService());
    page.resize(1000, 900);
    page.show();
    EXPECT_EQ(page.lineCount(), 1);
    // Today's date is shown in French and sent as ISO.
    EXPECT_EQ(page.headerField("ordered_at")->text(), "09/03/2027");
    EXPECT_EQ(page.headerField("expected_or_delivered_at")->text(), "");
    kit::click(kit::byKey(&page, "purchase-field-expected_or_delivered_at-pick", true));
    // The calendar opens after the click, so it has to be waited for before a date can be set. The
    // field changes once the choice is confirmed.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.window(), QStringLiteral("date-pick-calendar"), true); }));
    kit::byKey<QCalendarWidget>(page.window(), QStringLiteral("date-pick-calendar"))->setSelectedDate(QDate(2027, 4, 5));
    kit::click(kit::byKey(page.window(), QStringLiteral("date-pick-confirm"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return page.headerField("expected_or_delivered_at")->text() == u"05/04/2027"; }));
    // With a single line the remove button is hidden, as an order keeps at least one line.
    EXPECT_FALSE(kit::byKey(&page, "purchase-line-remove")->isVisible());
    page.headerField("supplier_code")->setText(QStringLiteral("MDL"));
    page.headerField("supplier_name")->setText(QStringLiteral("Moulin"));
    page.lineField(0, "description")->setText(QStringLiteral("Farine"));
    // The price is kept in cents: a third decimal is refused, never rounded unseen.
    page.lineField(0, "unit_price")->setText(QStringLiteral("12,345"));
    EXPECT_FALSE(page.validate());
    page.lineField(0, "unit_price")->setText(QStringLiteral("12,34"));
    // The quantity was left alone, so the total rests on its default of 1: 1 × 12,34.
    EXPECT_EQ(page.summary(), "1 article(s) · Total HT 12,34\u00a0€");
    page.save();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/purchases") == 1; }));
    const Json body = Json::parse(backend.requests("POST", "/g/purchases").last().body.toStdString());
    EXPECT_EQ(body["status"], "ordered");
    EXPECT_EQ(body["billing_mode"], "standard");
    EXPECT_EQ(body["ordered_at"], "2027-03-09");
    EXPECT_EQ(body["expected_or_delivered_at"], "2027-04-05");
    // An invoice number left empty is sent as null, not as an empty string.
    EXPECT_TRUE(body["invoice_number"].is_null());
    // Fatal, because the checks below index the first line.
    ASSERT_EQ(body["lines"].size(), 1u);
    EXPECT_EQ(body["lines"][0]["quantity"], 1.0);
    EXPECT_EQ(body["lines"][0]["unit"], "pc");
    // The price is sent in euros as a number, 12.34, and not in cents like the unit_price_minor
    // that the backend returns.
    EXPECT_EQ(body["lines"][0]["unit_price"], 12.34);
    EXPECT_TRUE(body["lines"][0]["sale_price"].is_null());
}

TEST_F(PurchasePagesTest, AnEditedOrderKeepsItsStatusAndItsLinesOtherKeys)
{
    backend.on("PUT", "/g/purchases/12", 200, R"({"data": {"id": 12}})");
    // The status is not the "ordered" of a new order, and the line has an id and amounts in cents.
    // All of these have to come through a save in which nothing was edited.
    const Json order = Json::parse(R"({"id": 12, "status": "delivered", "supplier_code": "MDL", "supplier_name": "Moulin", "ordered_at": "2027-03-01",
        "lines": [{"id": 5, "description": "Farine", "quantity": 2, "unit": "kg", "unit_price_minor": 1200, "total_minor": 2400}]})");
    PurchaseEditorPage page(order, WorkspaceService());
    page.show();
    EXPECT_EQ(page.headerField("ordered_at")->text(), "01/03/2027");
    EXPECT_EQ(page.lineField(0, "unit_price")->text(), "12,0");
    page.save();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/purchases/12") == 1; }));
    const QByteArray sent = backend.requests("PUT", "/g/purchases/12").last().body;
    EXPECT_TRUE(sent.contains(R"("status":"delivered")")) << sent.toStdString();
    EXPECT_TRUE(sent.contains(R"("ordered_at":"2027-03-01")")) << sent.toStdString();
    // Compared as raw text, so the key order and the written form 2.0 are fixed too. The line's
    // own keys come first, unchanged, and the editor's further keys follow them.
    EXPECT_TRUE(sent.contains(R"("lines":[{"id":5,"description":"Farine","quantity":2.0,"unit":"kg","unit_price_minor":1200,"total_minor":2400,)"
                              R"("supplier_reference":"","product_uuid":"","unit_price":12.0,"sale_price":null}])"))
        << sent.toStdString();
}

TEST_F(PurchasePagesTest, ALoadedLineShowsFrenchFiguresAndSendsTheSameValues)
{
    backend.on("PUT", "/g/purchases/13", 200, R"({"data": {"id": 13}})");
    // 123456 cents need a thousands separator in the field, so this order checks that the editor
    // can read back what it wrote itself.
    const Json order = Json::parse(R"({"id": 13, "status": "draft", "supplier_code": "MDL", "supplier_name": "Moulin", "ordered_at": "2027-03-01",
        "lines": [{"id": 6, "description": "Sucre", "quantity": 1.1, "unit": "kg", "unit_price_minor": 123456, "sale_price_minor": 250}]})");
    PurchaseEditorPage page(order, WorkspaceService());
    page.show();
    EXPECT_EQ(page.lineField(0, "quantity")->text(), "1,1");
    EXPECT_EQ(page.lineField(0, "unit_price")->text(), "1\u202F234,56");
    EXPECT_EQ(page.lineField(0, "sale_price")->text(), "2,5");
    page.save();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/purchases/13") == 1; }));
    // The grouped "1 234,56" goes out as 1234.56 and "2,5" as 2.5: neither the narrow no-break
    // space nor the comma reaches the backend.
    const QByteArray sent = backend.requests("PUT", "/g/purchases/13").last().body;
    EXPECT_TRUE(sent.contains(R"("quantity":1.1,)")) << sent.toStdString();
    EXPECT_TRUE(sent.contains(R"("unit_price":1234.56,"sale_price":2.5})")) << sent.toStdString();
}

TEST_F(PurchasePagesTest, ValidationShowsEveryMessageAndSendsNothing)
{
    // One field is changed per case, and an empty message means that the value is accepted.
    // "0,0000004" has seven decimals, one more than a quantity may have. Exponents are refused in
    // quantities and prices alike. An empty sale price is an error in "regie" mode and allowed in
    // "standard".
    const struct {
        const char* field;
        const char* text;
        const char* mode;
        const char* message;
    } cases[] = {
        {"description", "", "standard", "Champ obligatoire."},
        {"quantity", "0", "standard", "Quantité ou montant invalide."},
        {"quantity", "-2", "standard", "Quantité : nombre positif attendu."},
        {"quantity", "2,5", "standard", ""},
        {"quantity", "1e3", "standard", "Quantité : nombre attendu."},
        {"quantity", "0,0000004", "standard", "Quantité : au plus 6 décimales."},
        {"unit_price", "abc", "standard", "Prix d’achat HT : nombre attendu."},
        {"unit_price", "1e3", "standard", "Prix d’achat HT : nombre attendu."},
        {"unit_price", "-5", "standard", "Prix d’achat HT : nombre positif attendu."},
        {"unit_price", "1.234,5", "standard", "Prix d’achat HT : nombre attendu."},
        // The price is stored in cents: a third decimal would be lost unseen.
        {"unit_price", "0,004", "standard", "Prix d’achat HT : au plus 2 décimales."},
        {"unit_price", "0,123456789012345678", "standard", "Prix d’achat HT : au plus 2 décimales."},
        {"unit_price", "12345678901234567890", "standard", "Prix d’achat HT : nombre attendu."},
        {"sale_price", "-5", "regie", "Prix de vente HT : nombre positif attendu."},
        {"unit_price", "", "standard", "Champ obligatoire."},
        {"sale_price", "", "regie", "Champ obligatoire."},
        {"sale_price", "", "standard", ""},
    };
    for (const auto& item : cases) {
        // A new page per case, so that no error text is left over from the case before.
        PurchaseEditorPage page(std::nullopt, WorkspaceService());
        page.setMode(QString::fromLatin1(item.mode));
        page.headerField("supplier_code")->setText(QStringLiteral("MDL"));
        page.headerField("supplier_name")->setText(QStringLiteral("Moulin"));
        page.lineField(0, "description")->setText(QStringLiteral("Farine"));
        // The other fields get valid values, so a failed validation can come from the field under
        // test alone.
        page.lineField(0, "unit_price")->setText(QStringLiteral("2"));
        page.lineField(0, "sale_price")->setText(QStringLiteral("3"));
        QLineEdit* field = page.lineField(0, QString::fromLatin1(item.field));
        field->setText(QString::fromUtf8(item.text));
        // validate() must return true exactly when no message is expected.
        EXPECT_EQ(page.validate(), QString::fromUtf8(item.message).isEmpty()) << item.field << " " << item.text;
        // The message belongs to the frame around the input, so the parent is read and not the
        // line edit.
        auto* decorated = qobject_cast<TiskrelDecoratedField*>(field->parentWidget());
        ASSERT_NE(decorated, nullptr);
        EXPECT_EQ(decorated->errorText(), QString::fromUtf8(item.message)) << item.field << " " << item.text;
    }
    PurchaseEditorPage blank(std::nullopt, WorkspaceService());
    // save() validates by itself: a blank form is not posted, even though validate() was not
    // called first.
    blank.save();
    kit::settle(5);
    EXPECT_EQ(backend.count("POST", "/g/purchases"), 0);
}

TEST_F(PurchasePagesTest, APickedProductWithoutPurchasePriceLeavesThePrice)
{
    // The picker reads products from a second base, /p, so both bases are loaded before the page
    // is built.
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\nPRODUCTS_API_BASE_URL=%1/p\n").arg(backend.baseUrl()));
    // The product has a sale price and no purchase price.
    backend.on("GET", "/p/products", 200,
               R"({"data": [{"id": 7, "uuid": "p-7", "name": "Pain au chocolat", "prices": [{"type": "sale", "amount": 1.6, "active": true}]}],
                   "current_page": 1, "last_page": 1, "total": 1})");
    PurchaseEditorPage page(std::nullopt, WorkspaceService());
    page.resize(1000, 900);
    page.show();
    page.lineField(0, "unit_price")->setText(QStringLiteral("0.9"));
    kit::click(kit::byKey(&page, "purchase-line-pick", true));
    QWidget* row = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        // The search field turns up at some point during the wait. Typing just while it is empty
        // keeps a later try from adding the word a second time.
        if (auto* search = kit::byKey<QLineEdit>(page.window(), "product-picker-search", true); search && search->text().isEmpty())
            kit::typeText(search, QStringLiteral("pain"));
        return (row = kit::byKey(page.window(), "product-picker-row", true)) != nullptr;
    }));
    kit::click(row);
    ASSERT_TRUE(kit::waitUntil([&] { return page.lineField(0, "product_uuid")->text() == u"p-7"; }));
    EXPECT_EQ(page.lineField(0, "description")->text(), "Pain au chocolat");
    // The typed price stays exactly as it was, point included; a value written by the page would
    // have had a comma, like the sale price below.
    EXPECT_EQ(page.lineField(0, "unit_price")->text(), "0.9");
    EXPECT_EQ(page.lineField(0, "sale_price")->text(), "1,6");
    EXPECT_EQ(kit::byKey<QPushButton>(&page, "purchase-line-pick")->text(), "Changer le produit associé");
}

TEST_F(PurchasePagesTest, LinesAreAddedAndDeletedDownToOne)
{
    PurchaseEditorPage page(std::nullopt, WorkspaceService());
    page.show();
    page.addLine();
    EXPECT_EQ(page.lineCount(), 2);
    // The remove buttons come into view once there are two lines.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, "purchase-line-remove", true) != nullptr; }));
    page.removeLine(0);
    EXPECT_EQ(page.lineCount(), 1);
    // Removing the last line does nothing, so the editor keeps one line to fill in.
    page.removeLine(0);
    EXPECT_EQ(page.lineCount(), 1);
}

TEST_F(PurchasePagesTest, Screenshots)
{
    // The figures agree with each other: 20 sacks at 2800 cents make 56000, and 15 received out of
    // 20 leave 5.
    order(R"({"id": 12, "external_id": "EXT-9", "purchase_order_number": "BC-4", "supplier_name": "Moulin de la Dyle", "can_manage": true,
              "can_edit": true, "status": "ordered", "total_minor": 56000, "ordered_at": "2027-03-02", "reception_method": "Livraison",
              "lines": [{"description": "Farine T65", "brand": "Dyle", "supplier_reference": "FAR-65", "quantity": 20, "unit": "sac",
                         "unit_price_minor": 2800, "total_minor": 56000, "remaining_quantity": 5}],
              "receipts": [{"received_at": "2027-03-05", "lines_count": 1, "quantity": 15, "status": "done"}]})");
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-purchase-shots")
                                               : QString::fromLocal8Bit(artifacts) + QStringLiteral("/purchases");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        // The theme is set before the pages are built, so they are created with its colours.
        TiskrelTheme::apply(dark);
        auto page = openDetail();
        EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/purchase-detail-%1.png").arg(dark ? "dark" : "light")));
        // Reading the order through the pointer needs a loaded page, which openDetail() has waited
        // for.
        PurchaseEditorPage editor(*page->order(), WorkspaceService());
        editor.resize(1000, 900);
        editor.show();
        kit::settle(5);
        EXPECT_TRUE(editor.grab().save(folder + QStringLiteral("/purchase-editor-%1.png").arg(dark ? "dark" : "light")));
    }
    // This fixture's own TearDown does not touch the theme, so the light one is put back here for
    // the tests that follow.
    TiskrelTheme::apply(false);
}

} // namespace
