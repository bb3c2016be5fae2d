/*
 * Tests the texts, list and detail page of purchase invoices, first as pure functions over JSON
 * and then through real widgets talking to a fake backend. The fixture replaces the payment dialog
 * with a scripted one that records its arguments and either dismisses or sends a prepared payment
 * through the real save callback. Tests register their answers before opening a page, press
 * widgets by key, and then read the snack bar, the viewer window or the recorded requests. Pages
 * and viewers may be separate top-level windows, so helpers search the application's windows and
 * the teardown closes those still visible. Request counts show whether something was reloaded,
 * repeated or never sent.
 */
#include "gestion_test_support.h"
#include "support/test_write.h"

#include "core/ui/snack_bar.h"
#include "core/utils/clock.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/notices.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/widgets/product_segments.h"
#include "gestion/document_cards.h"
#include "gestion/payment_dialogs.h"
#include "gestion/purchases/purchase_invoice_detail_page.h"
#include "gestion/purchases/purchase_invoice_rules.h"
#include "gestion/purchases/purchase_invoices_page.h"
#include "support/fake_plugins.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <memory>

namespace {

using namespace gestion_test;
using namespace std::chrono_literals;

// A real one-page PDF, written by Qt's own writer.
QByteArray invoicePdf()
{
    // Built once on first use and then shared, so the tests that serve a PDF do not each run the
    // writer.
    static const QByteArray bytes = [] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            // The inner scope matters: the painter is destroyed first and then the writer, which
            // finishes the document. Reading the buffer before that would give an incomplete PDF.
            QPdfWriter writer(&buffer);
            QPainter painter(&writer);
            painter.drawText(200, 200, QStringLiteral("Facture F-1"));
        }
        return buffer.data();
    }();
    return bytes;
}

// Builds one page of the list with ids that continue across pages of 30: page 2 starts at (2 - 1)
// * 30 + 0 + 1 = 31. The total of 35 matches a full page of 30 followed by one of 5; count sets
// the rows really sent, independently of that total.
QByteArray invoicesPage(int page, int last, int count)
{
    Json answer = Json::object();
    answer["data"] = Json::array();
    for (int i = 0; i < count; ++i)
        answer["data"].push_back(Json{{"id", (page - 1) * 30 + i + 1}, {"supplier_name", "Moulin " + std::to_string(i)}, {"total_minor", 1000}});
    answer["meta"] = Json{{"current_page", page}, {"last_page", last}, {"total", 35}};
    return QByteArray::fromStdString(answer.dump());
}

// Searches from the window of the given widget, since the bar need not be inside the page itself.
// Without a bar the result is an empty string, so a wait on a given message simply continues.
QString invoiceSnack(QWidget* any)
{
    auto* bar = kit::byKey<TiskrelSnackBar>(any->window(), QStringLiteral("tiskrel-snack-bar"));
    return bar ? bar->text() : QString();
}

// The viewer opens as its own window, so it is not found among a page's children. Hidden ones are
// skipped, which keeps a viewer that was closed but not yet destroyed from being returned.
PdfViewerPage* shownViewer()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* viewer = qobject_cast<PdfViewerPage*>(top); viewer && viewer->isVisible())
            return viewer;
    return nullptr;
}

// What the payment dialog was opened with, and what it gives back.
struct PaymentDialogScript {
    // Starts at -1 so that a dialog opened with a balance of 0 can be told from one that was never
    // opened.
    qint64 balance = -1;
    QString currency;
    QList<Json> methods;
    bool refund = false;
    int opened = 0;
    // Empty stands for a user who dismisses the dialog; a value is the payment that gets sent.
    std::optional<Json> answer;
};

