#include "gestion_test_support.h"

#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "gestion/commercial_detail_page.h"
#include "support/screen_checks.h"

#include <QDir>

// Draws an invoice refused by the Peppol network and a quote at a desktop and
// a phone width, light and dark, to PNG files for a look by eye: under
// $TISKREL_ARTIFACTS/documents when set, else a folder of the temporary directory.
namespace {

using namespace gestion_test;

class CommercialScreenshots : public BackendTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        TiskrelTheme::apply(GetParam());
        Clock::setForTesting(QDateTime(QDate(2026, 12, 10), QTime(10, 0)));
        backend.on("GET", "/g/invoices/131", 200,
                   R"j({"data":{"id":131,"document_number":"F-2026-0131","status":"issued","document_date":"2026-03-01","due_date":"2026-03-31",)j"
                   R"j("currency":"EUR","subtotal_minor":20661,"tax_minor":4339,"total_minor":25000,)j"
                   R"j("client_snapshot":{"display_name":"Lucas Peeters","email":"lucas.peeters@example.test"},)j"
                   R"j("lines":[{"id":1,"description":"Pains spéciaux (livraison mensuelle)","quantity":1,"unit_price_minor":20661,"total_minor":20661}]},)j"
                   R"j("capabilities":{"manage":true,"pay":true,"peppol":true,"credit":true},)j"
                   R"j("peppol":{"status":"failed","can_send":true,"error":"Le destinataire a refusé la facture : numéro de TVA inconnu."},)j"
                   R"j("settlement":{"total_minor":25000,"paid_minor":5000,"balance_minor":20000,"payments":[],"methods":[{"code":"cash","label":"Espèces"}]},)j"
                   R"j("postal":{"can_send":true,"addresses":[],"sends":[]}})j");
        backend.on("GET", "/g/quotes/42", 200,
                   R"j({"data":{"id":42,"document_number":"DEV-2026-0042","status":"draft","current_version":2,"document_date":"2026-12-03",)j"
                   R"j("total_minor":12990,"subtotal_minor":12255,"tax_minor":735,"client_snapshot":{"display_name":"Café du Marché"},)j"
                   R"j("lines":[{"id":1,"description":"Buffet du matin","quantity":1,"unit_price_minor":12255,"total_minor":12255}]},)j"
                   R"j("capabilities":{"manage":true},"postal":{"can_send":false}})j");
    }
    void TearDown() override
    {
        Clock::setForTesting(std::nullopt);
        TiskrelTheme::apply(false);
        BackendTest::TearDown();
    }
    void shoot(CommercialDetailPage& page, const char* name, int width)
    {
        page.resize(width, 820);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return page.view() != nullptr; })) << name;
        kit::settle(10);
        EXPECT_EQ(page.width(), width) << name;
        EXPECT_TRUE(kit::drawnWell(&page, {})) << name << " " << width;
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        const QString folder = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-document-shots")
                                                   : QString::fromLocal8Bit(artifacts) + QStringLiteral("/documents");
        QDir().mkpath(folder);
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
        shoot(invoice, "invoice-detail", width);
        CommercialDetailPage quote(QStringLiteral("quotes"), QStringLiteral("42"));
        shoot(quote, "quote-detail", width);
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, CommercialScreenshots, ::testing::Bool());

} // namespace
