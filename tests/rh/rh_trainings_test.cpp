/*
 * Drives the HR service, the worker's file page and the training panel against local servers, and
 * checks both the requests that leave and the texts, chips and dialogs that show. The fixtures
 * build on one another: the base supplies the fake backend, the next one adds the routes of worker
 * 42 and opens the file page, and the last adds the panel's four lists. A test usually registers
 * its routes, opens the screen, starts an action, fills the dialog by control key, confirms, and
 * then waits for the backend to have counted a request before it reads the body. That wait matters
 * because the answers arrive through the event loop. Texts and multipart forms are checked apart,
 * through static functions and through a server that keeps the raw bytes.
 */
#include "rh_test_kit.h"

#include "settings/raw_capture_server.h"

#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/section_tabs.h"
#include "core/ui/snack_bar.h"
#include "core/widgets/detail_kit.h"
#include "rh/rh_blocks.h"
#include "rh/rh_forms.h"
#include "rh/training_management_panel.h"
#include "rh/worker_hr_file_page.h"
#include "core/widgets/busy_action.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_write.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <condition_variable>
#include <mutex>
#include <tuple>

using namespace std::chrono_literals;
using rh_test::failureOf;

namespace {

// The id is part of the routes registered in SetUp(): a worker with another id would ask for paths
// under /rh/workers/ that have no answer there.
const Json kHrWorker = {{"id", 42}, {"first_name", "Marie"}, {"last_name", "Lambert"}};

// One document per state the page treats differently: 1 is published, seen and acknowledged and
// can still be withdrawn; 2 is already withdrawn. The third entry is a bare string, so a list
// holding something other than objects must not stop the page from loading. The subtitle test
// reads entries 0 and 1 by position, so their order counts.
Json rhDocuments()
{
    return Json::array({
        {{"id", 1}, {"title", "Fiche janvier"}, {"category", "payslip"}, {"visibility", "worker"}, {"status", "published"},
         {"first_viewed_at", "2026-01-02"}, {"acknowledged_at", "2026-01-03"}},
        {{"id", 2}, {"title", "Ancien règlement"}, {"category", "document"}, {"version", 3}, {"visibility", "hr_only"}, {"status", "withdrawn"}},
        "texte",
    });
}

// The edit test relies on these values: participant_id 77 becomes the PATCH path, the pivot's
// status "passed" comes back in the body sent, and the notes "Bien" are the text the dialog starts
// with.
Json rhQualifications()
{
    return Json{{"trainings", Json::array({{{"name", "VCA"}, {"internal", false}, {"category", "Sécurité"}, {"participant_id", 77},
                                             {"pivot", {{"status", "passed"}, {"notes", "Bien"}}},
                                             {"session", {{"id", 5}, {"document_available", true}, {"document_name", "../plan.pdf"}}}}})},
                {"certificates", Json::array({{{"id", 9}, {"name", "BA4"}, {"issuer", "Vinçotte"}}})},
                {"skills", Json::array({{{"name", "Soudure"}, {"level", 4}}})}};
}

// Holds the answers of one route until released, so that a test sees the
// state a running write leaves on screen.
struct RhGate {
    std::mutex mutex;
    std::condition_variable changed;
    // Read and written under the mutex. It goes from false to true once and does not go back, so
    // one gate serves one hold; requests that come after the release pass straight through.
    bool open = false;
    // The flag is set under the lock before the notification, so a waiter cannot check it, find it
    // false and then miss the wake-up.
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Blocks the calling thread until release(). The predicate covers both a spurious wake-up and
    // a release that came before the wait, in which case it returns at once.
    void wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
};

// Shared base of the page tests and, through the class derived from it, of the panel tests. It
// registers answers that let the file page load fully; a test that needs another answer registers
// the same route again after SetUp().
class RhTrainingsTest : public rh_test::RhBackendTest {
protected:
    void SetUp() override
    {
        RhBackendTest::SetUp();
        backend.on("GET", "/rh/workers/42/documents", 200, json::dump(Json{{"data", rhDocuments()}}));
        backend.on("GET", "/rh/workers/42/qualifications", 200, json::dump(rhQualifications()));
    }
    // Shows the page and returns once its sections exist, that is, once the first load has been
    // drawn. The wait uses EXPECT because the ASSERT macros return nothing and so cannot stand in
    // a function with a result; after a timeout the failure is recorded and the test goes on with
    // the page as it is.
    WorkerHrFilePage* openFile()
    {
        page = std::make_unique<WorkerHrFilePage>(kHrWorker, service);
        page->resize(900, 800);
        page->show();
        EXPECT_TRUE(kit::waitUntil([&] { return page->sections() != nullptr; }));
        return page.get();
    }
    QString snack(QWidget* screen)
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(screen->window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    // Waits for a control by its key, starting from the window rather than the screen, because
    // dialogs are found under the window. The result is null when the control is not a T, so
    // callers that read it more than once check it first.
    template <typename T = QWidget>
    T* control(QWidget* screen, const char* key)
    {
        return qobject_cast<T*>(kit::waitForControl(screen->window(), QString::fromLatin1(key)));
    }
    // Parses the body of one recorded request to a route, by default the latest: after two saves,
    // index -1 becomes 2 - 1 = 1, the second one. With no request at all it gives a JSON null, so
    // a comparison with an expected object fails instead of reading past the list.
    Json sentBody(const char* method, const char* path, int index = -1)
    {
        const QList<RecordedRequest> sent = backend.requests(QString::fromLatin1(method), QString::fromLatin1(path));
        if (sent.isEmpty())
            return nullptr;
        return json::parse(sent.value(index < 0 ? sent.size() - 1 : index).body);
    }

    RhService service;
    FakePlugins plugins;
    // Built with service, and declared after it: members are destroyed in reverse order, so the
    // page goes before the service and the plugins.
    std::unique_ptr<WorkerHrFilePage> page;
};

} // namespace

// Busboy reads the fields in their order; the file goes under its base name
// with no type of its own; an id holding "/" stays one segment.
TEST_F(RhTrainingsTest, MultipartFormsAndPathsAreSentAsTheBackendReadsThem)
{
    // This server is used in place of the fake backend because the test needs the request as it
    // went over the wire: the order of the parts, their headers and the escaped path. It gives the
    // same empty answer to each request.
    RawCaptureServer raw(R"({"data":{}})");
    useBase(raw.baseUrl() + QStringLiteral("/rh/"));
    // The length is given by hand because the bytes hold a zero: 8 for "%PDF-1.4", 2 for the line
    // end, 2 dashes, the zero and "x" make 14, where a C string would stop at 12. The line end
    // followed by two dashes resembles the start of a multipart boundary, and must come through as
    // content.
    const RhPickedFile plan{QStringLiteral("C:\\Formations\\plan.pdf"), QByteArray("%PDF-1.4\r\n--\0x", 14)};

    // The expected fields are an array of pairs and not an object, so that their order is part of
    // the comparison. The two cases also show that an empty description is left out altogether,
    // not sent empty, while an unticked acknowledgement is still sent, as "0".
    struct Publication {
        QString description;
        bool acknowledge;
        Json fields;
    } publications[] = {
        {QString(), false,
         Json::array({Json::array({"title", "Plan"}), Json::array({"category", "document"}), Json::array({"visibility", "worker"}),
                      Json::array({"requires_acknowledgement", "0"}), Json::array({"confidentiality", "confidential"})})},
        {QStringLiteral("À lire"), true,
         Json::array({Json::array({"title", "Plan"}), Json::array({"category", "document"}), Json::array({"description", "À lire"}),
                      Json::array({"visibility", "worker"}), Json::array({"requires_acknowledgement", "1"}),
                      Json::array({"confidentiality", "confidential"})})},
    };
    for (const Publication& c : publications) {
        // Emptied for each case, so that entry 0 below is the request of this case and the size
        // check proves that just one was sent.
        raw.captured.clear();
        // Category, visibility and confidentiality are not set here, yet the expected fields hold
        // "document", "worker" and "confidential": this also pins the values a publication takes
        // when nobody chooses them.
        kit::await(service.publishDocument(testWrite(), QStringLiteral("42"), RhPublication{.title = QStringLiteral("Plan"), .description = c.description,
                                                                              .requiresAcknowledgement = c.acknowledge, .file = plan}));
        ASSERT_EQ(raw.captured.size(), 1);
        EXPECT_TRUE(raw.captured[0].head.startsWith("POST /rh/workers/42/documents "));
        const Json parts = settingsMultipartParts(raw.captured[0]);
        EXPECT_EQ(json::at(parts, "fields"), c.fields);
        ASSERT_EQ(json::at(parts, "files").size(), 1u);
        EXPECT_EQ(json::text(json::at(parts, "files")[0], "name"), "file");
        EXPECT_EQ(json::text(json::at(parts, "files")[0], "filename"), "plan.pdf");
        // The helper hands the file over as base64, which lets arbitrary bytes, the zero included,
        // sit in a JSON value; it is decoded before the comparison.
        EXPECT_EQ(QByteArray::fromBase64(json::text(json::at(parts, "files")[0], "base64").toLatin1()), plan.bytes);
    }

    // A session with a document: decimal text, booleans as "1", the part untyped.
    raw.captured.clear();
    // One value of each kind that a form has to turn into text: a string, a number (12 becomes
    // "12") and a boolean (true becomes "1"). The same object is sent as JSON further down, where
    // the types must stay.
    const Json session = {{"starts_at", "2026-09-01T08:00:00+02:00"}, {"capacity", 12}, {"remote", true}, {"status", "planned"}};
    kit::await(service.createTrainingSession(testWrite(), QStringLiteral("3"), session, plan));
    ASSERT_EQ(raw.captured.size(), 1);
    EXPECT_TRUE(raw.captured[0].head.startsWith("POST /rh/trainings/3/sessions "));
    const Json parts = settingsMultipartParts(raw.captured[0]);
    EXPECT_EQ(json::at(parts, "fields"), Json::array({Json::array({"starts_at", "2026-09-01T08:00:00+02:00"}), Json::array({"capacity", "12"}),
                                                      Json::array({"remote", "1"}), Json::array({"status", "planned"})}));
    EXPECT_EQ(json::text(json::at(parts, "files")[0], "name"), "document");
    EXPECT_EQ(json::text(json::at(parts, "files")[0], "filename"), "plan.pdf");
    const QByteArray body = raw.captured[0].body;
    const qsizetype head = body.indexOf("name=\"document\"");
    // Looks from the part's name to the first blank line, which ends the part's headers, so that
    // the content type of the whole request or of another part cannot disturb the check.
    EXPECT_FALSE(body.mid(head, body.indexOf("\r\n\r\n", head) - head).toLower().contains("content-type"));
    // The folder of the picked file must appear nowhere in the body, not just be missing from the
    // file name.
    EXPECT_FALSE(body.contains("Formations"));

    // Without a document: JSON. Every id one segment.
    raw.captured.clear();
    // The same call without its last argument switches from a form to JSON: the body has to equal
    // the dumped session byte for byte, with 12 still a number and true still a boolean.
    kit::await(service.createTrainingSession(testWrite(), QStringLiteral("3"), session));
    kit::await(service.withdrawDocument(testWrite(), QStringLiteral("x/1")));
    kit::await(service.updateTrainingParticipant(testWrite(), QStringLiteral("p/2"), Json::object()));
    ASSERT_EQ(raw.captured.size(), 3);
    EXPECT_EQ(raw.captured[0].header("content-type"), "application/json");
    EXPECT_EQ(raw.captured[0].body, json::dump(session));
    // A slash left as it is would split the id into two path segments and reach another route, so
    // the escaped form is looked for in the raw request line. The head is printed on failure
    // because the path cannot be guessed from a false result.
    EXPECT_TRUE(raw.captured[1].head.startsWith("POST /rh/documents/x%2F1/withdraw ")) << raw.captured[1].head.constData();
    EXPECT_TRUE(raw.captured[2].head.startsWith("PATCH /rh/training-participants/p%2F2 ")) << raw.captured[2].head.constData();
}

TEST_F(RhTrainingsTest, ListsKeepObjectsAndAFailedDownloadGivesNoBytes)
{
    // Of the three entries one is an object, so one reminder is expected; the number and the
    // string are dropped. A null in place of the list, on the next route, must give an empty list
    // and not a failure.
    backend.on("GET", "/rh/training-reminders", 200, R"({"data":[{"days_remaining":1},3,"x"]})");
    backend.on("GET", "/rh/trainings", 200, R"({"data":null})");
    backend.on("GET", "/rh/training-sessions/5/document", 404, R"({"message":"Document introuvable."})");
    EXPECT_EQ(kit::await(service.trainingReminders()).size(), 1);
    EXPECT_TRUE(kit::await(service.trainings()).isEmpty());
    // The failure must carry the backend's own message, which shows that the body of a 404 is read
    // as an error and is not returned as the bytes of the document.
    EXPECT_EQ(failureOf([&] { kit::await(service.downloadTrainingSessionDocument(QStringLiteral("5"))); }), "Document introuvable.");
    EXPECT_EQ(json::at(kit::await(service.workerQualifications(QStringLiteral("42"))), "skills").size(), 1u);
}

TEST(RhTrainingText, SubtitlesReadTheCodesAndTheirDefaults)
{
    // The cases show what a missing field becomes: no "internal" reads as external, no category as
    // "Formation", no status as planned, and a reminder switch that is absent counts as on. A
    // provider made of spaces is dropped, and an unknown status such as "odd" is shown as it
    // stands.
    struct Case {
        Json entry;
        QString subtitle;
    } cases[] = {
        {{{"internal", true}, {"provider", "   "}}, "Interne · Formation · Planifiée"},
        {{{"category", "Sécurité"}, {"provider", " IFAPME "}, {"pivot", {{"status", "renewal_due"}, {"expires_on", "2027-01-01"}, {"remind_worker", false}}}},
         "Externe · Sécurité · IFAPME · À renouveler\nvalable jusqu’au 01/01/2027 · rappel RH 60 j avant"},
        {{{"pivot", {{"status", "odd"}, {"completed_on", "2026-03-01"}, {"remind_hr", true}, {"reminder_days_before", 30}}}},
         "Externe · Formation · odd\nterminée/réussie le 01/03/2026"},
        {{{"pivot", {{"expires_on", "2027-05-01"}, {"reminder_days_before", 30}, {"remind_hr", false}}}},
         "Externe · Formation · Planifiée\nvalable jusqu’au 01/05/2027 · rappel travailleur actif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkerHrFilePage::_trainingPathSubtitle(c.entry), c.subtitle) << json::dump(c.entry).constData();

    // The first document has no version and reads "v1". Its two dates are not printed: their
    // presence alone adds "consulté" and "accusé reçu".
    EXPECT_EQ(WorkerHrFilePage::documentSubtitle(rhDocuments()[0]), "Fiche de paie · v1 · Visible par le travailleur · Publié · consulté · accusé reçu");
    EXPECT_EQ(WorkerHrFilePage::documentSubtitle(rhDocuments()[1]), "Document RH · v3 · RH uniquement · Retiré");

    // Expiry follows the sign of the raw value, the number shown follows rounding with halves away
    // from zero: -2.4 gives 2 and -2.5 gives 3. So -0.4 is already expired although it rounds to
    // 0, and is shown as at least 1 day, while 0.4 still expires today and 0.5 has 1 day left. A
    // null counts as 0.
    struct Reminder {
        Json days;
        bool expired;
        QString chip;
    } reminders[] = {
        {0, false, "Expire aujourd’hui"}, {-2.4, true, "Expirée depuis 2 j"}, {nullptr, false, "Expire aujourd’hui"}, {10, false, "10 j restants"},
        {-2.5, true, "Expirée depuis 3 j"}, {-0.4, true, "Expirée depuis 1 j"}, {0.4, false, "Expire aujourd’hui"}, {1, false, "1 j restant"},
        {0.5, false, "1 j restant"}, {2, false, "2 j restants"},
        // A count past 64 bits is no undefined cast.
        {1e20, false, "9223372036854775807 j restants"},
    };
    for (const Reminder& r : reminders) {
        const Json entry = {{"days_remaining", r.days}};
        EXPECT_EQ(TrainingManagementPanel::isExpired(entry), r.expired) << json::dump(r.days).constData();
        EXPECT_EQ(TrainingManagementPanel::reminderChip(entry), r.chip);
    }
    // Dates that cannot be read are shown as received, here "a" and "b". An empty place and a
    // missing place give the same words, a missing capacity shows as ∞, and a missing participant
    // list counts 0.
    EXPECT_EQ(TrainingManagementPanel::sessionSubtitle({{"starts_at", "a"}, {"ends_at", "b"}, {"location", ""}, {"participants", Json::array({Json::object()})}}),
              "a → b\nLieu à confirmer · 1/∞ participant(s)");
    EXPECT_EQ(TrainingManagementPanel::sessionSubtitle({{"starts_at", "2026-09-01T08:00:00"}, {"ends_at", "2026-09-01T16:00:00"}, {"capacity", 12}}),
              "01/09/2026 08:00 → 01/09/2026 16:00\nLieu à confirmer · 0/12 participant(s)");
    // The decimal comma and the no-break space before the percent sign are part of the expected
    // text; an ordinary space would fail here while looking the same on screen. Without a score
    // that part disappears together with its separator.
    EXPECT_EQ(TrainingManagementPanel::participantSubtitle({{"score", 85.5}}), "Inscrit · présence : À confirmer · 85,5\u00A0%");
    EXPECT_EQ(TrainingManagementPanel::participantSubtitle(Json::object()), "Inscrit · présence : À confirmer");
    EXPECT_EQ(TrainingManagementPanel::participantSubtitle({{"status", "passed"}, {"attendance", "present"}}), "Réussi · présence : Présent");
    EXPECT_EQ(TrainingManagementPanel::participantSubtitle({{"status", "audited"}, {"attendance", "remote"}}), "audited · présence : remote");
    EXPECT_EQ(TrainingManagementPanel::catalogueSubtitle({{"duration_hours", 7.5}, {"mandatory", true}}),
              "Sans catégorie · Interne · 7,5\u00A0h · obligatoire");
    // A duration may come as text: "12.0" is read as a number and loses its empty decimal. Without
    // any duration, as in the next case, a dash takes its place and the unit stays.
    EXPECT_EQ(TrainingManagementPanel::catalogueSubtitle({{"duration_hours", "12.0"}}), "Sans catégorie · Interne · 12\u00A0h");
    EXPECT_EQ(TrainingManagementPanel::catalogueSubtitle({{"category", ""}, {"provider", " "}}), "Sans catégorie · Interne · —\u00A0h");
}

TEST_F(RhTrainingsTest, TheFileLoadsDocumentsThenQualificationsAndWithdrawsAtOnce)
{
    backend.on("POST", "/rh/documents/1/withdraw", 200, "{}");
    openFile();
    const QList<RecordedRequest> sent = backend.requests();
    // Stops the test before the two index reads below if the load sent fewer requests.
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent[0].path, "/rh/workers/42/documents");
    EXPECT_EQ(sent[1].path, "/rh/workers/42/qualifications");
    EXPECT_NE(kit::byKey(page.get(), QStringLiteral("rh-document-withdrawn-2")), nullptr);
    // A withdrawn document carries its mark in place of the button, so it cannot be withdrawn a
    // second time from here.
    EXPECT_EQ(kit::byKey(page.get(), QStringLiteral("rh-document-withdraw-2")), nullptr);
    // One click is enough: no dialog is confirmed between it and the POST counted below.
    kit::click(kit::byKey(page.get(), QStringLiteral("rh-document-withdraw-1")));
    // Qualifications are the second request of a load, so their second GET shows that the
    // withdrawal was followed by a full reload: one read from the opening and one from after the
    // write.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers/42/qualifications") == 2; }));
    EXPECT_EQ(backend.count("POST", "/rh/documents/1/withdraw"), 1);
    // Tabs move the sections; the reload keeps the section chosen.
    page->_select(3);
    EXPECT_EQ(page->sections()->current(), 3);
    EXPECT_EQ(page->selectedSection(), 3);
}

TEST_F(RhTrainingsTest, AFailedLoadShowsThePaneUnderTheTabs)
{
    backend.on("GET", "/rh/workers/42/qualifications", 500, "{}");
    // The page is built here and not through openFile(), because that helper waits for the
    // sections while this test waits for the error pane.
    page = std::make_unique<WorkerHrFilePage>(kHrWorker, service);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return page->area()->errorPane() != nullptr; }));
    // A 500 must be shown as a failed load, which is a different state from a refusal.
    EXPECT_FALSE(page->area()->errorPane()->refused());
    EXPECT_TRUE(page->tabs()->isVisibleTo(page.get()));
}

