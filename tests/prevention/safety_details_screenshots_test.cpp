/*
 * Draws the prevention screens against a fake backend, once per colour scheme, saves each state as
 * a picture and checks that the named controls were laid out and drawn. A test first registers its
 * JSON answers, then builds a page by hand or through show(), waits until it has loaded, and only
 * then checks and saves. The answers must be in place before the page is built, since it reads
 * them while loading. The fixture's boolean parameter picks both the applied theme and the scheme
 * handed to the saving helper.
 */
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "prevention/prevention_page.h"
#include "prevention/prevention_pages.h"
#include "prevention/prevention_statistics_page.h"
#include "prevention/safety_dashboard.h"
#include "prevention/safety_details.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/time_zone_scope.h"
#include "prevention_shots.h"
#include "support/widget_kit.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

// The dashboard with its reminder, the three record pages, the decision
// sheet and the statistics in both schemes, written as PNG files for a look
// by eye, with the checks of what they drew.
namespace {

// Builds a test photo in memory: 160 by 120 pixels of the given colour, with a pale band over rows
// 70 to 119, returned as PNG bytes.
QByteArray detailShotPng(QColor colour)
{
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(colour);
    QPainter painter(&picture);
    painter.fillRect(0, 70, 160, 50, QColor(0xF4EFE6));
    // Painting ends before the image is handed on; an active painter would still hold the image
    // while it is being encoded.
    painter.end();
    return preventionPng(picture);
}

// Each list here has at least one row, so no section falls back to its empty state. The ids
// matter: incident 301, LMRA 201, risk 401 and analysis 102 return as the endings of the control
// keys checked below, and reminder r1 is part of the path its action is posted to. Card values
// come both as numbers and as the string "1", and some cards have no description.
const char* kShotDashboard = R"({"data":{
  "contact":{"contact_text":"Marie Dupont, conseillère en prévention – 0470 12 34 56","incident_procedure_title":"",
             "incident_procedure_text":"Mettez la personne en sécurité, prévenez Marie Dupont puis déclarez l’incident."},
  "cards":[{"label":"Analyses valides","value":2,"description":"sur 3 analyses"},{"label":"LMRA cette semaine","value":2},
           {"label":"Incidents du mois","value":"1","description":"décembre 2025"},{"label":"Risques signalés","value":3,"description":"30 derniers jours"},
           {"label":"Analyses sans LMRA","value":1}],
  "incidents":[{"id":301,"title":"Boulangerie Dupont – fournil","reference":"INC-2025-007","date":"11/12/2025","types":"Brûlure","status":"Décision en attente"}],
  "expiring_lmras":[{"id":201,"title":"Boulangerie Dupont – fournil","reference":"LMRA-2025-040","date":"17/12/2025"}],
  "field_risks":[{"id":401,"title":"Carrelage mouillé","reference":"RT-2025-012","date":"10/12/2025","description":"Carrelage mouillé devant le four, tapis absorbant posé en attendant le nettoyage complet de la zone de cuisson, puis contrôle par la responsable.","status":"Avec restrictions"}],
  "analyses":[{"id":102,"title":"Magasin de Louvain-la-Neuve","reference":"AN-2025-015","date":"02/12/2025","risk":"À compléter","status":"Valide"},
              {"id":103,"title":"Dépôt de farine Dupont","reference":"AN-2024-031","date":"05/09/2024","risk":"Rayonnages en hauteur","status":"Expirée"}],
  "reminder":{"id":"r1","title":"Les gants anti-chaleur","summary":"Avant chaque défournement, vérifiez vos gants.",
              "body":"Un gant troué ou humide ne protège plus : la chaleur traverse en quelques secondes.","icon":"gloves","color":"#2563EB"}}})";