// Owns the scripted dialog and the fake plugins for each test. The hook it installs captures this
// fixture, so it must be taken out again before the fixture is destroyed.
class PurchaseInvoicePagesTest : public BackendTest {
    // Chips speak the documents' words, as in the program.

protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        Clock::setForTesting(QDateTime(QDate(2027, 3, 9), QTime(10, 0)));
        // The hook is shared beyond this fixture, so the previous function is kept and put back in
        // TearDown.
        _savedDialog = manualPaymentDialogHook();
        manualPaymentDialogHook() = [this](QWidget*, qint64 balance, QString currency, QList<Json> methods, bool refund,
                                           DocumentDialogSave save) -> QCoro::Task<std::optional<Json>> {
            script.balance = balance;
            script.currency = currency;
            script.methods = methods;
            script.refund = refund;
            ++script.opened;
            // The arguments are recorded before the coroutine starts, so a test can check them
            // even when the payment is dismissed.
            return answerPayment(script.answer, std::move(save));
        };
    }
    void TearDown() override
    {
        manualPaymentDialogHook() = _savedDialog;
        Clock::setForTesting(std::nullopt);
        // A failed ASSERT can leave a viewer or detail window open; closing them here keeps
        // shownViewer() in the next test from finding an old one. The settle lets the closing
        // finish while the backend is still there.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->close();
        kit::settle(5);
        BackendTest::TearDown();
    }

    // The typed payment, sent as the dialog sends it; nothing when dismissed.
    static QCoro::Task<std::optional<Json>> answerPayment(std::optional<Json> payment, DocumentDialogSave save)
    {
        if (!payment)
            co_return std::nullopt;
        // Goes through the page's own save callback, so the POST and its body are really
        // exercised; only the form is replaced.
        co_return co_await save.write(testWrite(), *payment);
    }

    QList<RecordedRequest> lists() const { return backend.requests("GET", "/g/purchase-invoices"); }

    // Takes the bare invoice object and wraps it: {"id": 7} is served as {"data":{"id": 7}}. The
    // id in the path is fixed at 7, the one openDetail() asks for.
    void invoice(const char* json) { backend.on("GET", "/g/purchase-invoices/7", 200, QByteArray(R"({"data":)") + json + "}"); }

    // Needs invoice() to be called first, or the shown state is not reached. The wait uses EXPECT
    // because ASSERT returns without a value and cannot be used in a function that returns a page.
    std::unique_ptr<PurchaseInvoiceDetailPage> openDetail()
    {
        auto page = std::make_unique<PurchaseInvoiceDetailPage>(QStringLiteral("7"), GestionService());
        page->resize(960, 1400);
        page->show();
        EXPECT_TRUE(kit::waitUntil([&] { return page->state() == PurchaseInvoiceDetailPage::State::shown; }));
        kit::settle(5);
        return page;
    }

    std::unique_ptr<PurchaseInvoicesPage> openList()
    {
        auto page = std::make_unique<PurchaseInvoicesPage>();
        page->resize(1000, 700);
        page->show();
        // The request count is part of the condition so that a list which has not started reading
        // is not taken for one that has finished.
        EXPECT_TRUE(kit::waitUntil([&] { return !lists().isEmpty() && !page->list()->isLoading(); }));
        kit::settle(5);
        return page;
    }

    PaymentDialogScript script;
    // Twenty seconds keep a message on screen long enough for the waits to read it, even on a slow
    // machine.
    ScopedTunable snack{kSnackBarDuration, 20s};
    FakePlugins plugins;

private:
    ManualPaymentDialog _savedDialog;
};

// ---- texts

