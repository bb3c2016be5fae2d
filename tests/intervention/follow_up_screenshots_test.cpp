/*
 * Draws three follow-up screens with full sample data, checks their layout and saves them as PNG
 * pictures in a light and a dark version. The fixture answers the follow-ups, people and photos
 * that the sample task refers to, so each screen fills itself through its ordinary requests. For
 * each theme the test shows a screen, waits until its data is there, checks that the named parts
 * are well drawn, and then grabs it. A screen is gone before the next is built, and TearDown
 * returns to the light theme because the theme belongs to the whole application.
 */
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "intervention/widgets/complement_actions.h"
#include "intervention/widgets/complement_reminder_photos.h"
#include "intervention/widgets/prestation_read_only_content.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// One flat colour per picture, so two photos can be told apart in the saved files.
QByteArray png(QColor colour)
{
    QImage sample(64, 48, QImage::Format_RGB32);
    sample.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    sample.save(&buffer, "PNG");
    return bytes;
}

// Makes a void task of the dialog's bool one for launch. The result has no use here, since the
// dialog is photographed and never answered.
QCoro::Task<void> ignoreOutcome(QCoro::Task<bool> task) { co_await std::move(task); }

// A task read back after its encoding, with its complements and a negative answer.
PrestationDetailData screenshotTask()
{
    PrestationDetailData t;
    // The 15 must match the follow-up route of the fixture; with another number the read-only view
    // would find no records.
    t.idDetail = t.idIntervention = 15;
    // The figures agree with each other where they are seen together: 125 and 20 minutes fill the
    // 08:00 to 10:25 schedule, and 36 km at 0.45 make the 16.2 of travel.
    t.tempsTravail = 125;
    t.tempsDeplacement = 20;
    t.distanceDeplacement = 36;
    t.tarifHoraire = 52.5;
    t.prixKm = t.prixKmParDefaut = 0.45;
    t.prixMo = 131.25;
    t.prixDeplacement = 16.2;
    t.pa = 310.125;
    t.pv = 527.21;
    t.travailRealise = QStringLiteral("Remplacement du plan de travail et du joint.");
    t.materiel = QStringLiteral("Plan de travail stratifié");
    t.client = {1, QStringLiteral("Boulangerie Dupont"), QStringLiteral("Rue Haute 12, 1000 Bruxelles"), 0, false};
    t.horaire = {QStringLiteral("08:00"), QStringLiteral("10:25")};
    t.listes.metiers = {{1, QStringLiteral("Poseur"), 52.5}};
    t.listes.typeTravail = {{10, QStringLiteral("Régie"), false, true}};
    t.listes.encoderDans = {{1, QStringLiteral("Chantier")}};
    // The first three numbers repeat the ids of the three lists above, 1, 10 and 1, so each choice
    // has a label to show.
    t.selection = {1, 10, 1, false, false};
    t.complementText = QStringLiteral("Reposer la plinthe sous l’évier.");
    t.complementPhotos = {{QStringLiteral("photos/plinthe.png"), {}, QStringLiteral("Sous l’évier"), {}, {}}};
    t.photos = {{QStringLiteral("photos/avant.png"), QStringLiteral("Avant"), QStringLiteral("Ancien plan fendu"), {}, {}}};
    // Negative, with the key reserve: this gives the subject answer:reserve, which the third
    // follow-up record of the fixture settles.
    t.assistantAnswers = {{QStringLiteral("reserve"), QStringLiteral("Réserves du client ?"), QStringLiteral("Joint à reprendre"),
                           QStringLiteral("reserve"), true}};
    // The values first recorded, beside the current ones. The work text differs, as it lacks "et
    // du joint", while the material, the times and the distance are the same, so both a changed
    // and an unchanged value are there to display.
    DetailEncodage& e = t.encodage;
    e.enregistree = true;
    e.tempsTravail = 125;
    e.tempsDeplacement = 20;
    e.distanceOriginale = 36;
    e.dureeFacturee = 135;
    e.travailOriginal = QStringLiteral("Remplacement du plan de travail.");
    e.materielOriginal = QStringLiteral("Plan de travail stratifié");
    e.metierOriginal = 1;
    e.typeTravailOriginal = 10;
    e.encoderDansOriginal = 1;
    return t;
}

class FollowUpScreenshotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/iv/\nTISKREL_SERVER_API_URL=%1/main\n").arg(backend.baseUrl()));
        // Encoded once here and copied into the handler, which outlives SetUp.
        const QByteArray plinthe = png(QColor(0xCA8A04));
        const QByteArray avant = png(QColor(0x7C3AED));
        // A name with "manquante" gets a 404, so one tile shows its missing state. The path ending
        // in avant.png gets the violet picture and the others the amber one.
        backend.on("GET", "/iv/photos/*", [plinthe, avant](const RecordedRequest& request) {
            if (request.path.contains(QLatin1String("manquante")))
                return FakeResponse::json(404, "{}");
            FakeResponse answer;
            answer.body = request.path.endsWith(QLatin1String("avant.png")) ? avant : plinthe;
            answer.contentType = "image/png";
            return answer;
        });
        // Two records without a subject belong to the complements, one reminder still open and one
        // completed, and the third settles the answer. The view thus shows three different states
        // in one picture.
        backend.on("GET", "/main/intervention-complements/15/follow-ups", 200, R"({"data": [
            {"action": "reminder", "assignee_name": "Jean Martin", "due_at": "2026-12-14T07:00:00.000Z",
             "created_by_name": "Marie Dupont", "created_at": "2026-12-13T15:20:00Z"},
            {"action": "reminder", "assignee_name": "Sophie", "reminder_status": "completed",
             "reminder_completed_at": "2026-12-15T09:00:00Z", "created_by_name": "Marie Dupont"},
            {"subject": "answer:reserve", "action": "no_follow_up", "created_by_name": "Marie Dupont",
             "created_at": "2026-12-13T15:22:00Z"}]})");
        // The second person has an address but no name, so the list also has an entry without the
        // usual first and last name.
        backend.on("GET", "/iv/company/users", 200, R"({"data": [{"keycloak_id": "kc-1", "prenom": "Jean", "nom": "Martin"},
            {"keycloak_id": "kc-2", "email": "sophie@example.test"}]})");
        backend.on("GET", "/iv/daily-services/interventions/15", 200,
                   R"({"data": {"complements": {"photos": [{"url": "photos/plinthe.png"}, {"url": "photos/avant.png"},
                       {"url": "photos/manquante.jpg"}]}}})");
        // The folder can be set from the environment; without it the pictures go to the temporary
        // directory.
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/intervention");
        // Saving a picture does not create folders, so the path is made first. An existing one is
        // no error.
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        TiskrelTheme::apply(false);
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->close();
        kit::dropDeleted();
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    FakeBackend backend;
    TestSession session;
    QString folder;
};

} // namespace

// The read-only task with its follow-ups, the reminder dialog and the
// photos of a reminder task, light and dark, for a look by eye.
TEST_F(FollowUpScreenshotsTest, ReadOnlyViewReminderDialogAndReminderPhotos)
{
    // The theme is set before a widget is built, so a screen is drawn with it from the start. The
    // suffix keeps the second pass from overwriting the first.
    for (const bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        {
            QScrollArea area;
            area.setWidgetResizable(true);
            auto* view = new ReadOnlyContent(screenshotTask());
            // The scroll area takes ownership of the view, so both go at the end of this block.
            area.setWidget(view);
            // Tall enough to lay out the long view at once, so the sections at its bottom are
            // drawn for the check as well.
            area.resize(920, 3000);
            area.show();
            // Follow-ups and photos load separately, so each has its own wait.
            ASSERT_TRUE(kit::waitUntil([&] { return view->followUps().has_value(); }));
            // At least one and not exactly one: the backend is shared by both passes and keeps its
            // count.
            ASSERT_TRUE(kit::waitUntil([&] { return backend.requests("GET", "/iv/photos/avant.png").size() >= 1; }));
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(&area, {"readonly-choices", "readonly-values", "readonly-work", "readonly-material",
                                                          "prestation-answers", "prestation-complements", "prestation-summary"}))
                << suffix.toStdString();
            kit::settle(5);
            // Grabs the view and not the scroll area, so the picture holds the whole content
            // without the scroll bars or the cut of the window.
            EXPECT_TRUE(view->grab().save(folder + QStringLiteral("/read-only-%1.png").arg(suffix)));
        }
        {
            QWidget host;
            host.resize(1000, 900);
            host.show();
            // Nobody answers this dialog. It stays open for the picture and goes with its host at
            // the end of the block.
            launch(&host, ignoreOutcome(showComplementActions(&host, QStringLiteral("Boulangerie Dupont"), QStringLiteral("Reposer la plinthe sous l’évier."),
                                                              15, 1, ComplementFollowUpService())));
            kit::click(kit::waitForControl(host.window(), QStringLiteral("follow-up-choice-reminder")));
            auto* person = qobject_cast<QComboBox*>(kit::waitForControl(host.window(), QStringLiteral("reminder-person")));
            ASSERT_NE(person, nullptr);
            // With a person chosen the dialog is drawn in its ready state, with saving enabled.
            person->setCurrentIndex(1);
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(&host, {"reminder-dialog", "reminder-person", "reminder-due-now", "reminder-due-custom",
                                                          "reminder-message", "reminder-link", "reminder-close", "reminder-save"}))
                << suffix.toStdString();
            kit::settle(5);
            // The host is grabbed because the dialog is shown inside its window.
            EXPECT_TRUE(host.grab().save(folder + QStringLiteral("/reminder-dialog-%1.png").arg(suffix)));
            host.close();
            // Runs the deferred deletions now, so no part of this dialog is left when the next
            // screen is built or the theme changes.
            kit::dropDeleted();
        }
        {
            QWidget host;
            auto* column = new QVBoxLayout(&host);
            auto* photos = new ComplementReminderPhotos(15, &host);
            column->addWidget(photos);
            column->addStretch(1);
            host.resize(620, 200);
            host.show();
            // This says that the list of three photos is read. The pictures follow with requests
            // of their own, so the next wait is needed to have the 404 tile in the picture.
            ASSERT_TRUE(kit::waitUntil([&] { return photos->isLoaded(); }));
            ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&host, "prestation-photo-missing", true) != nullptr; }));
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(&host, {"complement-reminder-photos"})) << suffix.toStdString();
            kit::settle(5);
            EXPECT_TRUE(host.grab().save(folder + QStringLiteral("/reminder-photos-%1.png").arg(suffix)));
        }
    }
}
