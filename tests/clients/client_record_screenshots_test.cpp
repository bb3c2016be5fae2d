#include "clients/client_detail_page.h"
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

// Renders the record's summary and identity sections to PNG files for a look
// by eye: under $TISKREL_ARTIFACTS/clients when set, else the temporary folder.
namespace {

QString clientShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-client-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/clients");
    QDir().mkpath(base);
    return base;
}

const char* kShotClient = R"({"data":{"id":7,"type":"entreprise","display_name":"Café du Marché","company_name":"Café du Marché SRL",
  "email":"contact@cafedumarche.example.test","phone_mobile":"+32 470 12 34 02","phone_fixed":"010 45 67 89","language":"fr",
  "notes":"Livraison avant 7 h, entrée par la cour.","vat_number":"BE0403019261","is_reseller":true,"reseller_discount_rate":12.5,
  "addresses":[{"street":"Rue de la Station","number":"2","postal_code":"1300","city":"Ottignies","is_default":true}],
  "contacts":[{"id":1},{"id":2}],"billing":{"vat_number":"BE0403019261","peppol_participant_id":"0208:0403019261",
  "payment_terms_label":"30 jours date de facture","vies_status":"valid","vies_checked_at":"2026-03-05T10:12:00+01:00",
  "vies_proof":{"consultation_number":"WAPIAAAAZ8QKH1AB"}}}})";

} // namespace

class ClientRecordScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override
    {
        AppConfig::unload();
        TiskrelTheme::apply(false);
    }
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
};

TEST_P(ClientRecordScreenshots, SummaryAndIdentity)
{
    const bool dark = GetParam();
    TiskrelTheme::apply(dark);
    AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    backend.on("GET", "/c/clients/7", 200, kShotClient);
    backend.on("GET", "/g/company/features", 200, R"({"data":{"resellers":true}})");
    const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (const int width : {1200, 520}) {
        ClientDetailPage page(7);
        page.resize(width, 900);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return page.client().has_value() && !page.isLoading(); }));
        kit::settle(5);
        const QString size = width > 600 ? QStringLiteral("wide") : QStringLiteral("narrow");
        EXPECT_TRUE(page.grab().save(clientShotsFolder() + QStringLiteral("/summary-%1-%2.png").arg(size, scheme)));
        page._select(ClientSection::identity);
        kit::settle(5);
        EXPECT_TRUE(page.grab().save(clientShotsFolder() + QStringLiteral("/identity-%1-%2.png").arg(size, scheme)));
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, ClientRecordScreenshots, ::testing::Values(false, true));