TEST(PurchaseInvoiceTexts, CountsStatusesTitlesAndFileNames)
{
    // Zero takes the singular, as French does; the plural starts at 2.
    EXPECT_EQ(purchaseInvoice::countLabel(0), "0 facture");
    EXPECT_EQ(purchaseInvoice::countLabel(1), "1 facture");
    EXPECT_EQ(purchaseInvoice::countLabel(2), "2 factures");

    // Each row isolates fallbacks. "rejected" is shown as "review"; a blank supplier gives way to
    // original_name; the text "true" does not count as locked, only the boolean does. For file
    // names, .XML is replaced by .pdf whatever its case, an existing .pdf ending is kept, and
    // another ending gets .pdf added: archive.xml.zip becomes archive.xml.zip.pdf, because the
    // .xml there is not at the end.
    const struct {
        const char* invoice;
        const char* status;
        const char* title;
        const char* subtitle;
        const char* fileName;
    } cases[] = {
        {R"({})", "review", "Facture", "", "facture.pdf"},
        {R"({"status": "validated", "supplier_name": "Moulin", "original_name": "f.pdf", "invoice_number": " F-12 ", "invoice_date": "2027-02-03"})",
         "validated", "Moulin", "F-12 · 03/02/2027", "f.pdf"},
        {R"({"status": "rejected", "locked": true, "document_type": "credit_note", "original_name": "FACTURE.XML"})", "review",
         "🔒 FACTURE.XML", "Note de crédit", "FACTURE.pdf"},
        {R"({"locked": "true", "supplier_name": "  ", "original_name": "scan.Pdf.pdf", "invoice_number": "  "})", "review", "scan.Pdf.pdf", "",
         "scan.Pdf.pdf"},
        {R"({"original_name": "archive.xml.zip"})", "review", "archive.xml.zip", "", "archive.xml.zip.pdf"},
    };
    for (const auto& item : cases) {
        const Json invoice = Json::parse(item.invoice);
        EXPECT_EQ(purchaseInvoice::reviewStatus(invoice), QString::fromUtf8(item.status)) << item.invoice;
        EXPECT_EQ(purchaseInvoice::listTitle(invoice), QString::fromUtf8(item.title)) << item.invoice;
        EXPECT_EQ(purchaseInvoice::listSubtitle(invoice), QString::fromUtf8(item.subtitle)) << item.invoice;
        EXPECT_EQ(purchaseInvoice::documentFileName(invoice), QString::fromUtf8(item.fileName)) << item.invoice;
    }
}

TEST(PurchaseInvoiceTexts, SizesSourcesAndTheLinkedOrder)
{
    // Sizes round up to whole units of 1024: 2048 gives 2, and one byte more gives 3. Numeric text
    // is accepted with spaces around it, while a missing or unreadable size counts as 0.
    const struct {
        const char* attachment;
        const char* size;
    } sizes[] = {
        {R"({"size": 2048})", "2 Ko"}, {R"({"size": 2049})", "3 Ko"}, {R"({})", "0 Ko"},     {R"({"size": " 1024 "})", "1 Ko"},
        {R"({"size": 1.5})", "1 Ko"},  {R"({"size": "abc"})", "0 Ko"}, {R"({"size": 0})", "0 Ko"},
    };
    for (const auto& item : sizes)
        EXPECT_EQ(purchaseInvoice::attachmentSize(Json::parse(item.attachment)), QString::fromUtf8(item.size)) << item.attachment;

    // A source that is not in the known set, such as "fax", gives a dash rather than the raw code.
    for (const auto& [source, label] : {std::pair{"upload", "Dépôt"}, std::pair{"email", "E-mail"}, std::pair{"peppol", "Peppol"},
                                        std::pair{"supplier_api", "API fournisseur"}, std::pair{"reprise", "Reprise"}, std::pair{"fax", "—"}})
        EXPECT_EQ(purchaseInvoice::sourceLabel(Json{{"source", source}}), QString::fromUtf8(label)) << source;
    EXPECT_EQ(purchaseInvoice::sourceLabel(Json::object()), "—");

    // With both references present the order number wins and EXT is not shown; the next case has a
    // blank number, so external_id takes its place.
    EXPECT_EQ(purchaseInvoice::linkedOrder(Json::parse(R"({"purchase": {"supplier_name": "Moulin", "purchase_order_number": "BC-4",
                                                                      "external_id": "EXT", "ordered_at": "2027-01-05"}})")),
              "Moulin · BC BC-4 · 05/01/2027");
    EXPECT_EQ(purchaseInvoice::linkedOrder(Json::parse(R"({"purchase": {"purchase_order_number": " ", "external_id": "EXT"}})")), "BC EXT");
    // A purchase that is not an object counts as no linked order.
    EXPECT_EQ(purchaseInvoice::linkedOrder(Json::parse(R"({"purchase": "BC-4"})")), "");
    EXPECT_EQ(purchaseInvoice::headingLine(Json::parse(R"({"invoice_number": " F-1 ", "invoice_date": "2027-01-02"})")), "N° F-1 · Du 02/01/2027");
    EXPECT_EQ(purchaseInvoice::headingLine(Json::object()), "");
}