// Publishing: the dialog proposes the bare name; the acknowledgement sent as "1".
TEST_F(RhTrainingsTest, PublishingProposesTheBareNameAndSendsTheChoices)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plan.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4");
    file.close();
    backend.on("POST", "/rh/workers/42/documents", 201, R"({"data":{}})");
    openFile();
    // An empty answer stands for a cancelled file dialog. The action then ends by itself, so it
    // can be awaited, and the publish dialog must not have opened.
    plugins.openFileAnswers = {std::nullopt};
    kit::await(page->publishDocument());
    EXPECT_EQ(kit::byKey(page->window(), QStringLiteral("rh-publish-title")), nullptr);

    plugins.openFileAnswers = {path};
    // Started without waiting, because the action now stays open until its dialog is confirmed;
    // awaiting it would keep the lines below from ever filling that dialog.
    launch(page.get(), page->publishDocument());
    auto* title = control<QLineEdit>(page.get(), "rh-publish-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "plan.pdf");
    EXPECT_EQ(control<QComboBox>(page.get(), "rh-publish-confidentiality")->currentData().toString(), "confidential");
    control<QCheckBox>(page.get(), "rh-publish-acknowledge")->setChecked(true);
    kit::click(control(page.get(), "rh-publish-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers/42/qualifications") == 2; }));
    const RecordedRequest sent = backend.requests("POST", "/rh/workers/42/documents").first();
    QStringList names;
    // Turns each part into "name=value", with the file name in place of the bytes for the file, so
    // that one list answers which fields were sent and which were not.
    for (const RecordedPart& part : sent.parts)
        names << part.name + QLatin1Char('=') + (part.fileName.isEmpty() ? QString::fromUtf8(part.content) : part.fileName);
    EXPECT_TRUE(names.contains(QStringLiteral("requires_acknowledgement=1"))) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("file=plan.pdf")));
    // The description was left empty, so its field must be absent, as in the service test above.
    EXPECT_FALSE(names.join(',').contains(QStringLiteral("description")));
}

