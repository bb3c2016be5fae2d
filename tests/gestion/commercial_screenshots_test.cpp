/*
 * Renders document pages, the reminders page and the payment dialog from scripted backend answers
 * and saves each as a PNG. Every test runs once per theme; the fixture sets the theme, a fixed
 * clock and the two document answers, and shoot() waits for a page to be ready, checks its layout
 * and writes the picture. No picture is compared with a reference: a test fails when a page does
 * not load, does not keep the asked width, does not pass the drawing check or cannot be saved.
 */
#include "gestion_test_support.h"

#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "gestion/commercial_detail_page.h"
#include "gestion/invoice_reminders_page.h"
#include "gestion/widgets/manual_payment.h"
#include "core/utils/async.h"
#include "support/screen_checks.h"

#include <QDir>

#include <memory>

// Draws an invoice refused by the Peppol network and a quote at a desktop and
// a phone width, light and dark, to PNG files for a look by eye: under
// $TISKREL_ARTIFACTS/documents when set, else a folder of the temporary directory.
namespace {

using namespace gestion_test;

// The parameter is the theme: true for dark, false for light. It is applied in SetUp and also goes
// into the file names.
class CommercialScreenshots : public BackendTest, public ::testing::WithParamInterface<bool> {
    // Chips speak the documents' words, as in the program.

protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        TiskrelTheme::apply(GetParam());
        // A fixed day keeps what the pages derive from the clock the same on each run. It agrees
        // with the reminders data, where an invoice due on 2026-11-28 is 12 days late on
        // 2026-12-10.
        Clock::setForTesting(QDateTime(QDate(2026, 12, 10), QTime(10, 0)));
        // The raw strings need the j delimiter because a description ends with a parenthesis
        // followed by a quote, which would close a plain raw string. The amounts agree with each
        // other: 20661 + 4339 = 25000, and 25000 less the 5000 paid leaves 20000.
        backend.on("GET", "/g/invoices/131", 200,
                   R"j({"data":{"id":131,"document_number":"F-2026-0131","status":"issued","document_date":"2026-03-01","due_date":"2026-03-31",)j"
                   R"j("currency":"EUR","subtotal_minor":20661,"tax_minor":4339,"total_minor":25000,)j"
                   R"j("client_snapshot":{"display_name":"Lucas Peeters","email":"lucas.peeters@example.test"},)j"
                   R"j("lines":[{"id":1,"description":"Pains spéciaux (livraison mensuelle)","quantity":1,"unit_price_minor":20661,"total_minor":20661}]},)j"
                   R"j("capabilities":{"manage":true,"pay":true,"peppol":true,"credit":true},)j"
                   R"j("peppol":{"status":"failed","can_send":true,"error":"Le destinataire a refusé la facture : numéro de TVA inconnu."},)j"
                   R"j("settlement":{"total_minor":25000,"paid_minor":5000,"balance_minor":20000,"payments":[],"methods":[{"code":"cash","label":"Espèces"}]},)j"
                   R"j("postal":{"can_send":true,"addresses":[],"sends":[]}})j");
        // Here too the amounts add up, 12255 + 735 = 12990. Postal sending is refused, unlike on
        // the invoice, so the two pages differ in what they can offer.
        backend.on("GET", "/g/quotes/42", 200,
                   R"j({"data":{"id":42,"document_number":"DEV-2026-0042","status":"draft","current_version":2,"document_date":"2026-12-03",)j"
                   R"j("total_minor":12990,"subtotal_minor":12255,"tax_minor":735,"client_snapshot":{"display_name":"Café du Marché"},)j"
                   R"j("lines":[{"id":1,"description":"Buffet du matin","quantity":1,"unit_price_minor":12255,"total_minor":12255}]},)j"
                   R"j("capabilities":{"manage":true},"postal":{"can_send":false}})j");
    }
    void TearDown() override
    {
        // The clock and the theme are shared by the whole process, so they are put back for the
        // tests that follow.
        Clock::setForTesting(std::nullopt);
        TiskrelTheme::apply(false);
        BackendTest::TearDown();
    }
    // The ready condition tells when the page has its content, since the answers arrive
    // asynchronously. A failed ASSERT leaves just this function: the caller goes on with its next
    // picture.
    void shoot(QWidget& page, const char* name, int width, const std::function<bool()>& ready)
    {
        page.resize(width, 820);
        page.show();
        ASSERT_TRUE(kit::waitUntil(ready)) << name;
        kit::settle(10);
        // A page whose minimum width is larger than the asked one would be widened by Qt; this
        // catches it, above all at 420 px.
        EXPECT_EQ(page.width(), width) << name;
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {})) << name << " " << width;
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        const QString folder = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-document-shots")
                                                   : QString::fromLocal8Bit(artifacts) + QStringLiteral("/documents");
        // Saving a pixmap does not create missing folders.
        QDir().mkpath(folder);
        // The name holds page, theme and width, for example invoice-detail-light-1200.png, so no
        // picture of a run overwrites another.
        const QString file = QStringLiteral("%1/%2-%3-%4.png").arg(folder, QString::fromLatin1(name),
                                                                   GetParam() ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(width);
        EXPECT_TRUE(page.grab().save(file)) << file.toStdString();
    }
};