// The page is declared last and would therefore be destroyed first, before the service, plug-ins,
// session and backend it works with. Keep that order when adding members.
class SafetyDetailScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The theme is applied before a page exists, so the widgets are built under the scheme
        // they will be drawn in. True means dark.
        TiskrelTheme::apply(GetParam());
        // The backend's address is known only at run time, so the configuration is written from
        // it. The /g/ in the base address is why the API routes in these tests start with /g/.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        registerPreventionPages();
    }
    void TearDown() override
    {
        // The page goes first and its queued deletions are carried out while the theme and the
        // configuration its widgets may read are still in place.
        page.reset();
        kit::dropDeleted();
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }
    bool save(QWidget* widget, const QString& name)
    {
        return savePreventionShot(widget, QStringLiteral("prevention"), QStringLiteral("prevention-") + name, GetParam());
    }
    // Builds a detail page for one record and waits for isLoaded(). If that never turns true, the
    // expectation fails without ending the test, and the page is still returned. A second call in
    // the same test destroys the page made by the first, so earlier pointers must not be used
    // after it.
    template <typename Page>
    Page* show(const QString& id, int height = 900)
    {
        auto* made = new Page(service, id);
        page.reset(made);
        page->resize(1000, height);
        page->show();
        EXPECT_TRUE(kit::waitUntil([made] { return made->isLoaded(); }));
        return made;
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::shared_ptr<SafetyService> service = std::make_shared<SafetyService>();
    std::unique_ptr<QWidget> page;
};

} // namespace

// The reminder lies over the dashboard, so it is walked through first: the summary, then the body
// after a click on read, then skip to close it. Only when the dialog is gone can the dashboard
// itself be checked and saved.
TEST_P(SafetyDetailScreenshots, TheDashboardAndItsReminder)
{
    backend.on("GET", "/g/safety/dashboard", 200, kShotDashboard);
    backend.on("POST", "/g/safety/reminders/r1/action", 200, "{}");
    page = std::make_unique<PreventionPage>(0);
    page->resize(1100, 1200);
    page->show();
    QWidget* dialog = kit::waitForControl(page.get(), QStringLiteral("safety-reminder-dialog"));
    // Fatal on purpose: the steps that follow look up and click children of this dialog.
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(dialog, {"safety-reminder-tile", "safety-reminder-title", "safety-reminder-summary",
                                                   "safety-reminder-skip", "safety-reminder-read"}));
    EXPECT_TRUE(save(page.get(), QStringLiteral("reminder")));
    kit::click(kit::byKey(dialog, "safety-reminder-read"));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(dialog, {"safety-reminder-body", "safety-reminder-skip"}));
    EXPECT_TRUE(save(page.get(), QStringLiteral("reminder-read")));
    kit::click(kit::byKey(dialog, "safety-reminder-skip"));
    // The dialog is looked up afresh on each poll, because the pointer held above may no longer be
    // valid once it closes.
    ASSERT_TRUE(kit::waitUntil([this] { return !kit::byKey(page.get(), "safety-reminder-dialog", true); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"safety-dashboard-contact", "safety-dashboard-figures",
                                                       "safety-dashboard-incident-301", "safety-dashboard-lmra-201",
                                                       "safety-dashboard-risk-401", "safety-dashboard-analysis-102",
                                                       "safety-dashboard-all-incident"}));
    EXPECT_TRUE(save(page.get(), QStringLiteral("dashboard")));
}