// A new element is created, then assigned: the reminder 60 when emptied,
// the score with a decimal comma; notes only when typed. A refused
// assignment keeps the dialog and does not create the element again.
TEST_F(RhTrainingsTest, AddingToThePathCreatesTheElementThenAssignsIt)
{
    // Keeps a shown message from running out while the test is still waiting for it or reading it.
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    backend.on("GET", "/rh/trainings", 200, R"({"data":[]})");
    backend.on("POST", "/rh/trainings", 201, R"({"id":314,"data":{}})");
    // The first assignment is refused and the second accepted, so the same dialog can be confirmed
    // twice with different results.
    backend.onSequence("POST", "/rh/workers/42/trainings",
                       {FakeResponse::json(422, R"({"message":"Déjà inscrit."})"), FakeResponse::json(201, R"({"data":{}})")});
    openFile();
    launch(page.get(), page->addTraining());
    auto* name = control<QLineEdit>(page.get(), "rh-path-name");
    ASSERT_NE(name, nullptr);
    // The catalogue is empty, so there is no existing element to choose and the dialog goes
    // straight to the fields of a new one.
    EXPECT_EQ(kit::byKey(page->window(), QStringLiteral("rh-path-element")), nullptr);
    name->setText(QStringLiteral(" Secourisme "));
    control<QLineEdit>(page.get(), "rh-path-validity")->setText(QStringLiteral("24"));
    control<QLineEdit>(page.get(), "rh-path-score")->setText(QStringLiteral("85,5"));
    control<QLineEdit>(page.get(), "rh-path-reminder")->setText(QString());
    kit::click(control(page.get(), "rh-path-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return rh_test::dialogTold(page.get()) == QStringList{QStringLiteral("Déjà inscrit.")}; }));
    // The counts and bodies below are read once no request is left running, so a late one cannot
    // slip past them.
    ASSERT_TRUE(kit::requestsEnded());
    // The name loses its outer spaces, the empty provider goes as null and the validity as a
    // number.
    EXPECT_EQ(sentBody("POST", "/rh/trainings"),
              Json::parse(R"({"name":"Secourisme","category":"Formation","provider":null,"internal":false,"validity_months":24})"));
    EXPECT_EQ(control<QLineEdit>(page.get(), "rh-path-score")->text(), "85,5");
    kit::click(control(page.get(), "rh-path-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers/42/qualifications") == 2; }));
    // Still one creation after two confirms: the dialog remembers the element made the first time
    // and repeats the assignment alone.
    EXPECT_EQ(backend.count("POST", "/rh/trainings"), 1);
    // Compared as text, so the order of the keys and the form of the numbers count too: "85,5"
    // becomes 85.5, the emptied reminder 60, and the numeric id 314 is sent as a string. The notes
    // were not touched and have no key.
    EXPECT_EQ(json::dump(sentBody("POST", "/rh/workers/42/trainings")),
              R"({"training_id":"314","status":"planned","result":"pending","score":85.5,"reminder_days_before":60,"remind_worker":true,"remind_hr":true})");
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(page->window(), QStringLiteral("rh-path-name")) == nullptr; }));
}

