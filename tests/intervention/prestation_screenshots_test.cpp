/*
 * Renders the review page and the panel of a single task in the light and dark themes, checks that
 * named parts are properly drawn, and saves PNG files to be looked at. Each pass applies the
 * theme, builds a new widget, waits for its content, grabs it, destroys it and waits for its
 * requests to end before the next pass starts. The theme is shared by the whole application, so
 * both tests finish by putting the light one back.
 */
#include "core/ui/theme.h"
#include "intervention/prestation_journaliere_page.h"
#include "prestation_sheets_fixture.h"
#include "support/screen_checks.h"

#include "intervention/widgets/prestation_right_panel_content.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

namespace {
// Adds nothing to the shared fixture; the subclass just gives these tests a suite name of their
// own.
class PrestationScreenshotsTest : public sheets::SheetsTest {};
} // namespace

// The review screen, light and dark, for a look by eye: Anne's day unfolded,
// her first task on the right, and the archive countdown over it.
TEST_F(PrestationScreenshotsTest, ReviewScreenshots)
{
    // With a tick of one hour the countdown stands still during the test, so it cannot run out and
    // archive the task while the pictures are being taken.
    ScopedTunable still{kArchiveCountdownTick, std::chrono::hours(1)};
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    // An unset variable and an empty one both lead to the temporary folder. The pictures go into
    // an "intervention" subfolder, created beforehand because saving an image does not create
    // folders.
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/intervention");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        // Applied before the page is built, so its widgets start out in the right theme.
        TiskrelTheme::apply(dark);
        auto page = std::make_unique<PrestationJournalierePage>();
        page->resize(1366, 860);
        page->show();
        // Waits for the details to finish loading and for validation data to exist, so that the
        // right panel is not grabbed half filled.
        ASSERT_TRUE(kit::waitUntil([&] { return !page->detailLoading() && page->validationData(); }));
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"prestation-left-panel", "prestation-right-panel", "prestation-client-block",
                                                          "prestation-grey-info", "prestation-dropdowns"}))
            << suffix.toStdString();
        kit::settle(5);
        EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/review-%1.png").arg(suffix)));
        // The foot of the task: the summary and the three buttons.
        auto* content = kit::byKey<QScrollArea>(page.get(), "prestation-panel-content", true);
        ASSERT_NE(content, nullptr);
        // The maximum depends on the height of the laid-out content, so it is read only now, after
        // the first drawing check.
        content->verticalScrollBar()->setValue(content->verticalScrollBar()->maximum());
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"prestation-summary", "prestation-bottom-buttons"})) << suffix.toStdString();
        kit::settle(5);
        EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/review-foot-%1.png").arg(suffix)));
        // Back to the top, so the countdown picture shows the start of the task and not its foot.
        content->verticalScrollBar()->setValue(0);

        kit::click(shown(page.get(), "prestation-archive"));
        ASSERT_TRUE(kit::waitForControl(page.get(), "prestation-countdown-now"));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"prestation-countdown", "prestation-countdown-cancel", "prestation-countdown-now"}))
            << suffix.toStdString();
        kit::settle(5);
        EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/countdown-%1.png").arg(suffix)));
        // The countdown is cancelled rather than left pending when its page is destroyed.
        kit::click(shown(page.get(), "prestation-countdown-cancel"));
        // The page goes first and the requests are checked after it, so nothing from this pass can
        // reach into the next theme.
        page.reset();
        ASSERT_TRUE(kit::requestsEnded());
    }
    TiskrelTheme::apply(false);
}

