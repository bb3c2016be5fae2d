#include "gestion_test_support.h"

#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "gestion/gestion_document_detail_page.h"
#include "gestion/gestion_documents_page.h"
#include "support/screen_checks.h"

#include <QDir>

// Draws the orders list and an order's detail page at a desktop and a phone
// width, light and dark, to PNG files for a look by eye: under
// $TISKREL_ARTIFACTS/documents when set, else a folder of the temporary directory.
namespace {

using namespace gestion_test;

QString documentsShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-document-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/documents");
    QDir().mkpath(base);
    return base;
}

class GestionDocumentsScreenshots : public BackendTest, public ::testing::WithParamInterface<bool> {
    // Chips speak the documents' words, as in the program.

protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        TiskrelTheme::apply(GetParam());
        Clock::setForTesting(QDateTime(QDate(2026, 12, 10), QTime(10, 0)));
        backend.on("GET", "/g/orders", 200,
                   R"({"data":[{"id":1,"document_number":"BC-2026-0001","status":"confirmed","document_date":"2026-12-01","total_minor":6267,)"
                   R"("client_snapshot":{"display_name":"Café du Marché"},"metadata":{"for_date":"2026-12-05"}},)"
                   R"({"id":3,"status":"processing","locked":true,"document_date":"2026-12-04","total_minor":594,)"
                   R"("metadata":{"shop_order_reference":"WEB-1042","customer_name":"Nina Dubois","shop_name":"Boutique en ligne"}}],)"
                   R"("meta":{"last_page":1,"total":2}})");
        backend.on("GET", "/g/orders/1", 200,
                   R"({"data":{"id":1,"document_number":"BC-2026-0001","status":"confirmed","document_date":"2026-12-01","total_minor":6267,)"
                   R"("subtotal_minor":5700,"tax_minor":567,"currency":"EUR","client_snapshot":{"display_name":"Café du Marché"},)"
                   R"("lines":[{"id":1,"line_type":"product","description":"Pain de campagne","quantity":12,"unit_price_minor":350,)"
                   R"("total_minor":4200,"tax_snapshot":{"tax_rate":6}}]},)"
                   R"("capabilities":{"manage":true},"postal":{"can_send":true,"addresses":[],"sends":[]}})");
    }
    void TearDown() override
    {
        Clock::setForTesting(std::nullopt);
        TiskrelTheme::apply(false);
        BackendTest::TearDown();
    }
    // Standing alone, the list draws its own header with its two actions in a
    // row, which holds it wider than a phone (in the shell they go to the top bar).
    void shoot(QWidget& page, const char* name, int width, const QStringList& keys, const std::function<bool()>& ready,
               bool exactWidth = true)
    {
        page.resize(width, 820);
        page.show();
        ASSERT_TRUE(kit::waitUntil(ready)) << name;
        kit::settle(10);
        if (exactWidth)
            EXPECT_EQ(page.width(), width) << name;
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, keys)) << name << " " << width;
        const QString file = QStringLiteral("%1/%2-%3-%4.png").arg(documentsShotsFolder(), QString::fromLatin1(name),
                                                                   GetParam() ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(width);
        EXPECT_TRUE(page.grab().save(file)) << file.toStdString();
    }
};

TEST_P(GestionDocumentsScreenshots, OrdersListAndOrderDetail)
{
    for (const int width : {1200, 420}) {
        GestionDocumentsPage list(GestionDocumentKind::orders);
        shoot(list, "orders", width, {"documents-search", "filters-apply", "documents-new"},
              [&] { return kit::byText(&list, QStringLiteral("WEB-1042")) != nullptr; }, width > 600);
        GestionDocumentDetailPage detail(GestionDocumentKind::orders, QStringLiteral("1"), GestionService());
        shoot(detail, "order-detail", width, {}, [&] { return detail.view() != nullptr; });
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, GestionDocumentsScreenshots, ::testing::Bool());

} // namespace