// An element whose creation got no answer is no refusal: the file is read
// again and the dialog's confirm creates it no second time.
TEST_F(RhTrainingsTest, AnElementCreatedWithoutAnAnswerIsNotCreatedTwice)
{
    // The client gives up after 1 s while the server still holds its answer, which produces a
    // creation whose outcome is unknown without a long wait.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/rh/trainings", 200, R"({"data":[]})");
    HeldAnswers late;
    backend.on("POST", "/rh/trainings", late.hold(FakeResponse::json(201, R"({"id":314,"data":{}})")));
    openFile();
    // Taken before the action, so that the reload can be recognised as any read beyond this
    // number.
    const int reads = backend.count("GET", "/rh/workers/42/qualifications");
    launch(page.get(), page->addTraining());
    auto* name = control<QLineEdit>(page.get(), "rh-path-name");
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("Secourisme"));
    kit::click(control(page.get(), "rh-path-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    // Waits for both the reload and the end of the write: confirming while a write still runs
    // would test the busy state and not the memory of the unanswered creation.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers/42/qualifications") > reads && !isAnyWriteRunning(); }));
    ASSERT_NE(kit::byKey(page->window(), QStringLiteral("rh-path-name")), nullptr);
    kit::click(control(page.get(), "rh-path-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return !isAnyWriteRunning(); }));
    EXPECT_EQ(backend.count("POST", "/rh/trainings"), 1);
    // The id of the new element was in the answer that did not arrive, so there is nothing to
    // assign and no assignment may be sent.
    EXPECT_EQ(backend.count("POST", "/rh/workers/42/trainings"), 0);
    // The held answer is let go and waited for, so that the request does not stay pending when the
    // test's local objects are destroyed.
    late.release();
    ASSERT_TRUE(kit::waitUntil([&] { return late.answered() == 1; }));
}

TEST_F(RhTrainingsTest, EditsCertificatesAndSkillsSendTheirBodies)
{
    backend.on("PATCH", "/rh/training-participants/77", 200, "{}");
    backend.on("POST", "/rh/workers/42/certificates", 201, "{}");
    backend.on("PUT", "/rh/workers/42/skills", 200, "{}");
    openFile();
    launch(page.get(), page->editTraining(json::at(rhQualifications(), "trainings")[0]));
    auto* notes = control<QPlainTextEdit>(page.get(), "rh-edit-notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->toPlainText(), "Bien");
    notes->setPlainText(QString());
    // A score or a reminder that does not read is refused in the dialog: it used to go as null, or as 60.
    for (const auto& [score, reminder, refusal] : {std::tuple{"abc", "60", "Score sur 100 : nombre attendu."},
                                                   std::tuple{"250", "60", "Score sur 100 : au plus 100."},
                                                   std::tuple{"-5", "60", "Score sur 100 : nombre positif attendu."},
                                                   std::tuple{"80", "30 j", "Premier rappel avant échéance (jours) : nombre attendu."}}) {
        control<QLineEdit>(page.get(), "rh-edit-score")->setText(QString::fromUtf8(score));
        control<QLineEdit>(page.get(), "rh-edit-reminder")->setText(QString::fromUtf8(reminder));
        kit::click(control(page.get(), "rh-edit-confirm"));
        EXPECT_EQ(control<QLabel>(page.get(), "rh-form-problem")->text(), QString::fromUtf8(refusal)) << score << " " << reminder;
    }
    ASSERT_TRUE(kit::requestsEnded());
    // Four confirms were pressed and none may have reached the backend; the PATCH awaited below is
    // therefore the one with the corrected values.
    EXPECT_EQ(backend.count("PATCH", "/rh/training-participants/77"), 0);
    control<QLineEdit>(page.get(), "rh-edit-score")->setText(QStringLiteral("80,5"));
    control<QLineEdit>(page.get(), "rh-edit-reminder")->setText(QStringLiteral("60"));
    kit::click(control(page.get(), "rh-edit-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PATCH", "/rh/training-participants/77") == 1; }));
    // Notes that were emptied go as an empty text, which tells the backend to clear "Bien";
    // leaving the key out would not say so.
    EXPECT_EQ(json::dump(sentBody("PATCH", "/rh/training-participants/77")),
              R"({"status":"passed","result":"pending","score":80.5,"reminder_days_before":60,"remind_worker":true,"remind_hr":true,"notes":""})");

    // A cancelled file dialog still creates the certificate, as JSON.
    plugins.openFileAnswers = {std::nullopt};
    launch(page.get(), page->addCertificate());
    control<QLineEdit>(page.get(), "rh-certificate-name")->setText(QStringLiteral(" BA5 "));
    kit::click(control(page.get(), "rh-certificate-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/rh/workers/42/certificates") == 1; }));
    // The outer spaces of the name are removed, and an issuer left empty is sent as an empty text
    // and not as null.
    EXPECT_EQ(backend.requests("POST", "/rh/workers/42/certificates").first().body, R"({"name":"BA5","issuer":""})");
    EXPECT_EQ(backend.requests("POST", "/rh/workers/42/certificates").first().header("content-type"), "application/json");

    launch(page.get(), page->addSkill());
    control<QLineEdit>(page.get(), "rh-skill-name")->setText(QStringLiteral("Électricité"));
    // The level is left as proposed, so the 1 in the body below comes from the choice "1 / 5" and
    // is sent as a number.
    EXPECT_EQ(control<QComboBox>(page.get(), "rh-skill-level")->currentText(), "1 / 5");
    kit::click(control(page.get(), "rh-skill-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/rh/workers/42/skills") == 1; }));
    EXPECT_EQ(backend.requests("PUT", "/rh/workers/42/skills").first().body, R"({"name":"Électricité","level":1})");
}