// The billing and evidence blocks of one task, light and dark, for a look by eye.
TEST_F(PrestationScreenshotsTest, BillingAndEvidenceScreenshots)
{
    // A plain image encoded in memory gives the photo widgets real PNG data to decode, with no
    // file needed on disk.
    QImage sample(64, 48, QImage::Format_RGB32);
    sample.fill(QColor(0x0EA5E9));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    sample.save(&buffer, "PNG");
    // The wildcard answers every photo path with the same image, so both photos/a.png and
    // photos/b.png can be loaded.
    backend.on("GET", "/api/v1/photos/*", [bytes](const RecordedRequest&) {
        FakeResponse answer;
        answer.body = bytes;
        answer.contentType = "image/png";
        return answer;
    });
    PrestationDetailData task;
    task.idDetail = 600;
    task.idIntervention = 600;
    // The 125 minutes agree with the times on site below: 08:00 to 10:05 is two hours and five
    // minutes.
    task.tempsTravail = 125;
    task.tempsDeplacement = 40;
    task.horaire = {QStringLiteral("2025-03-05T08:00"), QStringLiteral("2025-03-05T10:05")};
    task.deduirePauseMidiParDefaut = true;
    task.distanceDeplacement = 37;
    task.prixKm = task.prixKmParDefaut = 0.42;
    task.tarifHoraire = 45;
    task.travailRealise = QStringLiteral("Pose de deux portes et réglage des charnières.");
    task.materiel = QStringLiteral("2 portes, 6 charnières");
    task.pa = 100.005;
    task.pv = 170;
    task.listes.metiers = {{1, QStringLiteral("Poseur"), 45}};
    task.listes.typeTravail = {{10, QStringLiteral("Régie"), false, true}};
    // The first two numbers are the ids of the trade and the work type listed just above, so both
    // selections have an entry to show.
    task.selection = {1, 10, 0, false, false};
    // The second photo points to a file that does not exist. It brings up the missing-photo
    // placeholder that the wait below depends on; with two good photos that wait would never
    // succeed.
    task.photos = {{QStringLiteral("photos/a.png"), QStringLiteral("Avant"), QStringLiteral("Porte d’entrée"), {}, QStringLiteral("600/a.png")},
                   {QStringLiteral("file:///nowhere.png"), QStringLiteral("Après"), {}, {}, {}}};
    task.supplementaryNotes = {{QStringLiteral("acces"), QStringLiteral("Accès"), QStringLiteral("Par la cour arrière")}};
    task.supplementaryPhotos = {{QStringLiteral("photos/b.png"), QStringLiteral("Plan"), QStringLiteral("Croquis"), QStringLiteral("plans"), {}}};
    task.assistantAnswers = {{QStringLiteral("q1"), QStringLiteral("Travail terminé ?"), QStringLiteral("Non"), QStringLiteral("done"), true},
                             {QStringLiteral("q2"), QStringLiteral("Client présent ?"), QStringLiteral("Oui"), QStringLiteral("here"), false}};
    // The second entry has no value, so the sheet is also drawn with an empty answer.
    task.jobSheet = DetailJobSheet{QStringLiteral("Fiche pose"), QStringLiteral("Contrôles après la pose."),
                                   {{QStringLiteral("Jeu des portes"), QStringLiteral("2 mm")}, {QStringLiteral("Remarque"), {}}}};
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/intervention");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        // No actions are connected, since the panel is only looked at and nothing in it is
        // clicked.
        auto panel = std::make_unique<RightPanelContent>(task, PrestationPanelActions{});
        panel->resize(900, 3400);
        panel->show();
        // The placeholder appears only once the bad photo has been given up, so waiting for it
        // keeps the picture from being taken too early.
        ASSERT_TRUE(kit::waitUntil([&] { return panel->materialSnapshot() && kit::byKey(panel.get(), "prestation-photo-missing", true); }));
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The sample has its times on site, as a real task does.
        EXPECT_TRUE(kit::byText(panel.get(), "Temps sur site de 08:00 à 10:05")) << suffix.toStdString();
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(panel.get(), {"prestation-values", "prestation-work", "prestation-material", "prestation-job-sheet",
                                                           "prestation-answers", "prestation-photos", "prestation-supplementary",
                                                           "prestation-summary"}))
            << suffix.toStdString();
        kit::settle(5);
        // The inner widget is grabbed rather than the panel around it, so the picture holds the
        // blocks themselves.
        EXPECT_TRUE(panel->widget()->grab().save(folder + QStringLiteral("/blocks-%1.png").arg(suffix)));
        panel.reset();
        ASSERT_TRUE(kit::requestsEnded());
    }
    TiskrelTheme::apply(false);
}
