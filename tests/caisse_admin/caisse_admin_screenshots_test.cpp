#include "caisse/caisse_admin_page.h"
#include "caisse/caisse_admin_pages.h"
#include "caisse/store_caisse_settings.h"
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "settings/settings_form.h"
#include "settings/settings_hubs.h"
#include "settings/settings_list_card.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QPixmap>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Renders the back-office sections, the stores' page and the page of the
// module in both schemes to PNG files for a look by eye: under
// $TISKREL_ARTIFACTS when set, else a temporary folder.
namespace {

QString caisseAdminShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-caisse-admin-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/caisse_admin");
    QDir().mkpath(base);
    return base;
}

class CaisseAdminScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/gestion\n").arg(backend.baseUrl()));
        backend.on("GET", "/gestion/caisse/tills", 200, R"({"data":[{"id":1,"name":"Caisse 1","store_name":"Boutique Centre","active":true},
            {"id":2,"name":"Caisse 2","store_name":"Marché de la gare","active":false}]})");
        backend.on("GET", "/gestion/caisse/objectives", 200, R"({"data":{"sellers":[
            {"name":"Léa Martin","keycloak_id":"k-1","target_minor":null,"achieved_minor":0,"progress":null},
            {"name":"Tom Peeters","keycloak_id":"k-2","target_minor":500000,"achieved_minor":337550,"progress":67.51},
            {"name":"Nina Dubois","keycloak_id":"k-3","target_minor":200000,"achieved_minor":270000,"progress":135}]}})");
        backend.on("GET", "/gestion/caisse/stock-outbox", 200, R"({"data":[
            {"id":9,"document_number":"T-2026-0042","line_count":3,"attempts":2,"last_error":null},
            {"id":10,"document_number":"T-2026-0045","line_count":1,"attempts":5,"last_error":"Dépôt introuvable"}]})");
        backend.on("GET", "/gestion/caisse/stores", 200, R"({"data":[{"id":"s-1","name":"Boutique Centre"},{"id":"s-2","name":"Marché de la gare"}]})");
        backend.on("GET", "/gestion/caisse/settings", 200, R"({"data":{
            "settings":{"ticket":{"auto_send_mode":"selected","auto_send_method_id":7},"display":{"price_mode":"ttc","show_reference":true}},
            "effective_settings":{"printer":{"enabled":true,"host":"192.168.1.50","port":9100,"auto_print":true},
                                  "quick_order":{"ticket_copies":1,"show_prices":true,"quantity_rules":"guide"}},
            "sending_methods":[{"id":3,"name":"SMS","channel":"sms","active":true},{"id":7,"name":"Ancien courriel","channel":"email","active":false}]}})");
        backend.on("GET", "/gestion/caisse/stores/s-1/settings", 200, R"({"data":{
            "settings":{"printer":{"paper_mm":58,"enabled":false},"quick_order":{"delivery_points":[
                {"label":"Marché du samedi","address":"Place du Jeu de Balle, 1000 Bruxelles"},{"label":"Gare"}]}},
            "inherited_settings":{"printer":{"enabled":true,"host":"192.168.1.50","port":9100,"paper_mm":80,"auto_print":true},
                                  "ticket":{"auto_send_mode":"selected","auto_send_method_id":7},
                                  "quick_order":{"date_shortcuts":[{"label":"Noël","date":"2026-12-25"},{"label":"Braderie"}]}},
            "sending_methods":[{"id":3,"name":"SMS","channel":"sms","active":true}]}})");
    }
    void TearDown() override
    {
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }
    QString name(const char* what) const
    {
        return QString::fromLatin1(what) + (GetParam() ? QStringLiteral("-dark") : QStringLiteral("-light"));
    }
    QWidget* framed(QWidget* widget, int width, int height)
    {
        auto* frame = new QWidget();
        windows.emplace_back(frame);
        auto* column = new QVBoxLayout(frame);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(widget);
        frame->resize(width, height);
        frame->show();
        return frame;
    }
    bool save(QWidget* widget, const QString& file)
    {
        kit::settle(5);
        const QPixmap shot = widget->grab();
        return !shot.isNull() && shot.save(caisseAdminShotsFolder() + QLatin1Char('/') + file + QStringLiteral(".png"));
    }
    static bool loaded(QWidget* root)
    {
        for (SettingsListCard* card : root->findChildren<SettingsListCard*>())
            if (card->isLoading())
                return false;
        for (SettingsForm* form : root->findChildren<SettingsForm*>())
            if (form->isLoading())
                return false;
        for (QuickOrderListSettings* card : root->findChildren<QuickOrderListSettings*>())
            if (card->isLoading())
                return false;
        return true;
    }

    TestSession session;
    FakeBackend backend;
    std::vector<std::unique_ptr<QWidget>> windows;
};

} // namespace

TEST_P(CaisseAdminScreenshots, SalesHubSections)
{
    registerCaisseAdminPages();
    auto* hub = new SettingsModuleHub(SettingsHub::ventes);
    QWidget* frame = framed(hub, 1280, 860);
    const std::pair<int, const char*> sections[] = {
        {0, "hub-caisse-settings"}, {5, "hub-store-list"}, {6, "hub-tills"}, {8, "hub-objectives"}};
    for (const auto& [index, file] : sections) {
        hub->_select(index);
        ASSERT_TRUE(kit::waitUntil([&] { return hub->content() && loaded(hub->content()); })) << file;
        EXPECT_TRUE(save(frame, name(file)));
    }
}

TEST_P(CaisseAdminScreenshots, StorePageAndModulePage)
{
    auto* store = new StoreCaisseSettingsPage(nullptr, QStringLiteral("s-1"), QStringLiteral("Boutique Centre"));
    QWidget* storeFrame = framed(store, 1100, 1500);
    ASSERT_TRUE(kit::waitUntil([&] { return store->form() && loaded(store); }));
    EXPECT_TRUE(save(storeFrame, name("store-settings")));

    auto* page = new CaisseAdminPage(CaisseSection::stockOutbox);
    QWidget* pageFrame = framed(page, 1000, 520);
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
    EXPECT_TRUE(save(pageFrame, name("stock-outbox")));
}

INSTANTIATE_TEST_SUITE_P(Schemes, CaisseAdminScreenshots, ::testing::Values(false, true));