// Adds the lists the training panel reads. They fit together: session 5 belongs to training 3, and
// its participant is worker 42 under the id "p/9", whose slash makes the follow-up tests cover the
// escaping of ids as well.
class RhTrainingPanelTest : public RhTrainingsTest {
protected:
    void SetUp() override
    {
        RhTrainingsTest::SetUp();
        backend.on("GET", "/rh/trainings", 200, R"({"data":[{"id":3,"name":"VCA","internal":false,"duration_hours":8}]})");
        backend.on("GET", "/rh/training-sessions", 200,
                   R"({"data":[{"id":5,"training":{"id":3,"name":"VCA"},"status":"planned","document_available":true,"document_name":"../../plan préparatoire.pdf","participants":[{"id":"p/9","worker":{"id":42,"first_name":"Marie","last_name":"Lambert"},"score":70}]}]})");
        backend.on("GET", "/rh/workers", 200, R"({"data":[{"id":42,"first_name":"Marie","last_name":"Lambert"}]})");
        // The first reminder is past its date by a fraction; the second has no last name, no
        // worker id and no expiry date, to show how a sparse entry is drawn.
        backend.on("GET", "/rh/training-reminders", 200,
                   R"({"data":[{"worker":{"id":42,"first_name":"Marie","last_name":"Lambert"},"training":{"name":"VCA"},"expires_on":"2026-12-14","days_remaining":-2.4},{"worker":{"first_name":"Sans"},"days_remaining":0}]})");
    }
    // Returns when the first session row exists. The row comes from the loaded data, so tests can
    // use the panel's lists and open its dialogs straight away.
    TrainingManagementPanel* openPanel()
    {
        panel = std::make_unique<TrainingManagementPanel>(service, false);
        panel->resize(900, 900);
        panel->show();
        EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(panel.get(), QStringLiteral("rh-session-0")) != nullptr; }));
        return panel.get();
    }
    std::unique_ptr<TrainingManagementPanel> panel;
};