// ---- list

TEST_F(PurchaseInvoicePagesTest, ARowShowsItsLockTypeTotalAndChip)
{
    // The first row has an unknown status and no total, so it must fall back to "À vérifier" and a
    // dash; the second has both.
    backend.on("GET", "/g/purchase-invoices", 200,
               R"({"data": [{"id": 1, "locked": true, "document_type": "credit_note", "original_name": "avoir.xml", "status": "odd",
                             "invoice_number": "NC-3"},
                            {"id": 2, "supplier_name": "Moulin", "status": "validated", "total_minor": 123456, "currency": "USD"}],
                   "meta": {"total": 2}})");
    auto page = openList();
    EXPECT_NE(kit::byText(page.get(), "2 factures"), nullptr);
    const QList<QLabel*> titles = page->findChildren<QLabel*>(QStringLiteral("purchase-invoice-title"));
    // Stops here on a wrong count, since the next lines index into the list.
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0]->text(), "🔒 avoir.xml");
    EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("purchase-invoice-meta"))[0]->text(), "NC-3 · Note de crédit");
    const QList<QLabel*> totals = page->findChildren<QLabel*>(QStringLiteral("purchase-invoice-total"));
    EXPECT_EQ(totals[0]->text(), "—");
    // 123456 minor units are 1234,56. The escapes are a narrow no-break space between thousands
    // and a no-break space before the currency, spelled out because they look like plain spaces in
    // the source.
    EXPECT_EQ(totals[1]->text(), "1\u202f234,56\u00a0USD");
    const QList<GestionStatusChip*> chips = page->findChildren<GestionStatusChip*>(QStringLiteral("purchase-invoice-chip"));
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->text(), "À vérifier");
    EXPECT_EQ(chips[1]->text(), "Validée");
    EXPECT_EQ(page->findChildren<DetailIconBadge*>(QStringLiteral("purchase-invoice-badge"))[0]->iconName(), "sticky_note_2");
}

TEST_F(PurchaseInvoicePagesTest, FiltersReachOnlyTheNextPageUntilFilterRestartsTheList)
{
    // Answers from the page asked for: 30 rows on page 1 and 5 on page 2, so the row count tells
    // which pages have been loaded.
    backend.on("GET", "/g/purchase-invoices", [](const RecordedRequest& request) {
        const int page = request.queryValue("page").toInt();
        return FakeResponse::json(200, invoicesPage(page, 2, page == 1 ? 30 : 5));
    });
    auto page = openList();
    EXPECT_EQ(lists().size(), 1);
    // Only spaces: the queries checked below have no search parameter, so a blank search is left
    // out.
    kit::typeText(kit::byKey(page.get(), "purchase-invoices-search"), QStringLiteral("   "));
    auto* segments = static_cast<ProductSegments*>(kit::byKey(page.get(), "purchase-invoices-status"));
    kit::click(segments->segment(1));
    page->findChild<QComboBox*>(QStringLiteral("purchase-invoices-locked"))->setCurrentIndex(1);
    kit::settle(5);
    // Three filters were changed and still only the opening request exists, with its 30 rows in
    // place.
    EXPECT_EQ(lists().size(), 1);
    EXPECT_EQ(page->list()->model()->rowCount(), 30);

    auto* bar = page->list()->view()->verticalScrollBar();
    // The maximum is set again on each pass because it can change while the view lays out its
    // rows; a single jump could stop short of the end and never ask for page 2.
    ASSERT_TRUE(kit::waitUntil([&] {
        bar->setValue(bar->maximum());
        return lists().size() == 2;
    }));
    // The next page already carries the new filters, although the first 30 rows were read without
    // them. The order of the parameters is part of the comparison.
    EXPECT_EQ(lists()[1].query, "status=review&locked=1&page=2&per_page=30");
    ASSERT_TRUE(kit::waitUntil([&] { return page->list()->model()->rowCount() == 35; }));

    kit::click(kit::byKey(page.get(), "purchase-invoices-apply"));
    // Going from 35 rows back to 30 shows that the list was replaced by page 1 and not extended.
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 3 && page->list()->model()->rowCount() == 30; }));
    EXPECT_EQ(lists()[2].query, "status=review&locked=1&page=1&per_page=30");
    EXPECT_EQ(page->listIdentity(), "purchase-invoices-1");
}

