/*
 * Pictures of the agenda screens, taken in the light and the dark theme from fixed JSON served by
 * a fake backend. Each test opens a real widget, waits until the piece it needs is there, saves a
 * PNG and then checks that a list of keyed widgets is drawn well. The JSON constants, the frozen
 * clock and the keys in the tests depend on each other: an id such as 11, w1 or r4 in a payload
 * reappears in the key that a test waits for. The fixture sets the theme, clock and configuration
 * for the whole process and puts them back after each test.
 */
#include "agenda/agenda_detail_sheet.h"
#include "agenda/agenda_editor_page.h"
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

// The three upcoming rows go from full to bare. 11 has both times, a client and a worker. 12 has a
// long title, no end and a cancelled status. 13 has no time and nobody assigned. The list test
// looks for a card for each of them.
const QByteArray kShotBoard = R"({"data":{"date":"2025-03-05","title":"Mercredi 5 mars 2025",
  "columns":[{"id":"w1","name":"Marie Dupont","is_me":true,"color":"#2E7D32"},{"id":"w2","name":"Jean Martin","color":"#1565C0"},
             {"id":"r4","name":"Camion","kind":"resource","color":"#F57C00"}],
  "upcoming":[{"id":"11","title":"Entretien chaudière","starts_at":"2025-03-05T08:00:00","ends_at":"2025-03-05T09:30:00","status":"planned",
               "status_label":"Planifié","client":{"name":"Boulangerie Dupont"},"workers":[{"keycloak_id":"w1","name":"Marie Dupont"}]},
              {"id":"12","title":"Pose de panneaux photovoltaïques sur la toiture sud du hangar","starts_at":"2025-03-05T10:00:00",
               "status":"cancelled","status_label":"Annulé","workers":[{"keycloak_id":"w2","name":"Jean Martin"}],"resources":[{"id":4,"name":"Camion"}]},
              {"id":"13","title":"Réunion de chantier","status":"planned","status_label":"Planifié"}]},
  "meta":{"can_manage":true}})";

// Used twice: as the answer to GET /g/agenda/11 for the detail sheet, and as the appointment that
// shotEditor opens. Its type 2, worker w1 and resource 4 also stand among the choices given to the
// editor, so keep those ids in step.
const QByteArray kShotDetail = R"({"data":{"id":"11","title":"Entretien chaudière","series":true,"status":"planned","status_label":"Planifié",
  "is_private":true,"starts_at":"2025-03-05T08:00:00","ends_at":"2025-03-05T09:30:00","type":{"id":2,"name":"Entretien"},
  "client":{"name":"Boulangerie Dupont","phone":"+32 470 12 34 56"},"address":"Rue des Lilas 4 B, 5000 Namur",
  "description":"Contrôle annuel et nettoyage du brûleur.","internal_note":"Code porte 1234",
  "workers":[{"keycloak_id":"w1","name":"Marie Dupont"}],"resources":[{"id":4,"name":"Camion"}]}})";

// The day and the week of the planning: overlaps, a series, a masked and a
// cancelled block, bands of every kind, a whole-day appointment.
const QByteArray kShotPlanningColumns = R"("columns":[{"id":"w1","name":"Marie Dupont","initials":"MD","is_me":true,"color":"#2E7D32"},
             {"id":"w2","name":"Jean Martin","color":"#1565C0"},{"id":"r4","name":"Camion","kind":"resource","color":"#F57C00"}])";