TEST_F(RhTrainingPanelTest, RemindersTakeTheirToneAndOpenTheWorkersFile)
{
    openPanel();
    const QList<RecordedRequest> sent = backend.requests();
    QStringList order;
    for (const RecordedRequest& request : sent)
        order << request.path;
    // The whole list is compared, so an extra request or a changed order fails as well as a
    // missing one.
    EXPECT_EQ(order, (QStringList{"/rh/trainings", "/rh/training-sessions", "/rh/workers", "/rh/training-reminders"}));
    auto* expired = kit::byKey<RhChip>(panel.get(), QStringLiteral("rh-reminder-chip-0"));
    auto* near = kit::byKey<RhChip>(panel.get(), QStringLiteral("rh-reminder-chip-1"));
    EXPECT_EQ(expired->text(), "Expirée depuis 2 j");
    // The tone separates what is past from what is near: -2.4 days is expired and gets danger,
    // while 0 days expires today and gets accent.
    EXPECT_EQ(expired->tone(), DetailTone::danger);
    EXPECT_EQ(near->text(), "Expire aujourd’hui");
    EXPECT_EQ(near->tone(), DetailTone::accent);
    EXPECT_TRUE(kit::byKey<QPushButton>(panel.get(), QStringLiteral("rh-trainings-new-session"))->isEnabled());
    EXPECT_EQ(kit::byKey<RhChip>(panel.get(), QStringLiteral("rh-session-status-0"))->text(), "Planifiée");
    EXPECT_NE(kit::byText(panel.get(), QStringLiteral("Marie Lambert · échéance 14/12/2026")), nullptr);
    // The two spaces are expected: one joins the first name to an empty last name, the other
    // stands before the dot. The missing date shows as a dash.
    EXPECT_NE(kit::byText(panel.get(), QStringLiteral("Sans  · échéance —")), nullptr);
}

// The follow-up keeps its dialog while the save runs: a second press sends
// nothing; an empty score goes as null; the day of each save is sent.
TEST_F(RhTrainingPanelTest, AFollowUpSendsTheDayOfEachSaveOnce)
{
    // Shared with the handler below, which keeps its own copy, so the gate lives as long as the
    // backend can still call it.
    auto gate = std::make_shared<RhGate>();
    // The fake backend is addressed with the plain id, slash included, whereas the raw request
    // line carries it escaped.
    backend.on("PATCH", "/rh/training-participants/p/9", [gate](const RecordedRequest&) {
        gate->wait();
        return FakeResponse::json(200, "{}");
    });
    const Json participation = json::at(json::parse(R"({"x":{"id":"p/9","status":"passed"}})"), "x");
    openPanel();
    // Half an hour before midnight on the 16th: the day sent must be the 16th by the clock that is
    // set here, and the second save, on the 17th, must not reuse it.
    Clock::setForTesting(QDateTime(QDate(2026, 12, 16), QTime(23, 30)));
    launch(panel.get(), panel->updateParticipant(participation));
    control<QLineEdit>(panel.get(), "rh-follow-score")->setText(QString());
    auto* confirm = control<QPushButton>(panel.get(), "rh-follow-confirm");
    kit::click(confirm);
    // The request has arrived but its answer is held by the gate, so the two lines below see the
    // dialog exactly while the save runs.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PATCH", "/rh/training-participants/p/9") == 1; }));
    EXPECT_FALSE(confirm->isEnabled());
    kit::click(confirm);
    gate->release();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel->window(), QStringLiteral("rh-follow-confirm")) == nullptr; }));
    // An emptied score goes as an explicit null, which differs from leaving the key out. The
    // attendance and the result were not in the participation and take "unknown" and "pending".
    EXPECT_EQ(json::dump(sentBody("PATCH", "/rh/training-participants/p/9")),
              R"({"status":"passed","attendance":"unknown","result":"pending","score":null,"completed_on":"2026-12-16"})");

    Clock::setForTesting(QDateTime(QDate(2026, 12, 17), QTime(8, 0)));
    // The gate is already open, so this second save is answered at once.
    launch(panel.get(), panel->updateParticipant(participation));
    kit::click(control(panel.get(), "rh-follow-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PATCH", "/rh/training-participants/p/9") == 2; }));
    EXPECT_EQ(json::text(sentBody("PATCH", "/rh/training-participants/p/9"), "completed_on"), "2026-12-17");
    // The clock is set through a static function and outlives the test object, so it is given back
    // before the next test runs.
    Clock::setForTesting(std::nullopt);
    ASSERT_TRUE(kit::requestsEnded());
}

