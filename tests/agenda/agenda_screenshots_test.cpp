#include "agenda/agenda_detail_sheet.h"
#include "agenda/agenda_editor_pickers.h"
#include "agenda/agenda_page.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QByteArray kShotBoard = R"({"data":{"date":"2025-03-05","title":"Mercredi 5 mars 2025",
  "columns":[{"id":"w1","name":"Marie Dupont","is_me":true,"color":"#2E7D32"},{"id":"w2","name":"Jean Martin","color":"#1565C0"},
             {"id":"r4","name":"Camion","kind":"resource","color":"#F57C00"}],
  "upcoming":[{"id":"11","title":"Entretien chaudière","starts_at":"2025-03-05T08:00:00","ends_at":"2025-03-05T09:30:00","status":"planned",
               "status_label":"Planifié","client":{"name":"Boulangerie Dupont"},"workers":[{"keycloak_id":"w1","name":"Marie Dupont"}]},
              {"id":"12","title":"Pose de panneaux photovoltaïques sur la toiture sud du hangar","starts_at":"2025-03-05T10:00:00",
               "status":"cancelled","status_label":"Annulé","workers":[{"keycloak_id":"w2","name":"Jean Martin"}],"resources":[{"id":4,"name":"Camion"}]},
              {"id":"13","title":"Réunion de chantier","status":"planned","status_label":"Planifié"}]},
  "meta":{"can_manage":true}})";

const QByteArray kShotDetail = R"({"data":{"id":"11","title":"Entretien chaudière","series":true,"status":"planned","status_label":"Planifié",
  "is_private":true,"starts_at":"2025-03-05T08:00:00","ends_at":"2025-03-05T09:30:00","type":{"id":2,"name":"Entretien"},
  "client":{"name":"Boulangerie Dupont","phone":"+32 470 12 34 56"},"address":"Rue des Lilas 4 B, 5000 Namur",
  "description":"Contrôle annuel et nettoyage du brûleur.","internal_note":"Code porte 1234",
  "workers":[{"keycloak_id":"w1","name":"Marie Dupont"}],"resources":[{"id":4,"name":"Camion"}]}})";

QCoro::Task<void> shotPicker(QWidget* host) { (void)co_await AgendaClientPicker::pick(host, AgendaService()); }

class AgendaScreenshotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        Clock::setForTesting(QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
        backend.on("GET", "/g/agenda", 200, kShotBoard);
        backend.on("GET", "/g/agenda/11", 200, kShotDetail);
        backend.on("GET", "/g/clients/search", 200,
                   R"({"data":[{"id":5,"display_name":"Boulangerie Dupont","email":"info@dupont.be","phone":"081 22 33 44",
                       "default_address":{"street":"Rue des Lilas","number":4,"postal_code":5000,"city":"Namur"}},{"id":6,"company_name":"Menuiserie Martin"}]})");
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/agenda");
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        TiskrelTheme::apply(false);
        Clock::setForTesting(std::nullopt);
        AppConfig::unload();
    }
    void save(QWidget* window, const QString& name, bool dark)
    {
        kit::settle(5);
        EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/agenda-%1-%2.png").arg(name, dark ? "dark" : "light")));
    }
    static void closeRoute(QWidget* window, const QString& key)
    {
        if (FocusRoute* route = FocusRoute::of(kit::byKey(window, key)))
            route->close();
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(window, key, true); }));
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    QString folder;
    ScopedTunable wait{kAgendaClientSearchWait, 1ms};
};

} // namespace

TEST_F(AgendaScreenshotsTest, ListChooserSheetAndPickers)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TiskrelTheme::apply(dark);
        AgendaPage page(QStringLiteral("liste"), false);
        page.resize(900, 720);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && kit::byKey(&page, QStringLiteral("agenda-list-11"), true); }));
        save(&page, QStringLiteral("list"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"agenda-period", "agenda-previous", "agenda-next", "agenda-calendars", "agenda-refresh",
                                                      "agenda-today", "agenda-view-jour", "agenda-view-semaine", "agenda-view-liste",
                                                      "agenda-list-11", "agenda-list-12", "agenda-list-13"}));

        kit::click(kit::waitForControl(&page, QStringLiteral("agenda-calendars")));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("agenda-calendar-r4"), true); }));
        kit::click(kit::byKey(&page, QStringLiteral("agenda-calendar-w2")));
        save(&page, QStringLiteral("calendars"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"agenda-calendars-all", "agenda-calendars-workers", "agenda-calendars-resources",
                                                      "agenda-calendar-w1", "agenda-calendar-w2", "agenda-calendar-r4"}));
        kit::click(kit::byKey(&page, QStringLiteral("agenda-calendar-w2")));
        closeRoute(&page, QStringLiteral("agenda-calendars-sheet"));

        kit::click(kit::waitForControl(&page, QStringLiteral("agenda-list-11")));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("agenda-detail-sheet"), true); }));
        save(&page, QStringLiteral("detail"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"agenda-detail-badge", "agenda-detail-title", "agenda-detail-when",
                                                      "agenda-edit-event", "agenda-cancel-event", "agenda-delete-event"}));
        closeRoute(&page, QStringLiteral("agenda-detail-sheet"));
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && AuthenticatedHttpClient::requestsInFlight() == 0; }));

        launch(&page, shotPicker(&page));
        QWidget* field = kit::waitForControl(&page, QStringLiteral("agenda-client-search"));
        ASSERT_TRUE(field);
        kit::typeText(field, QStringLiteral("Dup"));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("agenda-client-result-6"), true); }));
        save(&page, QStringLiteral("client-picker"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"agenda-client-search", "agenda-client-result-5", "agenda-client-result-6"}));
        closeRoute(&page, QStringLiteral("agenda-client-picker"));

        QWidget card;
        card.resize(460, 380);
        TiskrelTheme::setRole(&card, QStringLiteral("card"));
        auto* assignment = new AgendaAssignmentPicker(
            QStringLiteral("Ressources"), QStringLiteral("agenda-resource"),
            {{QStringLiteral("4"), QStringLiteral("Camion"), QColor("#F57C00"), QStringLiteral("local_shipping")},
             {QStringLiteral("5"), QStringLiteral("Nacelle élévatrice"), std::nullopt, std::nullopt},
             {QStringLiteral("6"), QStringLiteral("Remorque"), QColor("#1565C0"), std::nullopt}},
            {QStringLiteral("4")}, {}, &card);
        assignment->setGeometry(16, 16, 428, 340);
        card.show();
        save(&card, QStringLiteral("assignment"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&card, {"agenda-resource-count", "agenda-resource-search", "agenda-resource-4",
                                                      "agenda-resource-5", "agenda-resource-6"}));
    }
}
