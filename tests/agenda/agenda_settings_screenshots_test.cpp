#include "agenda/agenda_settings_page.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/theme.h"
#include "settings/settings_pages.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kShotSettings = R"({"data":{"visibility":"selected","visible_workers":["w2"],"columns":["w1"],
  "palette":["#17695C","#2E7D32","#1565C0","#6A1B9A","#C62828","#F57C00","#FFD600","#475467"],
  "visibilities":{"nobody":"Mon agenda seulement","selected":"Collaborateurs choisis","all":"Tous les agendas"},
  "workers":[{"keycloak_id":"w1","name":"Marie Dupont","is_me":true},{"keycloak_id":"w2","name":"Jean Martin"},{"keycloak_id":"w3","name":"Luc Renard"}],
  "types":[{"id":"1","name":"Entretien chaudière","color":"#2E7D32","duration_minutes":90,"icon":"settings"},
           {"id":"2","name":"Livraison","color":"#FFD600","duration_minutes":45,"icon":"licorne"},
           {"id":"3","name":"Ancienne visite","color":"#C62828","duration_minutes":30,"icon":"home","active":false}],
  "resources":[{"id":4,"name":"Camion","category_label":"Véhicule","color":"#F57C00"}],"can_manage":true}})";

class AgendaSettingsScreenshotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/agenda/parametres", 200, kShotSettings);
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/agenda");
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }
    void save(QWidget* window, const QString& name, bool dark)
    {
        kit::settle(5);
        EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/agenda-settings-%1-%2.png").arg(name, dark ? "dark" : "light")));
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    QString folder;
};

} // namespace

TEST_F(AgendaSettingsScreenshotsTest, PersonalBlocksAndTypes)
{
    registerSettingsPages();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TiskrelTheme::apply(dark);
        AgendaSettingsHubPage hub;
        hub.resize(1280, 900);
        hub.show();
        AgendaSettingsPage& page = *hub.agendaPage();
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && kit::byKey(&page, QStringLiteral("agenda-visible-w3"), true); }));
        save(&hub, QStringLiteral("personal"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&hub, {"agenda-visibility-nobody", "agenda-visibility-selected", "agenda-visibility-all",
                                                     "agenda-visible-search", "agenda-visible-w1", "agenda-visible-w2", "agenda-visible-w3",
                                                     "agenda-settings-save", "settings-sidebar"}));

        hub.selectTab(1);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("agenda-type-2"), true); }));
        kit::click(kit::byKey(&page, QStringLiteral("agenda-type-2-header")));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("agenda-type-delete"), true); }));
        save(&hub, QStringLiteral("types"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&hub, {"agenda-types-count", "agenda-settings-types-search", "agenda-type-new", "agenda-type-1",
                                                     "agenda-type-icon-calendar", "agenda-color-choice"}));
    }
}