TEST_F(RhTrainingPanelTest, UnreadableNumbersAndFailuresKeepTheDialog)
{
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    backend.on("POST", "/rh/trainings", 422, R"({"message":"Nom déjà utilisé."})");
    openPanel();
    launch(panel.get(), panel->createCatalog());
    control<QLineEdit>(panel.get(), "rh-catalog-name")->setText(QStringLiteral("Secourisme"));
    control<QLineEdit>(panel.get(), "rh-catalog-duration")->setText(QStringLiteral("huit"));
    kit::click(control(panel.get(), "rh-catalog-confirm"));
    // Looked up once and read again after the second refusal: the dialog reuses the same label and
    // replaces its text.
    auto* problem = control<QLabel>(panel.get(), "rh-form-problem");
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->text(), "Durée en heures : nombre attendu.");
    control<QLineEdit>(panel.get(), "rh-catalog-duration")->setText(QStringLiteral("7,5"));
    // A validity that does not read used to be left out of the body unseen.
    control<QLineEdit>(panel.get(), "rh-catalog-validity")->setText(QStringLiteral("deux"));
    kit::click(control(panel.get(), "rh-catalog-confirm"));
    EXPECT_EQ(problem->text(), "Validité en mois : nombre attendu.");
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/rh/trainings"), 0);
    // The validity is optional: empty is accepted and its key is left out of the body below, while
    // "deux" was refused.
    control<QLineEdit>(panel.get(), "rh-catalog-validity")->setText(QString());
    kit::click(control(panel.get(), "rh-catalog-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return rh_test::dialogTold(panel.get()) == QStringList{QStringLiteral("Nom déjà utilisé.")}; }));
    ASSERT_TRUE(kit::requestsEnded());
    // Here an empty provider is sent as an empty text, whereas the dialog of the worker's path
    // sends null for it.
    EXPECT_EQ(json::dump(sentBody("POST", "/rh/trainings")),
              R"({"name":"Secourisme","category":"","provider":"","duration_hours":7.5,"internal":true,"mandatory":false})");
    EXPECT_EQ(control<QLineEdit>(panel.get(), "rh-catalog-name")->text(), "Secourisme");
    // A refused creation changes nothing on the backend, so the catalogue is still read just the
    // once, at opening.
    EXPECT_EQ(backend.count("GET", "/rh/trainings"), 1);
}

// "12 places" used to create a session without a limit, and a score took -5 and 250.
TEST_F(RhTrainingPanelTest, ASessionCapacityAndAScoreThatDoNotReadAreRefusedInsideTheDialog)
{
    backend.on("POST", "/rh/trainings/3/sessions", 201, R"({"data":{}})");
    backend.on("PATCH", "/rh/training-participants/p/9", 200, "{}");
    openPanel();
    plugins.openFileAnswers = {std::nullopt};
    // One set of typed texts serves both fields, and a null means that the field accepts that text
    // and the loop skips it: 250 is a possible capacity but too high a score, 0 a possible score
    // but too low a capacity. "0,004" fails in each for its own reason, since a capacity must be
    // whole and a score has two decimals at most. Exponents, thousands separators and 20 digits
    // are refused as no number.
    const struct {
        const char* typed;
        const char* capacity; // the refusal of "Capacité"
        const char* score;    // the refusal of "Score sur 100"
    } cases[] = {
        {"12 places", "Capacité : nombre attendu.", "Score sur 100 : nombre attendu."},
        {"abc", "Capacité : nombre attendu.", "Score sur 100 : nombre attendu."},
        {"1e3", "Capacité : nombre attendu.", "Score sur 100 : nombre attendu."},
        {"-5", "Capacité : nombre positif attendu.", "Score sur 100 : nombre positif attendu."},
        {"1.234,5", "Capacité : nombre attendu.", "Score sur 100 : nombre attendu."},
        {"0,004", "Capacité : nombre entier attendu.", "Score sur 100 : au plus 2 décimales."},
        {"12345678901234567890", "Capacité : nombre attendu.", "Score sur 100 : nombre attendu."},
        {"250", nullptr, "Score sur 100 : au plus 100."},
        {"0", "Capacité : au moins 1.", nullptr},
    };
    launch(panel.get(), panel->createSession());
    auto* capacity = control<QLineEdit>(panel.get(), "rh-session-capacity");
    for (const auto& c : cases) {
        if (!c.capacity)
            continue;
        capacity->setText(QString::fromUtf8(c.typed));
        kit::click(control(panel.get(), "rh-session-confirm"));
        EXPECT_EQ(control<QLabel>(panel.get(), "rh-form-problem")->text(), QString::fromUtf8(c.capacity)) << c.typed;
        // The refused text must stay in the field as typed, so that the user can correct it.
        EXPECT_EQ(capacity->text(), QString::fromUtf8(c.typed));
    }
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/rh/trainings/3/sessions"), 0);
    capacity->setText(QStringLiteral("12"));
    kit::click(control(panel.get(), "rh-session-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/rh/trainings/3/sessions") == 1; }));
    EXPECT_EQ(json::at(sentBody("POST", "/rh/trainings/3/sessions"), "capacity"), Json(12));
    // The first dialog must be gone before the follow-up opens, because both are searched from the
    // same window and use the same key for their problem label.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel->window(), QStringLiteral("rh-session-confirm")) == nullptr; }));

    const Json participation = json::at(json::parse(R"({"x":{"id":"p/9","status":"registered"}})"), "x");
    launch(panel.get(), panel->updateParticipant(participation));
    auto* score = control<QLineEdit>(panel.get(), "rh-follow-score");
    for (const auto& c : cases) {
        if (!c.score)
            continue;
        score->setText(QString::fromUtf8(c.typed));
        kit::click(control(panel.get(), "rh-follow-confirm"));
        EXPECT_EQ(control<QLabel>(panel.get(), "rh-form-problem")->text(), QString::fromUtf8(c.score)) << c.typed;
        EXPECT_EQ(score->text(), QString::fromUtf8(c.typed));
    }
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("PATCH", "/rh/training-participants/p/9"), 0);
    score->setText(QStringLiteral("72,5"));
    kit::click(control(panel.get(), "rh-follow-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PATCH", "/rh/training-participants/p/9") == 1; }));
    EXPECT_EQ(json::dump(json::at(sentBody("PATCH", "/rh/training-participants/p/9"), "score")), "72.5");
}