TEST_F(PurchaseInvoicePagesTest, TheDownloadOpensThePdfUnderItsOwnName)
{
    // Both the replaced ending and the default name are tried through the window title, which is
    // where the user sees them.
    const struct {
        const char* row;
        const char* name;
    } cases[] = {{R"({"id": 3, "original_name": "FACTURE.XML"})", "FACTURE.pdf"}, {R"({"id": 3})", "facture.pdf"}};
    backend.on("GET", "/g/purchase-invoices/3/document", [](const RecordedRequest&) { return FakeResponse{200, invoicePdf(), "application/pdf"}; });
    for (const auto& item : cases) {
        SCOPED_TRACE(item.row);
        // Registered again on each pass, so each case opens a fresh list with its own single row.
        backend.on("GET", "/g/purchase-invoices", 200, QByteArray(R"({"data": [)") + item.row + "]}");
        auto page = openList();
        kit::click(kit::byKey(page.get(), "purchase-invoice-download", true));
        PdfViewerPage* viewer = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (viewer = shownViewer()) != nullptr; }));
        EXPECT_EQ(viewer->scaffold()->title(), QString::fromUtf8(item.name));
        // The PDF form is requested explicitly, even for an invoice whose original is XML.
        EXPECT_EQ(backend.requests("GET", "/g/purchase-invoices/3/document").last().query, "format=pdf");
        // Closed before the next pass; otherwise shownViewer() could return this window and its
        // old title.
        viewer->close();
        kit::settle(5);
    }
}

TEST_F(PurchaseInvoicePagesTest, AFailedDownloadIsToldAndTheDetailDoesNotRestartTheList)
{
    backend.on("GET", "/g/purchase-invoices", 200, R"({"data": [{"id": 7, "supplier_name": "Moulin"}]})");
    backend.on("GET", "/g/purchase-invoices/7/document", 404, R"({"message": "Document absent."})");
    invoice(R"({"id": 7})");
    auto page = openList();
    kit::click(kit::byKey(page.get(), "purchase-invoice-download", true));
    // The text is the one from the 404 body, so the server's own reason reaches the user.
    ASSERT_TRUE(kit::waitUntil([&] { return invoiceSnack(page.get()) == u"Document absent."; }));

    kit::click(kit::byKey(page.get(), "purchase-invoice-row", true));
    PurchaseInvoiceDetailPage* detail = nullptr;
    // The detail opens as a top-level window and is accepted only once its state is shown, so that
    // it is closed after a complete read.
    ASSERT_TRUE(kit::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<PurchaseInvoiceDetailPage*>(top); found && found->state() == PurchaseInvoiceDetailPage::State::shown)
                detail = found;
        return detail != nullptr;
    }));
    detail->close();
    // Gives a reload triggered by the closing time to appear; without this wait the count of 1
    // would prove little.
    kit::settle(20);
    EXPECT_EQ(lists().size(), 1);
}

// ---- detail