// Analysis 102 is incomplete and yet valid, which puts the notice and the validity badge on one
// picture. LMRA 201 is no longer valid and has no field risks, which brings out its no-risk line.
TEST_P(SafetyDetailScreenshots, TheAnalysisAndTheLmra)
{
    // The risk is stamped 06:50 UTC, which is 07:50 in Brussels in December. Fixing the zone keeps
    // the drawn time from depending on the machine.
    const TimeZoneScope zone("Europe/Brussels");
    backend.on("GET", "/g/safety/analyses/102", 200, R"({"data":{"id":102,"reference":"AN-2025-015","client_name":"Magasin de Louvain-la-Neuve",
      "address":"Grand-Place 3, 1348 Louvain-la-Neuve","date":"2025-12-02","time":"14:10","analyst_name":"Sophie Lambert","building_type":null,
      "structural_risks":[],"specific_constraints":["Accueil du public"],"custom_constraint":"Livraisons le matin","complete":false,"valid":true,
      "valid_until":"2026-12-02","lmras":[{"id":202,"reference":"LMRA-2025-041","date":"2025-12-12","created_by":"Sophie Lambert","valid":true}],
      "field_risks":[{"decision":"restrictions","decision_label":"Continuer avec restrictions","description":"Carrelage mouillé devant la caisse.",
                      "action":"Tapis absorbant posé.","reference":"RT-2025-012","created_at":"2025-12-10T06:50:00Z","reported_by":"Marie Dupont"}]}})");
    show<SafetyAnalysisDetailPage>(QStringLiteral("102"), 1100);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"safety-analysis-incomplete", "safety-validity", "safety-analysis-lmra-202",
                                                       "safety-risks-block", "safety-detail-pdf", "safety-detail-menu"}));
    EXPECT_TRUE(save(page.get(), QStringLiteral("analysis")));

    backend.on("GET", "/g/safety/lmra/201", 200, R"({"data":{"id":201,"reference":"LMRA-2025-040","client_name":"Boulangerie Dupont – fournil",
      "address":"Rue de la Station 12, 1300 Wavre","date":"2025-12-10","time":"06:45","created_by":"Marie Dupont","valid":false,
      "analysis":{"id":101,"reference":"AN-2025-014"},"points":[{"label":"Équipements de protection portés"},{"label":"Zone de travail dégagée"}],
      "workers":[{"name":"Sophie Lambert"}],"field_risks":[]}})");
    show<SafetyLmraDetailPage>(QStringLiteral("201"));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"safety-validity", "safety-bullet-check", "safety-lmra-no-risk", "safety-detail-delete"}));
    EXPECT_TRUE(save(page.get(), QStringLiteral("lmra-detail")));
}

// Incident 302 has one photo that is served and one whose address has no route, so a drawn tile
// and a missing one stand side by side. Its report is unconfirmed, which is what keeps the confirm
// button on the page.
TEST_P(SafetyDetailScreenshots, TheIncidentItsPhotosAndTheDecisionSheet)
{
    const TimeZoneScope zone("Europe/Brussels");
    // The JSON helper fills in status and body; the content type is then changed to match the PNG
    // bytes.
    backend.on("GET", "/photos/a.png", [](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, detailShotPng(QColor(0x94A3B8)));
        answer.contentType = "image/png";
        return answer;
    });
    // The three decision codes become the endings of the button keys looked up in the sheet.
    backend.on("GET", "/g/safety/lists", 200,
               R"({"data":{"incident_decisions":{"continue":"Poursuite du travail","continue_with_restrictions":"Poursuite avec restrictions","stopped":"Travail arrêté"}}})");
    // The photo addresses need the backend's run-time address. A single arg() call fills both %1
    // marks with it.
    backend.on("GET", "/g/safety/incidents/302", 200,
               QStringLiteral(R"({"data":{"id":302,"reference":"INC-2025-006","client_name":"Magasin de Louvain-la-Neuve","status_label":"Décidé",
      "type_labels":"Chute de plain-pied, Sol glissant","occurred_at":"2025-11-28T15:40:00Z","declarant_name":"Sophie Lambert",
      "address":"Grand-Place 3, 1348 Louvain-la-Neuve","description":"Glissade sur le sol mouillé de la réserve.","report_confirmed":false,
      "responsible_decision":"continue_with_restrictions","decision_label":"Poursuite avec restrictions","decision":"Tapis antidérapants posés.",
      "photos":[{"id":"p1","url":"%1/photos/a.png"},{"id":"p2","url":"%1/photos/gone.png"}]}})")
                   .arg(backend.baseUrl())
                   .toUtf8());
    auto* incident = show<SafetyIncidentDetailPage>(QStringLiteral("302"), 1100);
    // The tiles exist once the record is loaded, but their pictures arrive through requests of
    // their own. Both outcomes are awaited below, one loaded and one given up, or the saved
    // picture could catch a tile still loading.
    auto* shown = qobject_cast<SafetyImage*>(kit::byKey<SafetyPhotoTile>(page.get(), "safety-photo-p1", true)->picture());
    auto* gone = qobject_cast<SafetyImage*>(kit::byKey<SafetyPhotoTile>(page.get(), "safety-photo-p2", true)->picture());
    ASSERT_TRUE(kit::waitUntil([&] { return shown->hasPicture() && gone->isMissing(); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"safety-incident-status", "safety-incident-report", "safety-incident-decision",
                                                       "safety-incident-confirm", "safety-incident-decide", "safety-incident-add-photo",
                                                       "safety-photo-p1", "safety-photo-p2"}));
    EXPECT_TRUE(save(page.get(), QStringLiteral("incident")));

    // The decision is started directly instead of by a click. It is a coroutine, so control comes
    // back here while the sheet waits for a choice.
    launch(incident, incident->_decide());
    QWidget* sheet = kit::waitForControl(page.get(), QStringLiteral("safety-decide-sheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(sheet, {"safety-decide-comment", "safety-decide-continue",
                                                  "safety-decide-continue_with_restrictions", "safety-decide-stopped"}));
    EXPECT_TRUE(save(page.get(), QStringLiteral("decision-sheet")));
    // Escape leaves the sheet without a choice, so no decide route is needed in this test. Waiting
    // for the busy key to clear lets the coroutine end before TearDown destroys its page.
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(kit::waitUntil([&] { return !incident->isBusy(SafetyIncidentDetailPage::kDecideKey); }));
}