// Minutes count from midnight: 480 is 08:00, and 90 minutes more gives 09:30. Appointments 12 (600
// to 660) and 13 (630 to 650) overlap, so they carry lanes 0 and 1 of 2. Appointment 12 is listed
// again under r4, which is why an id alone does not identify a block and the day view's keys add
// the column, as in agenda-entry-11-w1.
const QByteArray kShotPlanningEntries = R"("entries":[
  {"id":"11","column":"w1","day":"2025-03-05","title":"Entretien chaudière","client":"Boulangerie Dupont","time":"08:00 – 09:30","start_minutes":480,
   "duration_minutes":90,"symbol":"↻","type":{"icon":"settings"}},
  {"id":"12","column":"w1","day":"2025-03-05","title":"Pose de panneaux","time":"10:00 – 11:00","start_minutes":600,"duration_minutes":60,
   "lane":0,"lanes":2,"conflict":true,"type":{"icon":"solar"}},
  {"id":"13","column":"w1","day":"2025-03-05","title":"Appel fournisseur","time":"10:30 – 10:50","start_minutes":630,"duration_minutes":20,
   "lane":1,"lanes":2,"type":{"icon":"phone"}},
  {"id":"12","column":"r4","day":"2025-03-05","title":"Pose de panneaux","time":"10:00 – 11:00","start_minutes":600,"duration_minutes":60},
  {"id":"14","column":"w2","day":"2025-03-05","title":"Occupé","time":"13:00 – 14:00","start_minutes":780,"duration_minutes":60,"masked":true,"private":true},
  {"id":"15","column":"w2","day":"2025-03-05","title":"Visite annulée","time":"15:00 – 16:00","start_minutes":900,"duration_minutes":60,"status":"cancelled"},
  {"id":"16","column":"w2","day":"2025-03-04","title":"Livraison farine","time":"09:00 – 10:00","start_minutes":540,"duration_minutes":60},
  {"id":"17","column":"w1","day":"2025-03-06","title":"Salon","all_day":true,"start_minutes":0,"duration_minutes":1440}],
  "absences":[{"column":"w2","day":"2025-03-05","label":"Formation","top_minutes":1020,"height_minutes":120}],
  "closed":[{"column":"w1","day":"2025-03-05","top_minutes":720,"height_minutes":60}],
  "travels":[{"column":"w1","day":"2025-03-05","label":"Namur → Wépion","departure_time":"09:40","top_minutes":575,"height_minutes":25},
             {"column":"w2","day":"2025-03-05","label":"Trop loin","departure_time":"12:20","top_minutes":740,"height_minutes":40,"feasible":false}])";

// Builds the answer for the day or the week. Just the title and the list of days differ. The
// entries are the same in both, so the day answer also holds 16 (4 March) and 17 (6 March), which
// lie outside its single day.
QByteArray shotPlanning(bool week)
{
    // The week runs from Monday 3 to Sunday 9 March, and the week test checks the first and the
    // last date. The day marked is_today has to agree with the clock frozen in SetUp.
    const QByteArray days = week ? R"("days":[{"date":"2025-03-03","weekday":"lun.","label":"3 mars"},{"date":"2025-03-04","weekday":"mar.","label":"4 mars"},
        {"date":"2025-03-05","weekday":"mer.","label":"5 mars","is_today":true},{"date":"2025-03-06","weekday":"jeu.","label":"6 mars"},
        {"date":"2025-03-07","weekday":"ven.","label":"7 mars"},{"date":"2025-03-08","weekday":"sam.","label":"8 mars"},
        {"date":"2025-03-09","weekday":"dim.","label":"9 mars"}])"
                                 : R"("days":[{"date":"2025-03-05","weekday":"mer.","label":"5 mars","is_today":true}])";
    // The columns and entries constants are bare JSON members without outer braces, so the commas
    // and closing braces are supplied here. QByteArray wraps the title because two plain character
    // pointers cannot be added. The hours 7 to 20 leave room for the latest band, which ends at
    // 1020 + 120 = 1140 minutes, or 19:00.
    return R"({"data":{"date":"2025-03-05","title":")" + QByteArray(week ? "Semaine du 3 au 9 mars 2025" : "Mercredi 5 mars 2025") + R"(",)" + days +
           "," + kShotPlanningColumns + "," + kShotPlanningEntries +
           R"(},"meta":{"can_manage":true,"hours":{"start":7,"end":20},"types":[{"id":2,"name":"Entretien","default_duration_minutes":90}],
           "workers":[{"keycloak_id":"w1","name":"Marie Dupont"},{"keycloak_id":"w2","name":"Jean Martin"}],"resources":[{"id":4,"name":"Camion","color":"#F57C00"}]}})";
}

// Opens the editor on an existing appointment and stays suspended until the page's task ends, so
// the tests launch it instead of awaiting it. The host is held by pointer and must outlive the
// editor. The result is dropped because the picture is what counts.
QCoro::Task<void> shotEditor(QWidget* host)
{
    AgendaEditorPage::Inputs inputs{.service = AgendaService(),
                                    .types = {{2, QStringLiteral("Entretien"), 90, true}},
                                    .workers = {{QStringLiteral("w1"), QStringLiteral("Marie Dupont")}, {QStringLiteral("w2"), QStringLiteral("Jean Martin")}},
                                    .resources = {{4, QStringLiteral("Camion"), QStringLiteral("#F57C00")}},
                                    .appointment = AgendaEventDetail::fromJson(json::parse(kShotDetail)["data"]),
                                    .day = QDate(2025, 3, 5),
                                    .defaultWorker = QStringLiteral("w1")};
    (void)co_await AgendaEditorPage::open(host, std::move(inputs));
}

// Launched without being awaited for the same reason as shotEditor: the test has to type and take
// its picture while the picker is still open.
QCoro::Task<void> shotPicker(QWidget* host) { (void)co_await AgendaClientPicker::pick(host, AgendaService()); }