TEST_F(PurchaseInvoicePagesTest, ACreditNoteShowsItsDifferencesAndPaysInRefundMode)
{
    // The amounts agree: 5000 in total less 1000 paid leaves 4000. The methods hold one proper
    // object and the bare text "x", which must be dropped before the dialog receives them.
    invoice(R"({"id": 7, "document_type": "credit_note", "status": "validated", "currency": "EUR", "credited_invoice_number": "F-2026-9",
                "validated_at": "2027-02-10", "total_minor": 5000,
                "settlement": {"can_pay": true, "paid_minor": 1000, "balance_minor": 4000,
                               "methods": [{"code": "transfer", "label": "Virement"}, "x"], "lines": []}})");
    backend.on("POST", "/g/purchase-invoices/7/payments", 200, R"({"data": {}})");
    // "40.00" is the whole balance of 4000 minor units, written as the form would give it.
    script.answer = Json::parse(R"({"payment_date": "2027-03-09", "method": "transfer", "amount": "40.00"})");
    auto page = openDetail();
    EXPECT_NE(kit::byKey(page.get(), "purchase-invoice-credit-note"), nullptr);
    for (const char* text : {"Note de crédit", "Facture créditée", "F-2026-9", "Validée le", "10/02/2027", "Remboursements"})
        EXPECT_NE(kit::byText(page.get(), QString::fromUtf8(text)), nullptr) << text;
    auto* paid = kit::byKey<QPushButton>(page.get(), "purchase-invoice-paid");
    ASSERT_NE(paid, nullptr);
    // The key is the same as for an ordinary invoice; only the wording changes, from "Payée" to
    // "Remboursée".
    EXPECT_EQ(paid->text(), "Remboursée");

    kit::click(paid);
    ASSERT_TRUE(kit::waitUntil([&] { return invoiceSnack(page.get()) == u"Paiement enregistré."; }));
    EXPECT_TRUE(script.refund);
    EXPECT_EQ(script.balance, 4000);
    EXPECT_EQ(script.currency, "EUR");
    // One method is left of the two entries, the object with a code and a label.
    ASSERT_EQ(script.methods.size(), 1);
    EXPECT_EQ(backend.requests("POST", "/g/purchase-invoices/7/payments").last().body,
              R"({"payment_date":"2027-03-09","method":"transfer","amount":"40.00"})");
    // The second GET is the detail being read again after the payment, since the POST answered
    // with an empty object.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/purchase-invoices/7") == 2; }));
}

TEST_F(PurchaseInvoicePagesTest, TheSettlementDecidesTheButtonAndTheCard)
{
    // The button follows can_pay and the card follows the settlement's content. No settlement
    // gives neither; can_pay true with nothing paid gives the button alone; the text "true" is not
    // the boolean, so the third case has no button, but its 250 paid and one line bring the card.
    const struct {
        const char* invoice;
        bool button;
        bool card;
        const char* label;
    } cases[] = {
        {R"({"id": 7, "validated_at": "2027-02-10"})", false, false, ""},
        {R"({"id": 7, "settlement": {"can_pay": true, "paid_minor": 0}})", true, false, "Payée"},
        {R"({"id": 7, "settlement": {"can_pay": "true", "paid_minor": 250, "lines": [{"date": "01/03/2027", "method": "Virement",
                                                                                        "amount_minor": 250}]}})",
         false, true, ""},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.invoice);
        invoice(item.invoice);
        // The page lives for one pass only, so the next case reads its own invoice afresh.
        auto page = openDetail();
        auto* paid = kit::byKey<QPushButton>(page.get(), "purchase-invoice-paid");
        EXPECT_EQ(paid != nullptr, item.button);
        if (paid)
            EXPECT_EQ(paid->text(), QString::fromUtf8(item.label));
        EXPECT_EQ(kit::byKey<SettlementCard>(page.get(), "purchase-invoice-settlement") != nullptr, item.card);
        // Not validated: no validation date, even when the answer has one.
        EXPECT_EQ(kit::byText(page.get(), "Validée le"), nullptr);
        EXPECT_EQ(kit::byKey(page.get(), "purchase-invoice-lock"), nullptr);
    }

    // A settlement that may be paid without a balance opens the dialog at 0; dismissed, nothing is sent.
    invoice(R"({"id": 7, "settlement": {"can_pay": true}})");
    auto page = openDetail();
    kit::click(kit::byKey(page.get(), "purchase-invoice-paid"));
    // Counts openings, because a dismissed dialog leaves no request to wait for.
    ASSERT_TRUE(kit::waitUntil([&] { return script.opened == 1; }));
    kit::settle(5);
    EXPECT_EQ(script.balance, 0);
    EXPECT_FALSE(script.refund);
    EXPECT_EQ(backend.count("POST", "/g/purchase-invoices/7/payments"), 0);
}

