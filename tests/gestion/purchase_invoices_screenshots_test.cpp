/*
 * Builds the real pages against canned JSON from a local fake backend and saves what they paint.
 * The fixture runs each test twice, its bool parameter choosing the dark theme. SetUp fixes theme,
 * clock, configuration and routes before a test creates a page, because the pages take all of
 * these from shared state. A test then waits for the awaited data or lets events settle, checks
 * that named widgets are well drawn, and hands the page to shot(). TearDown puts the shared state
 * back for the next test.
 */
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "gestion/expenses/expense_detail_page.h"
#include "gestion/expenses/expense_editor_page.h"
#include "gestion/expenses/expenses_page.h"
#include "gestion/purchases/purchase_invoice_detail_page.h"
#include "gestion/purchases/purchase_invoices_page.h"
#include "support/fake_backend.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

// Renders the purchase invoice and expense screens, light and dark, to PNG
// files for a look by eye: under $TISKREL_ARTIFACTS/gestion when set, else
// the temporary folder.
namespace {

QString invoiceShotsFolder()
{
    // qgetenv gives an empty array both for an unset and for an empty variable, so both take the
    // temporary folder.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-gestion-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/gestion");
    // Saving a pixmap does not create folders. mkpath adds absent parents and also succeeds when
    // the folder is already there, so calling this for each shot is fine.
    QDir().mkpath(base);
    return base;
}

// Amounts are in cents, and the settlement adds up: 20000 paid plus 28250 left is the total of
// 48250. Keep that when editing, or the picture contradicts itself. The second line has no
// quantity.
const char* kShotInvoice = R"({"data": {"id": 1, "status": "validated", "supplier_name": "Moulin de la Dyle", "original_name": "facture-118.pdf",
  "invoice_number": "F-2026-118", "invoice_date": "2026-11-28", "due_date": "2026-12-28", "total_minor": 48250, "subtotal_minor": 45519,
  "source": "peppol", "supplier_vat_number": "BE0412345678", "created_at": "2026-11-29", "validated_at": "2026-11-30", "can_lock": true,
  "settlement": {"can_pay": true, "paid_minor": 20000, "balance_minor": 28250, "lines": [{"date": "05/12/2026", "method": "Virement", "amount_minor": 20000}]},
  "purchase": {"supplier_name": "Moulin de la Dyle", "purchase_order_number": "BC-2026-0042", "ordered_at": "2026-11-20"},
  "attachments": [{"index": 0, "filename": "facture-118.pdf", "size": 48211}, {"index": 1, "filename": "../facture.xml", "size": 2049}],
  "lines": [{"description": "Farine T65, sac de 25 kg", "quantity": 12, "total_minor": 33000}, {"description": "Livraison", "total_minor": 3500}],
  "warnings": ["La TVA a été recalculée à partir des lignes."], "extraction_error": "La date d’échéance n’a pas pu être lue."}})";

// A bare object without a "data" envelope, because it is used twice: spliced into the list answer
// as its first row, and parsed directly for the detail page.
const char* kShotExpense = R"({"id": 3, "label": "Électricité novembre", "category": {"name": "Énergie", "color": "#FF8800"},
  "supplier_name": "Engie", "reference": "EL-2026-11", "expense_date": "2026-11-28", "due_date": "2026-12-10", "recurrence_label": "Mensuel",
  "tax_minor": 7182, "amount_minor": 41380, "payment_status": "paid", "status_label": "Payé", "payment_date": "2026-12-03",
  "payment_method": "Domiciliation", "notes": "Compteur du fournil.", "locked": true, "lock_message": "Transmis au comptable le 05/12/2026."})";