// The series contain zeros next to values, and risks_by_decision is empty, so bars and shares are
// also drawn where there is nothing to count.
TEST_P(SafetyDetailScreenshots, TheStatistics)
{
    backend.on("GET", "/g/safety/statistics", 200, R"({"data":{"period":"Du 01/07/2025 au 31/12/2025","lmras_valid":2,"analyses_without_lmra":1,
      "monthly":[{"month":"2025-07","analyses":1,"incidents":0,"lmras":3,"risks":1},{"month":"2025-08","analyses":0,"incidents":1,"lmras":2,"risks":0},
                 {"month":"2025-09","analyses":1,"incidents":0,"lmras":4,"risks":2},{"month":"2025-10","analyses":0,"incidents":0,"lmras":5,"risks":1},
                 {"month":"2025-11","analyses":1,"incidents":1,"lmras":6,"risks":2},{"month":"2025-12","analyses":1,"incidents":1,"lmras":9,"risks":3}],
      "incidents_by_decision":{"continue":0,"continue_with_restrictions":1,"stopped":1,"pending":1},
      "incidents_by_type":{"Brûlure":1,"Chute de plain-pied":1,"Chute d’objet":1},"risks_by_decision":{}}})");
    auto* statistics = new PreventionStatisticsPage();
    page.reset(statistics);
    page->resize(1100, 1900);
    page->show();
    // The pane has no content until the answer has been turned into widgets, so a non-null content
    // marks the end of loading here.
    ASSERT_TRUE(kit::waitUntil([statistics] { return statistics->pane()->content() != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"safety-stats-period", "safety-stats-tile", "safety-stats-month",
                                                       "safety-stats-bar-lmras", "safety-stats-distribution", "safety-stats-refresh"}));
    EXPECT_TRUE(save(page.get(), QStringLiteral("statistics")));
}

// Bool() yields false and true, so each test above runs twice. The function names the runs light
// and dark, where the default would be a bare index.
INSTANTIATE_TEST_SUITE_P(Schemes, SafetyDetailScreenshots, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