TEST_F(PurchaseInvoicePagesTest, NoticesSizesAndLines)
{
    // Mixes full and partial entries. Blank and null warnings disappear, an attachment without a
    // size shows 0 Ko, and a line without a description is called "Ligne". A quantity of 2 is
    // written as 2 and 2.5 as 2,50; the total of 450 becomes 4,50 €.
    invoice(R"({"id": 7, "locked": true, "lock_message": "Transmise le 01/03.", "source": "fax", "extraction_error": "Lecture impossible.",
                "warnings": ["Montant HT absent.", "   ", null, ""],
                "attachments": [{"index": 0, "filename": "a.pdf", "size": 2048}, {"index": 1, "filename": "b.xml", "size": 2049},
                                {"index": 2, "filename": "c"}],
                "lines": [{"description": "Farine", "quantity": 2, "total_minor": 450}, {"quantity": 2.5}, {"description": "Port"}]})");
    auto page = openDetail();
    EXPECT_NE(kit::byKey(page.get(), "purchase-invoice-lock-notice"), nullptr);
    EXPECT_TRUE(kit::byKey<TiskrelNotice>(page.get(), "purchase-invoice-extraction-error")->isError());
    const QList<TiskrelNotice*> warnings = page->findChildren<TiskrelNotice*>(QStringLiteral("purchase-invoice-warning"));
    // One of four entries remains: the blank one, the null and the empty one produce no notice.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0]->message(), "Montant HT absent.");
    for (const char* text : {"2 Ko", "3 Ko", "0 Ko", "Quantité 2", "Quantité 2,50", "Ligne", "—", "4,50\u00a0€"})
        EXPECT_NE(kit::byText(page.get(), QString::fromUtf8(text)), nullptr) << text;
    // Incomplete lines are kept, unlike blank warnings: all three entries appear.
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("purchase-invoice-line")).size(), 3);
    // The source outside the table.
    EXPECT_NE(kit::byText(page.get(), "—"), nullptr);
}

TEST_F(PurchaseInvoicePagesTest, TwoQuickPressesOpenTheDocumentOnce)
{
    invoice(R"({"id": 7, "original_name": "f.xml"})");
    backend.on("GET", "/g/purchase-invoices/7/document", [](const RecordedRequest&) {
        FakeResponse response{200, invoicePdf(), "application/pdf"};
        // The delay keeps the first request open while the second press arrives; an immediate
        // answer could hide a repeated request.
        response.delayMs = 300;
        return response;
    });
    auto page = openDetail();
    auto* button = kit::byKey<QPushButton>(page.get(), "purchase-invoice-document");
    // No event loop runs between the two presses, so the page must block the second one
    // synchronously, inside the first click.
    button->click();
    button->click();
    EXPECT_TRUE(page->isOpening());
    EXPECT_FALSE(button->isEnabled());
    PdfViewerPage* viewer = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (viewer = shownViewer()) != nullptr; }));
    EXPECT_EQ(viewer->scaffold()->title(), "f.pdf");
    // Counted once the viewer is up, when a second request would already have been recorded.
    EXPECT_EQ(backend.count("GET", "/g/purchase-invoices/7/document"), 1);
    viewer->close();
    // The block is temporary: after the viewer closes, the button must work again.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isOpening() && button->isEnabled(); }));
}