// The members are built before SetUp runs, so the backend already has its address when the
// configuration is written.
class AgendaScreenshotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The base address ends in /g/, which is why the routes below start with /g.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        // Frozen on the day the payloads mark as today. With the real clock, the pictures would
        // change with the day of the run.
        Clock::setForTesting(QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
        // Default board for the list test. DayWeekAndEditor registers the same method and path
        // again and relies on the later registration being the one that answers.
        backend.on("GET", "/g/agenda", 200, kShotBoard);
        backend.on("GET", "/g/agenda/11", 200, kShotDetail);
        // One client with every detail and one with just a company name, so the picker is drawn
        // with a full row and a bare one. The street number and the postal code are JSON numbers
        // here, not text.
        backend.on("GET", "/g/clients/search", 200,
                   R"({"data":[{"id":5,"display_name":"Boulangerie Dupont","email":"info@dupont.be","phone":"081 22 33 44",
                       "default_address":{"street":"Rue des Lilas","number":4,"postal_code":5000,"city":"Namur"}},{"id":6,"company_name":"Menuiserie Martin"}]})");
        // An unset variable reads as empty, so the pictures then go to the temporary folder.
        // mkpath creates missing parents and also succeeds when the folder is already there.
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/agenda");
        QDir().mkpath(folder);
    }
    // Runs even after a failed ASSERT in the test body, so a broken test does not leave its dark
    // theme, frozen clock or server address to the next one.
    void TearDown() override
    {
        TiskrelTheme::apply(false);
        Clock::setForTesting(std::nullopt);
        AppConfig::unload();
    }
    // Saves one picture, for example agenda-list-dark.png. Both tests write to the same folder, so
    // a name used twice would overwrite the earlier picture. A failed save is recorded by EXPECT
    // and the test goes on.
    void save(QWidget* window, const QString& name, bool dark)
    {
        // Lets pending layout and painting finish first, since grab draws the widget as it stands
        // at that moment.
        kit::settle(5);
        EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/agenda-%1-%2.png").arg(name, dark ? "dark" : "light")));
    }
    // Closes the route that holds the keyed widget, then waits until the key is no longer found.
    // Without a route the wait alone decides. The ASSERT leaves this helper but not the calling
    // test, which continues with the failure recorded.
    static void closeRoute(QWidget* window, const QString& key)
    {
        if (FocusRoute* route = FocusRoute::of(kit::byKey(window, key)))
            route->close();
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(window, key, true); }));
    }

    // Declared first, so it is built before the other members and destroyed after them.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    QString folder;
    // One millisecond instead of the normal wait, so the picker test gets its results soon after
    // typing.
    ScopedTunable wait{kAgendaClientSearchWait, 1ms};
};

} // namespace