class PurchaseInvoiceScreenshots : public ::testing::TestWithParam<bool> {
    // Chips speak the documents' words, as in the program.

protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        // A fixed today keeps the pictures the same on any day. On 15 December 2026 the invoice
        // due on the 28th is still 13 days from its term.
        Clock::setForTesting(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
        // The fake server's base gets the suffix /g, which is why the routes below begin with /g.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        // Three rows of different shape: a locked credit note without supplier name, a complete
        // invoice, and a row with little more than a supplier. The list test waits for exactly
        // three rows.
        backend.on("GET", "/g/purchase-invoices", 200, R"({"data": [
          {"id": 2, "locked": true, "document_type": "credit_note", "original_name": "avoir-emballages.xml", "invoice_number": "NC-2026-07",
           "invoice_date": "2026-12-02", "total_minor": 6050},
          {"id": 1, "status": "validated", "supplier_name": "Moulin de la Dyle", "invoice_number": "F-2026-118", "invoice_date": "2026-11-28",
           "total_minor": 48250},
          {"id": 3, "supplier_name": "Laiterie du Sart"}], "meta": {"total": 3}})");
        backend.on("GET", "/g/purchase-invoices/1", 200, kShotInvoice);
        // The leading QByteArray makes the + a concatenation; two plain C strings could not be
        // added. The colour "bleu" is neither a hex code nor an English colour name, so one row is
        // drawn with an unusable colour.
        backend.on("GET", "/g/expenses", 200, QByteArray(R"({"data": [)") + kShotExpense + R"(,
          {"id": 1, "label": "Loyer de l’atelier", "category": {"name": "Loyer", "color": "#3366CC"}, "supplier_name": "Immo Wavre",
           "expense_date": "2026-12-01", "amount_minor": 180000, "overdue": true, "payment_status": "pending", "status_label": "En retard"},
          {"id": 2, "label": "Assurance incendie", "category": {"name": "Assurances", "color": "bleu"}, "expense_date": "2026-11-25",
           "amount_minor": 64200, "payment_status": "pending", "status_label": "À payer"}],
          "meta": {"can_manage": true, "total": 3, "categories": [{"id": 1, "name": "Loyer"}],
                   "totals": {"period_minor": 803033, "pending_minor": 413533, "overdue_minor": 244200, "excluding_tax_minor": 711691}}})");
        // The editor test waits for exactly one category, so adding one here means changing that
        // wait too.
        backend.on("GET", "/g/expense-categories", 200, R"({"data": [{"id": 1, "name": "Loyer"}]})");
    }
    void TearDown() override
    {
        // Pending events run first, while the configuration and the fixed clock are still in
        // place.
        kit::settle(5);
        AppConfig::unload();
        Clock::setForTesting(std::nullopt);
        TiskrelTheme::apply(false);
    }
    // The theme is part of the file name, so the second run does not overwrite the first: "list"
    // becomes purchase-invoices-list-dark.png or purchase-invoices-list-light.png. A failed save
    // is reported without stopping the test.
    void shot(QWidget* widget, const QString& name)
    {
        kit::settle(5);
        EXPECT_TRUE(widget->grab().save(invoiceShotsFolder() + QStringLiteral("/purchase-invoices-%1-%2.png").arg(name, GetParam() ? u"dark" : u"light")));
    }

    // Declared before the session, so it is built first and destroyed last.
    FakeBackend backend;
    TestSession session;
};

} // namespace

TEST_P(PurchaseInvoiceScreenshots, TheInvoiceListAndDetail)
{
    // A new page is built for each width, so the narrow picture owes nothing to a layout made at
    // 1000.
    for (const int width : {1000, 560}) {
        PurchaseInvoicesPage page;
        page.resize(width, 640);
        page.show();
        // Both conditions are needed: the rows may be in while the list still shows itself as
        // loading. ASSERT stops here, since a picture of a half-loaded page is of no use.
        ASSERT_TRUE(kit::waitUntil([&] { return page.list()->model()->rowCount() == 3 && !page.list()->isLoading(); }));
        kit::settle(5);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"purchase-invoices-search", "purchase-invoices-apply", "purchase-invoice-title"}));
        shot(&page, width < 700 ? QStringLiteral("list-narrow") : QStringLiteral("list"));
    }
    PurchaseInvoiceDetailPage detail(QStringLiteral("1"), GestionService());
    // grab() paints just the widget's own area, so the height decides how much of this long page
    // is in the picture.
    detail.resize(1000, 1700);
    detail.show();
    ASSERT_TRUE(kit::waitUntil([&] { return detail.state() == PurchaseInvoiceDetailPage::State::shown; }));
    kit::settle(5);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&detail, {"purchase-invoice-title", "purchase-invoice-total", "purchase-invoice-lock", "purchase-invoice-paid",
                                         "purchase-invoice-document"}));
    shot(&detail, QStringLiteral("detail"));
}

TEST_P(PurchaseInvoiceScreenshots, TheExpenseListDetailAndEditor)
{
    ExpensesPage page;
    page.resize(1100, 760);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.list()->model()->rowCount() == 3 && !page.list()->isLoading(); }));
    kit::settle(5);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"expenses-search", "expenses-status", "expenses-period", "expenses-totals"}));
    shot(&page, QStringLiteral("expenses"));

    // The expense is handed over already parsed, so there is no answer to wait for and settling is
    // enough.
    ExpenseDetailPage detail(json::parse(kShotExpense), GestionService());
    detail.resize(1000, 700);
    detail.show();
    kit::settle(5);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&detail, {"expense-title", "expense-chip", "expense-card", "expense-notes-card"}));
    shot(&detail, QStringLiteral("expense-detail"));

    ExpenseEditorPage editor(GestionService(), {});
    editor.resize(1000, 900);
    editor.show();
    // The categories come from the backend after the editor is shown; without this wait the
    // picture could catch the form before they arrive.
    ASSERT_TRUE(kit::waitUntil([&] { return editor.categories().size() == 1; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&editor, {"expense-field-label", "expense-field-amount", "expense-field-tax", "expense-field-notes"}));
    shot(&editor, QStringLiteral("expense-editor"));
}

// The lambda names the runs, so they read as .../light and .../dark instead of .../0 and .../1.
INSTANTIATE_TEST_SUITE_P(Themes, PurchaseInvoiceScreenshots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