TEST_F(PurchaseInvoicePagesTest, AnAttachmentIsSavedUnderACleanNameAndABadIndexIsTold)
{
    // The first name tries to climb out of its folder, and the second entry gives its index as the
    // text "2" instead of a number.
    invoice(R"({"id": 7, "attachments": [{"index": 1, "filename": "../facture.xml", "mime": "application/xml", "size": 10},
                                         {"index": "2", "filename": "x.pdf", "mime": "application/pdf"}]})");
    backend.on("GET", "/g/purchase-invoices/7/attachments/1", [](const RecordedRequest&) { return FakeResponse{200, "<xml/>", "application/xml"}; });
    // An empty answer plays a user who cancels the choice of a save path; the suggested name is
    // still recorded, and that is what this test reads.
    plugins.savePathAnswers.append(std::nullopt);
    auto page = openDetail();
    const QList<QWidget*> rows = page->findChildren<QWidget*>(QStringLiteral("purchase-invoice-attachment"));
    ASSERT_EQ(rows.size(), 2);
    kit::click(rows[0]);
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.suggestedSaveNames.size() == 1; }));
    EXPECT_FALSE(plugins.suggestedSaveNames[0].contains(QStringLiteral("..")));
    EXPECT_FALSE(plugins.suggestedSaveNames[0].contains(QLatin1Char('/')));
    // The folder part is dropped altogether rather than replaced, leaving the plain file name.
    EXPECT_EQ(plugins.suggestedSaveNames[0], "facture.xml");
    // An XML attachment goes to the save dialog and does not open the PDF viewer.
    EXPECT_EQ(shownViewer(), nullptr);

    kit::click(rows[1]);
    ASSERT_TRUE(kit::waitUntil([&] { return invoiceSnack(page.get()) == u"Pièce jointe invalide."; }));
    // The text index is refused before a request is made, even though it could be read as 2.
    EXPECT_EQ(backend.count("GET", "/g/purchase-invoices/7/attachments/2"), 0);
}

TEST_F(PurchaseInvoicePagesTest, LockingAsksThenReloadsAndAFailedReadOffersARetry)
{
    // Only can_lock makes the lock button appear; the invoices without it in the settlement test
    // show none.
    invoice(R"({"id": 7, "can_lock": true})");
    backend.on("POST", "/g/purchase-invoices/7/lock", 200, R"({"data": {"id": 7, "locked": true}})");
    auto page = openDetail();
    kit::click(kit::byKey(page.get(), "purchase-invoice-lock"));
    QWidget* accept = nullptr;
    // The button only asks; the POST waits for the confirmation, which is looked up from the
    // window because it need not be a child of the page's content.
    ASSERT_TRUE(kit::waitUntil([&] { return (accept = kit::byKey(page->window(), "confirm-accept", true)) != nullptr; }));
    EXPECT_NE(kit::byText(page->window(), "Envoyé au comptable ?"), nullptr);
    EXPECT_EQ(static_cast<QPushButton*>(accept)->text(), "Verrouiller");
    kit::click(accept);
    ASSERT_TRUE(kit::waitUntil([&] { return invoiceSnack(page.get()) == u"Facture verrouillée : envoyée au comptable."; }));
    // The body is an empty JSON object, not an empty string.
    EXPECT_EQ(backend.requests("POST", "/g/purchase-invoices/7/lock").last().body, "{}");
    // The invoice is read again although the POST already returned it as locked, so the display
    // comes from a full read.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/purchase-invoices/7") == 2; }));

    // "data" that is not an object is a failed read.
    backend.on("GET", "/g/purchase-invoices/8", 200, R"({"data": [1]})");
    auto broken = std::make_unique<PurchaseInvoiceDetailPage>(QStringLiteral("8"), GestionService());
    broken->show();
    // The HTTP status is 200, so it is the shape of the answer alone that leads to the failed
    // state and its retry button.
    ASSERT_TRUE(kit::waitUntil([&] { return broken->state() == PurchaseInvoiceDetailPage::State::failed; }));
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(broken.get(), "Réessayer") != nullptr; }));
}

} // namespace