// The session's start and end are a day and a time from the kit's pickers,
// sent with the offset Brussels has on the day chosen: moving the prefilled
// 1 September to 3 December keeps 08:00 at 08:00 in Brussels (+01:00), where
// the September text edited by hand gave 07:00.
TEST_F(RhTrainingPanelTest, TheSessionsDayAndTimeAreSentWithTheOffsetOfThatDay)
{
    backend.on("POST", "/rh/trainings/3/sessions", 201, R"({"data":{}})");
    openPanel();
    // The dates proposed depend on the current day, so the clock is set before the dialog opens:
    // on 10 June 2026 it proposes 1 September 2026.
    Clock::setForTesting(QDateTime(QDate(2026, 6, 10), QTime(9, 0)));
    plugins.openFileAnswers = {std::nullopt, std::nullopt};
    // Picks a day through the calendar, as a user would, and returns once the calendar has closed,
    // so that the next click meets the session dialog. The ASSERTs leave this function alone; the
    // test itself goes on after such a failure.
    const auto pickDay = [&](const char* tile, QDate day) {
        kit::click(control(panel.get(), tile));
        auto* calendar = qobject_cast<QCalendarWidget*>(kit::waitForControl(panel->window(), QStringLiteral("date-pick-calendar")));
        ASSERT_NE(calendar, nullptr);
        calendar->setSelectedDate(day);
        kit::click(control(panel.get(), "date-pick-confirm"));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel->window(), QStringLiteral("date-pick-calendar")) == nullptr; }));
    };

    launch(panel.get(), panel->createSession());
    EXPECT_EQ(control<QPushButton>(panel.get(), "rh-session-starts-date")->text(), "01/09/2026");
    EXPECT_EQ(control<QPushButton>(panel.get(), "rh-session-starts-time")->text(), "08:00");
    EXPECT_EQ(control<QPushButton>(panel.get(), "rh-session-ends-time")->text(), "16:00");
    kit::click(control(panel.get(), "rh-session-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/rh/trainings/3/sessions") == 1; }));
    // September falls in summer time in Brussels, hence +02:00, while the same hours in December
    // below carry +01:00.
    EXPECT_EQ(json::text(sentBody("POST", "/rh/trainings/3/sessions"), "starts_at"), "2026-09-01T08:00:00+02:00");
    EXPECT_EQ(json::text(sentBody("POST", "/rh/trainings/3/sessions"), "ends_at"), "2026-09-01T16:00:00+02:00");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel->window(), QStringLiteral("rh-session-confirm")) == nullptr; }));
    // The save reloads the panel, so the test waits for the session row to be back before it opens
    // the dialog again.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel.get(), QStringLiteral("rh-session-0")) != nullptr; }));

    launch(panel.get(), panel->createSession());
    pickDay("rh-session-starts-date", QDate(2026, 12, 3));
    pickDay("rh-session-ends-date", QDate(2026, 12, 3));
    kit::click(control(panel.get(), "rh-session-ends-time"));
    auto* hour = qobject_cast<QTimeEdit*>(kit::waitForControl(panel->window(), QStringLiteral("rh-session-ends-time-pick-edit")));
    ASSERT_NE(hour, nullptr);
    hour->setTime(QTime(17, 30));
    kit::click(control(panel.get(), "rh-session-ends-time-pick-ok"));
    // The button shows the new time once the picker has handed it over; confirming earlier could
    // still send 16:00.
    ASSERT_TRUE(kit::waitUntil([&] { return control<QPushButton>(panel.get(), "rh-session-ends-time")->text() == u"17:30"; }));
    EXPECT_EQ(control<QPushButton>(panel.get(), "rh-session-starts-date")->text(), "03/12/2026");
    kit::click(control(panel.get(), "rh-session-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/rh/trainings/3/sessions") == 2; }));
    const Json sent = sentBody("POST", "/rh/trainings/3/sessions");
    // The start time was not touched after the day changed: 08:00 stays 08:00 and just the offset
    // moves.
    EXPECT_EQ(json::text(sent, "starts_at"), "2026-12-03T08:00:00+01:00");
    EXPECT_EQ(json::text(sent, "ends_at"), "2026-12-03T17:30:00+01:00");
    EXPECT_EQ(json::text(sent, "timezone"), "Europe/Brussels");
    Clock::setForTesting(std::nullopt);
    ASSERT_TRUE(kit::requestsEnded());
}

TEST_F(RhTrainingPanelTest, ASessionDocumentLandsUnchangedUnderASafeName)
{
    // The length is given because of the zero: 8 + 2 + 1 + 1 for the header, line end, zero and
    // \xff, then 8 for the space and "binaire", make 20. The space also ends the hexadecimal
    // escape, which would otherwise take in the "b".
    QByteArray bytes("%PDF-1.4\r\n\0\xff binaire", 20);
    backend.on("GET", "/rh/training-sessions/5/document", [bytes](const RecordedRequest&) {
        // The helper builds an ordinary 200 answer around the bytes; its content type is then
        // replaced, so the download is served as a PDF.
        FakeResponse answer = FakeResponse::json(200, bytes);
        answer.contentType = "application/pdf";
        return answer;
    });
    openPanel();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("copie.pdf"));
    plugins.savePathAnswers = {target};
    kit::await(panel->downloadSessionDocument(panel->data().sessions[0]));
    // The backend's name was "../../plan préparatoire.pdf": the folders are dropped before the
    // name is proposed, while the space and the accent stay.
    EXPECT_EQ(plugins.suggestedSaveNames, (QStringList{"plan préparatoire.pdf"}));
    QFile original(dir.filePath(QStringLiteral("original.pdf")));
    ASSERT_TRUE(original.open(QIODevice::WriteOnly));
    original.write(bytes);
    // Closed before the comparison, so that the buffered bytes are on disk when the other process
    // reads them.
    original.close();
    // Compares the two files byte by byte with the system's cmp command, which ends with 0 when
    // they are equal. It must be installed: when the program cannot be started, execute() returns
    // a negative number and the check fails.
    EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {original.fileName(), target}), 0);
}