TEST_P(CommercialScreenshots, RefusedInvoiceAndQuote)
{
    for (const int width : {1200, 420}) {
        CommercialDetailPage invoice(QStringLiteral("invoices"), QStringLiteral("131"));
        shoot(invoice, "invoice-detail", width, [&] { return invoice.view() != nullptr; });
        CommercialDetailPage quote(QStringLiteral("quotes"), QStringLiteral("42"));
        shoot(quote, "quote-detail", width, [&] { return quote.view() != nullptr; });
    }
}

// The flag is shared because the coroutine and the test both hold it; it turns true once the
// dialog has closed.
QCoro::Task<void> screenshotPayment(QWidget* host, std::shared_ptr<bool> done)
{
    // Kept in the coroutine's frame, so the list lives as long as the dialog is awaited.
    const QList<Json> methods{json::parse(R"j({"code":"transfer","label":"Virement"})j")};
    // Only shown: nothing is pressed.
    QCoro::Task<std::optional<Json>> shown = manualPaymentDialog(host, 12345, QStringLiteral("EUR"), methods, false, {.write = {}, .unknown = AfterUnknown::nothingToRead("a test write reads nothing back")});
    co_await std::move(shown);
    *done = true;
}

TEST_P(CommercialScreenshots, RemindersAndPaymentDialog)
{
    // Two contrasting entries: the first may charge fees and has a level due, the second is
    // paused, refused fees with a reason, and excluded. Its client uuid c4 is the one listed under
    // exclusions.
    backend.on("GET", "/g/invoice-reminders", 200,
               R"j({"data":[{"invoice":{"id":7,"document_number":"F-2026-0097","client_name":"Café du Marché","client_uuid":"c2","due_date":"2026-11-28",)j"
               R"j("balance_minor":31250},"fees":{"allowed":true,"indemnity_minor":4000,"interest_minor":125,"customer":"business"},)j"
               R"j("due_level":{"id":1,"label":"Rappel amical"},"last_reminder":{"level":"Rappel amical","date":"2026-11-30","channel":"sms"},)j"
               R"j("postal":{"can_send":true,"addresses":[{"key":"a","complete":true}]},"days_late":12},)j"
               R"j({"invoice":{"id":8,"document_number":"F-2026-0150","client_name":"Hôtel Les Tilleuls","client_uuid":"c4","balance_minor":126000},)j"
               R"j("fees":{"allowed":false,"reason":"Délai de grâce non écoulé"},"excluded":true,"paused":true,"days_late":1}],)j"
               R"j("levels":[{"id":1,"label":"Rappel amical"}],"exclusions":[{"client_uuid":"c4","client_name":"Hôtel Les Tilleuls","reason":"Litige"}]})j");
    for (const int width : {1200, 420}) {
        InvoiceRemindersPage reminders;
        shoot(reminders, "reminders", width, [&] { return kit::byKey(&reminders, QStringLiteral("reminders-totals"), true) != nullptr; });
    }
    QWidget host;
    auto done = std::make_shared<bool>(false);
    // The coroutine is started without being awaited, so the test can go on to show the host and
    // photograph the open dialog.
    launch(&host, screenshotPayment(&host, done));
    shoot(host, "manual-payment", 900, [&] { return kit::byKey(&host, QStringLiteral("manual-payment-submit"), true) != nullptr; });
    // Closing the dialog lets the coroutine finish. The wait that follows keeps the host, a local
    // of this test, alive until then.
    kit::click(kit::byKey(&host, QStringLiteral("manual-payment-cancel"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return *done; }));
}

// Bool() yields false and true, so each TEST_P above runs in light and in dark.
INSTANTIATE_TEST_SUITE_P(Themes, CommercialScreenshots, ::testing::Bool());

} // namespace
