/*
 * Renders the agenda settings hub in the light and dark themes against a fake server, saves its
 * screens as PNG files and checks that the named controls are drawn well. The fixture points the
 * configuration at the fake backend and chooses the output folder; the tests build a hub per
 * theme, move through its tabs and wait for a control before grabbing the window. The server's
 * answer has to be registered and the theme applied before a hub is built. Theme and configuration
 * outlast a single test, so TearDown puts both back.
 */
#include "agenda/agenda_company_sections.h"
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

// Visibility is "selected" and names w2 alone, so the list has workers both inside and outside the
// choice. Type 3 is inactive, next to two active ones.
const QByteArray kShotSettings = R"({"data":{"visibility":"selected","visible_workers":["w2"],"columns":["w1"],
  "palette":["#17695C","#2E7D32","#1565C0","#6A1B9A","#C62828","#F57C00","#FFD600","#475467"],
  "visibilities":{"nobody":"Mon agenda seulement","selected":"Collaborateurs choisis","all":"Tous les agendas"},
  "workers":[{"keycloak_id":"w1","name":"Marie Dupont","is_me":true},{"keycloak_id":"w2","name":"Jean Martin"},{"keycloak_id":"w3","name":"Luc Renard"}],
  "types":[{"id":"1","name":"Entretien chaudière","color":"#2E7D32","duration_minutes":90,"icon":"settings"},
           {"id":"2","name":"Livraison","color":"#FFD600","duration_minutes":45,"icon":"licorne"},
           {"id":"3","name":"Ancienne visite","color":"#C62828","duration_minutes":30,"icon":"home","active":false}],
  "resources":[{"id":4,"name":"Camion","category_label":"Véhicule","color":"#F57C00"}],"can_manage":true}})";

// Weekday 3 has hours neither for the company nor for Marie, yet the hours tab is expected to show
// agenda-hours-3-start: a day without hours keeps its row.
const QByteArray kShotCompany = R"({"data":{"palette":["#17695C","#2E7D32","#1565C0","#6A1B9A"],"can_manage":true,
  "workers":[{"keycloak_id":"w1","name":"Marie Dupont","is_me":true}],
  "categories":{"vehicle":"Véhicule","room":"Salle","equipment":"Matériel"},
  "resources":[{"id":4,"name":"Camion","category":"vehicle","category_label":"Véhicule","color":"#F57C00","description":"Livraisons"},
               {"id":5,"name":"Salle d’exposition","category":"room","category_label":"Salle","color":"#1565C0","active":false}],
  "caldav":{"active":true,"url":"https://cal.example.test/dav/","user":"marie.dupont","last_used_at":"2025-03-04T18:30:00Z"},
  "travel":{"origin":{"label":"Rue des Lilas 4, 5000 Namur"}},
  "messages":{"events":[{"key":"confirmation","label":"Confirmation","enabled":true,"channel":"both","subject":"Votre rendez-vous","body":"Bonjour {client},\nvotre rendez-vous du {date} est confirmé."},
                        {"key":"reminder","label":"Rappel la veille","enabled":false,"channel":"sms"}],"reminder_hours":17,"quiet_start":"20:00","quiet_end":"08:00"},
  "hours":{"company":[{"weekday":1,"start":"08:00","end":"17:00"},{"weekday":2,"start":"08:00","end":"17:00"},{"weekday":4,"start":"08:00","end":"12:00"}],
           "workers":[{"keycloak_id":"w1","name":"Marie Dupont","own":true,"days":[{"weekday":1,"start":"07:30","end":"15:30"}]}]}}})";

class AgendaSettingsScreenshotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The /g/ at the end of the base URL comes before the service's own path, hence routes
        // such as /g/agenda/parametres.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/agenda/parametres", 200, kShotSettings);
        // Unset or empty, the variable gives way to the system's temporary folder, so the tests
        // also run where no artifacts folder is set.
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/agenda");
        // QPixmap::save creates no folders, so the path must exist before the first picture is
        // written.
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        // The theme holds for the whole process; without this a test that ended in dark would hand
        // dark on to the next.
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }
    // Settles the window first, then grabs it. The name "personal" with dark set gives
    // agenda-settings-personal-dark.png, and a second run writes over it.
    void save(QWidget* window, const QString& name, bool dark)
    {
        kit::settle(5);
        EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/agenda-settings-%1-%2.png").arg(name, dark ? "dark" : "light")));
    }

    // Declared first and so destroyed last, after the session and the plugins.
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
        // The end of loading is not enough: the row of w3, the last worker in the answer, shows
        // that the list has been built too.
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && kit::byKey(&page, QStringLiteral("agenda-visible-w3"), true); }));
        save(&hub, QStringLiteral("personal"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&hub, {"agenda-visibility-nobody", "agenda-visibility-selected", "agenda-visibility-all",
                                                     "agenda-visible-search", "agenda-visible-w1", "agenda-visible-w2", "agenda-visible-w3",
                                                     "agenda-settings-save", "settings-sidebar"}));

        hub.selectTab(1);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("agenda-type-2"), true); }));
        kit::click(kit::byKey(&page, QStringLiteral("agenda-type-2-header")));
        // The delete button comes with the opened card, so it tells that the click on the header
        // has taken effect before the picture is taken.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("agenda-type-delete"), true); }));
        save(&hub, QStringLiteral("types"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&hub, {"agenda-types-count", "agenda-settings-types-search", "agenda-type-new", "agenda-type-1",
                                                     "agenda-type-icon-calendar", "agenda-color-choice"}));
    }
}

TEST_F(AgendaSettingsScreenshotsTest, CompanySectionsAndBothDayRows)
{
    registerSettingsPages();
    // Takes the place of the personal answer from SetUp, and must do so before the first hub asks
    // for it.
    backend.on("GET", "/g/agenda/parametres", 200, kShotCompany);
    struct Tab {
        int index;
        const char* name;
        QString open; // a card header to open first, if any
        // The first key doubles as the sign that the tab is ready. It is awaited before the card
        // in "open" is clicked, so it must be a control that shows while that card is still
        // closed.
        QStringList keys;
    };
    const Tab tabs[] = {
        {2, "resources", "agenda-resource-4-header", {"agenda-resources-count", "agenda-resource-new", "agenda-resource-5", "agenda-resource-form"}},
        {3, "calendars", {}, {"agenda-calendars-section", "agenda-caldav-issue", "agenda-caldav-revoke", "agenda-caldav-status"}},
        {4, "messages", "agenda-message-confirmation-header", {"agenda-reminder-hour", "agenda-message-channel", "agenda-message-subject",
                                                              "agenda-message-body", "agenda-quiet-start", "agenda-quiet-end", "agenda-messages-save"}},
        {5, "travel", {}, {"agenda-travel-section", "agenda-travel-office-button"}},
        {6, "hours", "agenda-hours-w1-header", {"agenda-hours-company", "agenda-hours-3-start", "agenda-hours-save"}},
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TiskrelTheme::apply(dark);
        AgendaSettingsHubPage hub;
        hub.resize(1280, 1000);
        hub.show();
        AgendaSettingsPage& page = *hub.agendaPage();
        // One hub serves the five tabs in turn; the settings answer stays the same throughout.
        for (const Tab& tab : tabs) {
            SCOPED_TRACE(tab.name);
            hub.selectTab(tab.index);
            ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && kit::byKey(&page, tab.keys.first(), true); }));
            if (!tab.open.isEmpty())
                kit::click(kit::byKey(&page, tab.open));
            save(&hub, QString::fromLatin1(tab.name), dark);
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(&hub, tab.keys));
        }
        // The hours grid is also drawn by itself, from the same answer decoded directly. The
        // answer must keep its "hours" part, as data.hours is read below without a check.
        AgendaSettingsData data = AgendaSettingsData::fromJson(Json::parse(kShotCompany.toStdString())["data"]);
        for (const int width : {400, 470}) {
            // The grid needs a save callback; nothing here presses save, so it simply reports
            // success.
            _HoursGrid grid(data.hours->company, QStringLiteral("Enregistrer cet horaire"), [](Json) -> QCoro::Task<bool> { co_return true; });
            grid.resize(width, grid.sizeHint().height());
            grid.show();
            kit::settle(5);
            // The height is taken a second time because the size hint can change once the rows
            // have been laid out at this width.
            grid.resize(width, grid.sizeHint().height());
            save(&grid, QStringLiteral("hours-%1").arg(width), dark);
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(&grid, {"agenda-hours-1-start", "agenda-hours-1-end", "agenda-hours-1-close", "agenda-hours-save"}));
        }
    }
}