TEST_F(AgendaScreenshotsTest, ListChooserSheetAndPickers)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Applied before the page is built, so the page is created under the theme it is pictured
        // in.
        TiskrelTheme::apply(dark);
        AgendaPage page(QStringLiteral("liste"), false);
        page.resize(900, 720);
        page.show();
        // Both conditions matter: loading must be over and the card of appointment 11 must exist,
        // otherwise the picture could show an unfilled list.
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && kit::byKey(&page, QStringLiteral("agenda-list-11"), true); }));
        save(&page, QStringLiteral("list"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"agenda-period", "agenda-previous", "agenda-next", "agenda-calendars", "agenda-refresh",
                                                      "agenda-today", "agenda-view-jour", "agenda-view-semaine", "agenda-view-liste",
                                                      "agenda-list-11", "agenda-list-12", "agenda-list-13"}));

        // The sheet is ready once r4, the last column of the payload, has its entry. The click on
        // w2 makes the picture show a changed selection.
        kit::click(kit::waitForControl(&page, QStringLiteral("agenda-calendars")));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("agenda-calendar-r4"), true); }));
        kit::click(kit::byKey(&page, QStringLiteral("agenda-calendar-w2")));
        save(&page, QStringLiteral("calendars"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"agenda-calendars-all", "agenda-calendars-workers", "agenda-calendars-resources",
                                                      "agenda-calendar-w1", "agenda-calendar-w2", "agenda-calendar-r4"}));
        // The second click on w2 reverses the first, so the detail pictures do not start from a
        // changed selection.
        kit::click(kit::byKey(&page, QStringLiteral("agenda-calendar-w2")));
        closeRoute(&page, QStringLiteral("agenda-calendars-sheet"));

        kit::click(kit::waitForControl(&page, QStringLiteral("agenda-list-11")));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("agenda-detail-sheet"), true); }));
        save(&page, QStringLiteral("detail"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"agenda-detail-badge", "agenda-detail-title", "agenda-detail-when",
                                                      "agenda-edit-event", "agenda-cancel-event", "agenda-delete-event"}));
        closeRoute(&page, QStringLiteral("agenda-detail-sheet"));
        // Waits for the page and the HTTP client to be idle, so that a late answer cannot redraw
        // the page beneath the picker's picture.
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && AuthenticatedHttpClient::requestsInFlight() == 0; }));

        launch(&page, shotPicker(&page));
        QWidget* field = kit::waitForControl(&page, QStringLiteral("agenda-client-search"));
        ASSERT_TRUE(field);
        kit::typeText(field, QStringLiteral("Dup"));
        // The route answers the same two clients whatever is typed, so 6 appears although its name
        // does not contain "Dup". Being last in the answer, it shows that the results have
        // arrived.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("agenda-client-result-6"), true); }));
        save(&page, QStringLiteral("client-picker"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"agenda-client-search", "agenda-client-result-5", "agenda-client-result-6"}));
        closeRoute(&page, QStringLiteral("agenda-client-picker"));

        QWidget card;
        card.resize(460, 380);
        TiskrelTheme::setRole(&card, QStringLiteral("card"));
        // The card is the parent and deletes the picker when it goes out of scope. The three
        // choices cover colour with icon, neither, and colour alone, and 4 starts out selected.
        auto* assignment = new AgendaAssignmentPicker(
            QStringLiteral("Ressources"), QStringLiteral("agenda-resource"),
            {{QStringLiteral("4"), QStringLiteral("Camion"), QColor("#F57C00"), QStringLiteral("local_shipping")},
             {QStringLiteral("5"), QStringLiteral("Nacelle élévatrice"), std::nullopt, std::nullopt},
             {QStringLiteral("6"), QStringLiteral("Remorque"), QColor("#1565C0"), std::nullopt}},
            {QStringLiteral("4")}, {}, &card);
        // The card has no layout, so the place is set by hand: 16 + 428 leaves 16 of the 460
        // pixels free on the right.
        assignment->setGeometry(16, 16, 428, 340);
        card.show();
        save(&card, QStringLiteral("assignment"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&card, {"agenda-resource-count", "agenda-resource-search", "agenda-resource-4",
                                                      "agenda-resource-5", "agenda-resource-6"}));
    }
}

TEST_F(AgendaScreenshotsTest, DayWeekAndEditor)
{
    // One handler serves both views by reading the query: vue=semaine gets the week and any other
    // value gets the day. The page's switch of view is thus tested through the request it sends.
    backend.on("GET", "/g/agenda", [](const RecordedRequest& request) {
        return FakeResponse::json(200, shotPlanning(request.queryValue(QStringLiteral("vue")) == u"semaine"));
    });
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TiskrelTheme::apply(dark);
        AgendaPage page(QStringLiteral("jour"), false);
        page.resize(1100, 820);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && kit::byKey(&page, QStringLiteral("agenda-entry-11-w1"), true); }));
        save(&page, QStringLiteral("day"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"agenda-day-view", "agenda-column-w1", "agenda-column-w2", "agenda-column-r4",
                                                      "agenda-count-w1", "agenda-count-w2", "agenda-me-w1"}));

        // Appointment 16 is on 4 March, outside the day shown before, so its week key shows that
        // the week has been loaded and laid out.
        kit::click(kit::waitForControl(&page, QStringLiteral("agenda-view-semaine")));
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && kit::byKey(&page, QStringLiteral("agenda-week-event-16"), true); }));
        save(&page, QStringLiteral("week"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"agenda-week-view", "agenda-week-date-2025-03-03", "agenda-week-date-2025-03-09",
                                                      "agenda-week-today", "agenda-week-all-day-17", "agenda-week-absence-w2"}));

        // The same editor in a wide and a narrow host, each built anew. The limit of 600 further
        // down just picks the file name: 1100 gives editor-wide and 560 gives editor-narrow.
        for (const QSize size : {QSize(1100, 900), QSize(560, 800)}) {
            SCOPED_TRACE(size.width());
            QWidget host;
            host.resize(size);
            TiskrelTheme::setRole(&host, QStringLiteral("card"));
            host.show();
            launch(&host, shotEditor(&host));
            ASSERT_TRUE(kit::waitForControl(&host, QStringLiteral("agenda-editor-dialog")));
            save(&host, size.width() > 600 ? QStringLiteral("editor-wide") : QStringLiteral("editor-narrow"), dark);
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(&host, {"agenda-editor-title", "agenda-editor-close", "agenda-title", "agenda-date",
                                                          "agenda-start", "agenda-end", "agenda-type", "agenda-pick-client",
                                                          "agenda-editor-cancel", "agenda-save"}));
        }
    }
}
