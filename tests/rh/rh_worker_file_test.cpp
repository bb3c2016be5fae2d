/*
 * These tests drive the worker's file page and the HR service against a scripted HTTP backend, and
 * check both what is shown and what is sent. The fixture answers the contract list and the photo
 * before a page is opened, because opening the page asks for both; a test that needs another
 * answer registers it later for the same method and path. Recorded requests serve as evidence: one
 * more GET of the contracts is a reload, and an unchanged POST count means nothing went out. File
 * choosers are answered from lists in the fake plugins, so those must be filled before the action
 * that opens a chooser.
 */
#include "rh_test_kit.h"

#include "settings/raw_capture_server.h"

#include "core/ui/focus_dialog.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "rh/rh_blocks.h"
#include "rh/worker_contracts_page.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_write.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using rh_test::failureOf;

namespace {

// A one-page PDF of our own making, for the download to carry.
QByteArray rhSmallPdf()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter first and the writer next, both before the buffer is
        // read. A PDF gets its closing tables only when painting ends, so bytes taken earlier
        // would be an incomplete document.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), QStringLiteral("Contrat"));
    }
    return buffer.data();
}

// The first name is two spaces rather than empty, so it must be treated as blank to give the "?"
// avatar. The fields left out here make the overview lines fall back to their placeholders.
const Json kWorker = {{"id", 42}, {"first_name", "  "}, {"last_name", "Lambert"}, {"active", true}};

// The position in this array is also the number in the row keys, so contract 7 is "rh-contract-0".
// The three entries differ in what their menus may offer: 7 is active with a document, 8 is still
// "active" by status but has an archive date, 9 is cancelled but not archived. The bare string
// among the amendments must be skipped, and the document name carries folders that must not reach
// the save dialog.
Json rhContracts()
{
    return Json::array({
        {{"id", 7}, {"type", "CDI"}, {"weekly_hours", 38}, {"starts_on", "2024-01-01"}, {"function", "Boulanger"}, {"status", "active"},
         {"document_available", true}, {"document_name", "../../contrat signé.pdf"},
         {"amendments", Json::array({{{"id", 71}, {"amendment_number", 1}, {"weekly_hours", 30.5}, {"starts_on", "2025-01-01"},
                                      {"document_available", true}},
                                     "texte"})}},
        {{"id", 8}, {"type", "CDD"}, {"weekly_hours", 19}, {"workload_type", "part_time"}, {"starts_on", "2023-05-01"},
         {"ends_on", "2023-12-31"}, {"function", "Vendeuse"}, {"status", "active"}, {"archived_at", "2024-01-02"}},
        {{"id", 9}, {"type", "CDI"}, {"weekly_hours", 19}, {"workload_type", "part_time"}, {"starts_on", "2022-01-01"},
         {"function", "Livreur"}, {"status", "cancelled"}},
    });
}

class RhWorkerFileTest : public rh_test::RhBackendTest {
protected:
    void SetUp() override
    {
        RhBackendTest::SetUp();
        backend.on("GET", "/rh/workers/42/contracts", 200, json::dump(Json{{"data", rhContracts()}}));
        // A 404 is the ordinary answer for a worker without a photo, not a failure of the page.
        backend.on("GET", "/rh/workers/42/photo", 404, R"({"message":"Aucune photo."})");
    }
    // Returns once the first contract row is there. The photo request may still be under way by
    // then, so tests that count it wait for it themselves. The check is an EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    WorkerContractsPage* openPage()
    {
        page = std::make_unique<WorkerContractsPage>(kWorker, service);
        page->resize(900, 800);
        page->show();
        EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), QStringLiteral("rh-contract-0"), true) != nullptr; }));
        return page.get();
    }
    // Gives an empty text while no bar is found, so it can be polled inside waitUntil without a
    // null check.
    QString snack()
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(page->window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    QWidget* dialogControl(const QString& key) { return kit::waitForControl(page->window(), key); }

    RhService service;
    FakePlugins plugins;
    // Declared last, so it is destroyed first, while the service and the plugins still exist.
    std::unique_ptr<WorkerContractsPage> page;
};

} // namespace

// Without a file the form goes as JSON; with one, busboy reads the fields in
// order, the hours as a decimal, none when unread, and one untyped part.
TEST_F(RhWorkerFileTest, ContractFormsGoAsJsonOrMultipart)
{
    backend.on("POST", "/rh/workers/42/contracts", 201, R"({"data":{}})");
    // Workload and status are left to the form's defaults, which appear below as "full_time" and
    // "active". Missing hours go out as null in JSON, whereas the multipart form leaves the field
    // out.
    RhContractForm form{.type = QStringLiteral("CDI"), .startsOn = QStringLiteral("2026-01-05"), .weeklyHours = std::nullopt};
    kit::await(service.createContract(testWrite(), QStringLiteral("42"), form));
    const RecordedRequest sent = backend.requests("POST", "/rh/workers/42/contracts").first();
    // The body is compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(sent.body, R"({"type":"CDI","starts_on":"2026-01-05","workload_type":"full_time","weekly_hours":null,"function":"","status":"active"})");
    EXPECT_EQ(sent.header("content-type"), "application/json");

    RawCaptureServer raw(R"({"data":{}})");
    // From here on the service talks to the raw server, which keeps the head and body of each
    // request for the part checks below.
    useBase(raw.baseUrl() + QStringLiteral("/rh/"));
    // "38" is sent as "38.0" and "37,5" as "37.5"; "abc" gives no number, so its request has no
    // weekly_hours field at all.
    struct Case {
        QString typed;
        std::optional<QString> hours; // none: no field
    } cases[] = {{QStringLiteral("38"), QStringLiteral("38.0")}, {QStringLiteral("37,5"), QStringLiteral("37.5")},
                 {QStringLiteral("abc"), std::nullopt}};
    for (const Case& c : cases) {
        // Emptied each round, so the size check and index 0 concern this round's request only.
        raw.captured.clear();
        RhContractForm typed{.type = QStringLiteral("CDI"), .startsOn = {}, .workloadType = QStringLiteral("part_time"),
                             .weeklyHours = rhDecimal(c.typed), .function = {}};
        // The length is given because the content holds a zero byte, where a plain C string would
        // end: 8 characters of "%PDF-1.4", 2 for the line break, 2 dashes, the zero and the "x"
        // make 14. The line break followed by dashes resembles a multipart boundary and must still
        // arrive unchanged. Only the last part of the Windows path may be sent as the file name.
        const RhPickedFile file{QStringLiteral("C:\\Users\\marie\\contrat é.pdf"), QByteArray("%PDF-1.4\r\n--\0x", 14)};
        kit::await(service.amendContract(testWrite(), QStringLiteral("42"), QStringLiteral("7"), typed, file));
        ASSERT_EQ(raw.captured.size(), 1);
        EXPECT_TRUE(raw.captured[0].head.startsWith("POST /rh/workers/42/contracts/7/amendments ")) << raw.captured[0].head.constData();
        const Json parts = settingsMultipartParts(raw.captured[0]);
        Json fields = Json::array({Json::array({"type", "CDI"}), Json::array({"starts_on", ""}), Json::array({"workload_type", "part_time"})});
        // Added at this point, between the workload and the function, because the comparison below
        // also checks the order of the fields.
        if (c.hours)
            fields.push_back(Json::array({"weekly_hours", json::str(*c.hours)}));
        fields.push_back(Json::array({"function", ""}));
        fields.push_back(Json::array({"status", "active"}));
        EXPECT_EQ(json::at(parts, "fields"), fields) << c.typed.toStdString();
        ASSERT_EQ(json::at(parts, "files").size(), 1u);
        const Json& document = json::at(parts, "files")[0];
        EXPECT_EQ(json::text(document, "name"), "document");
        EXPECT_EQ(json::text(document, "filename"), "contrat é.pdf");
        EXPECT_EQ(QByteArray::fromBase64(json::text(document, "base64").toLatin1()), file.bytes);
        const QByteArray body = raw.captured[0].body;
        // The slice runs from the part's name to the blank line that ends its headers, so the type
        // check looks at this part's headers and not at its content.
        const qsizetype head = body.indexOf("name=\"document\"");
        EXPECT_FALSE(body.mid(head, body.indexOf("\r\n\r\n", head) - head).toLower().contains("content-type"));
        EXPECT_FALSE(body.contains("marie"));
    }
}

TEST_F(RhWorkerFileTest, TheAuditAsksForOneWorkerOrTheCompany)
{
    // Of the four entries only the two objects are kept; the string and the number are dropped,
    // which makes "Pointage" the second entry.
    backend.on("GET", "/rh/audit", 200, R"({"data":[{"action":"Création"},"texte",3,{"action":"Pointage"}]})");
    const QList<Json> entries = kit::await(service.audit(QStringLiteral("42")));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(json::text(entries[1], "action"), "Pointage");
    (void)kit::await(service.audit());
    const QList<RecordedRequest> sent = backend.requests("GET", "/rh/audit");
    EXPECT_EQ(sent[0].target, "/rh/audit?worker_id=42");
    // Without a worker the query is left out entirely, not sent with an empty id.
    EXPECT_EQ(sent[1].target, "/rh/audit");
}

TEST_F(RhWorkerFileTest, TheFileShowsTheWorkerAndItsContracts)
{
    openPage();
    EXPECT_EQ(WorkerContractsPage::overviewLines(kWorker),
              (QStringList{"Sans matricule · Actif", "Fonction non renseignée · Service non renseigné",
                           "E-mail non renseigné · Téléphone non renseigné", "Horaire : non renseigné · — h/jour"}));
    // An emergency contact adds a fifth line: skipping the first two leaves three here, while the
    // worker above has four in all. Its missing phone shows as a dash.
    const Json full = {{"employee_number", "RH-7"}, {"daily_hours", 7.6}, {"email", "a@b.test"}, {"emergency_contact", {{"name", "Léa"}}}};
    EXPECT_EQ(WorkerContractsPage::overviewLines(full).mid(2),
              (QStringList{"a@b.test · Téléphone non renseigné", "Horaire : non renseigné · 7.6 h/jour", "Urgence : Léa · —"}));
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("rh-contract-title-0"))->text(), "CDI · 38\u00A0h/semaine");
    // A contract without an end date reads "en cours".
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("rh-contract-subtitle-0"))->text(), "01/01/2024 → en cours\nBoulanger");
    // The "archivé" mark comes from the archive date, since this contract's status is still
    // "active".
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("rh-contract-subtitle-1"))->text(), "01/05/2023 → 31/12/2023\nVendeuse · archivé");
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("rh-amendment-title-0-0"))->text(), "Avenant 1 · 30,5\u00A0h/semaine");
    // The second amendment entry is the bare string, which must not produce a row.
    EXPECT_EQ(kit::byKey(page.get(), QStringLiteral("rh-amendment-title-0-1")), nullptr);
    // No photo (404) and a blank first name: the avatar shows "?".
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers/42/photo") == 1; }));
    EXPECT_EQ(page->avatar()->text(), "?");

    // Contract 0 gets all four entries. Contract 1 has no document and is already archived, so it
    // loses the download and the archive. Contract 2 is cancelled, so it cannot be cancelled again
    // but can still be archived. The order of the entries is compared too.
    struct Case {
        int contract;
        QStringList entries;
    } cases[] = {
        {0, {"Créer un avenant", "Télécharger le document", "Archiver", "Annuler le contrat"}},
        {1, {"Créer un avenant", "Annuler le contrat"}},
        {2, {"Créer un avenant", "Archiver"}},
    };
    for (const Case& c : cases) {
        // The call returns with the menu still open, so its actions can be read here before it is
        // closed.
        QMenu* menu = page->_openMenu(rhContracts()[c.contract], QPoint(10, 10));
        QStringList shown;
        for (const QAction* action : menu->actions())
            shown << action->text();
        EXPECT_EQ(shown, c.entries) << c.contract;
        menu->close();
    }
}

TEST_F(RhWorkerFileTest, MenuActionsReportFailuresAndReloadOnlyAfterSuccess)
{
    // The bar stays up for a minute, so a message cannot vanish before the test has polled for it.
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    backend.on("POST", "/rh/workers/42/contracts/7/archive", 200, "{}");
    backend.on("POST", "/rh/workers/42/contracts/8/cancel", 422, R"({"message":"Contrat déjà clôturé."})");
    openPage();
    // Triggers the entry by its shown text. When no entry matches, nothing is triggered and the
    // wait that follows the call fails.
    const auto pick = [&](int contract, const QString& entry) {
        QMenu* menu = page->_openMenu(rhContracts()[contract], QPoint(10, 10));
        for (QAction* action : menu->actions())
            if (action->text() == entry)
                action->trigger();
        menu->close();
    };
    pick(0, QStringLiteral("Archiver"));
    // The first read came from opening the page, the second from the reload after the archive
    // succeeded.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers/42/contracts") == 2; }));
    pick(1, QStringLiteral("Annuler le contrat"));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == u"Contrat déjà clôturé."; }));
    // Everything under way must end before the count: a reload wrongly started after the 422 could
    // otherwise arrive after the check and go unnoticed.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("GET", "/rh/workers/42/contracts"), 2);
    // A dismissed amendment dialog still ends in a reload.
    pick(0, QStringLiteral("Créer un avenant"));
    kit::click(dialogControl(QStringLiteral("rh-contract-cancel")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers/42/contracts") == 3; }));
    int posts = 0;
    for (const RecordedRequest& request : backend.requests())
        posts += request.method == u"POST" && request.path.contains(u"/amendments");
    EXPECT_EQ(posts, 0);
}

// The menu's archive and the header's photo are presses: nothing goes out
// outside the kit, a second trigger meanwhile sends nothing, and a write
// whose answer never came reads the contracts (the photo) again before it is
// offered again.
TEST_F(RhWorkerFileTest, AnArchiveAndAPhotoWithoutAnAnswerAreReadAgainBeforeTheyAreOfferedAgain)
{
    // The POST answers are held back, so this limit of one second is what ends the wait for them.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    const kit_writes::Watch watch;
    // Two holders, because the answer to the new read must be let go while the POSTs are still
    // unanswered.
    HeldAnswers late;
    HeldAnswers reading;
    backend.on("POST", "/rh/workers/42/contracts/7/archive", late.hold(FakeResponse::json(200, "{}")));
    backend.on("POST", "/rh/workers/42/photo", late.hold(FakeResponse::json(200, R"({"data":{}})")));
    openPage();
    // The opening photo read must be over first, or it could be mistaken for the one expected
    // after the upload.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers/42/photo") == 1; }));
    // Leaves the menu open, so the returned action can still be checked or triggered; null when
    // the entry is absent.
    const auto archiveEntry = [&]() -> QAction* {
        QMenu* menu = page->_openMenu(rhContracts()[0], QPoint(10, 10));
        for (QAction* action : menu->actions())
            if (action->text() == u"Archiver")
                return action;
        return nullptr;
    };
    QAction* archive = archiveEntry();
    ASSERT_NE(archive, nullptr);
    archive->trigger();
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    // Registered only after the opening read, so the next GET of the contracts is the one that
    // follows the unanswered archive. Holding it keeps the page in the state where the outcome is
    // still unknown.
    backend.on("GET", "/rh/workers/42/contracts", reading.hold(FakeResponse::json(200, json::dump(Json{{"data", rhContracts()}}))));
    QAction* again = archiveEntry();
    EXPECT_FALSE(again->isEnabled());
    again->trigger();
    ASSERT_TRUE(kit::waitUntil([&] { return reading.arrived() == 1; }));
    EXPECT_EQ(snack(), outcomeUnknownMessage());
    // The write has already given up waiting, yet the entry stays disabled until the contracts
    // have been read.
    EXPECT_FALSE(archiveEntry()->isEnabled());
    reading.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !isAnyWriteRunning(); }));
    EXPECT_TRUE(archiveEntry()->isEnabled());
    EXPECT_EQ(backend.count("POST", "/rh/workers/42/contracts/7/archive"), 1);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("portrait.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
    // Two answers for one expected upload: if the second click were accepted it would have a file
    // to send, and the count of 1 below would fail.
    plugins.openFileAnswers = {path, path};
    HeldAnswers photoRead;
    backend.on("GET", "/rh/workers/42/photo", photoRead.hold(FakeResponse::json(404, R"({"message":"Aucune photo."})")));
    auto* photo = kit::byKey<QAbstractButton>(page.get(), QStringLiteral("rh-file-photo"), true);
    ASSERT_NE(photo, nullptr);
    kit::click(photo);
    // The same holder counts both POSTs: the archive was the first, the photo is the second.
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 2; }));
    kit::click(photo);
    ASSERT_TRUE(kit::waitUntil([&] { return photoRead.arrived() == 1; }));
    EXPECT_FALSE(photo->isEnabled());
    photoRead.release();
    // The 404 ends the photo read like any other answer, so the button is offered again even
    // though there is no photo.
    ASSERT_TRUE(kit::waitUntil([&] { return !isAnyWriteRunning() && photo->isEnabled(); }));
    EXPECT_EQ(backend.count("POST", "/rh/workers/42/photo"), 1);
    EXPECT_EQ(watch.outside(), QStringList());
    // The held answers are let go and waited for, so none is still pending when the test's objects
    // are destroyed.
    late.release();
    ASSERT_TRUE(kit::waitUntil([&] { return late.answered() == 2; }));
}

// The dialog on the 19-hour part-time contract takes its values, except the
// start date, and posts to that contract's amendments.
TEST_F(RhWorkerFileTest, AnAmendmentStartsFromItsContract)
{
    backend.on("POST", "/rh/workers/42/contracts/9/amendments", 201, R"({"data":{}})");
    openPage();
    // Started without being awaited, because it needs the dialog that the next lines fill in and
    // confirm.
    launch(page.get(), page->addContract(rhContracts()[2]));
    auto* type = qobject_cast<QLineEdit*>(dialogControl(QStringLiteral("rh-contract-type")));
    ASSERT_NE(type, nullptr);
    QWidget* window = page->window();
    EXPECT_EQ(type->text(), "CDI");
    EXPECT_EQ(kit::byKey<QLineEdit>(window, QStringLiteral("rh-contract-hours"))->text(), "19");
    EXPECT_EQ(kit::byKey<QComboBox>(window, QStringLiteral("rh-contract-workload"))->currentText(), "Temps partiel");
    EXPECT_EQ(kit::byKey<QLineEdit>(window, QStringLiteral("rh-contract-start"))->text(), "");
    EXPECT_EQ(kit::byKey<QLineEdit>(window, QStringLiteral("rh-contract-function"))->text(), "Livreur");
    EXPECT_NE(kit::byText(window, QStringLiteral("Nouvel avenant")), nullptr);
    // A cancelled file dialog keeps the attachment as it was.
    plugins.openFileAnswers = {std::nullopt};
    kit::click(kit::byKey(window, QStringLiteral("rh-contract-attachment")));
    // Lets the dismissed chooser run its course before the title is read.
    kit::settle();
    EXPECT_EQ(kit::byKey<QLabel>(window, QStringLiteral("rh-contract-attachment-title"))->text(), "Pièce contractuelle");
    kit::byKey<QLineEdit>(window, QStringLiteral("rh-contract-hours"))->setText(QStringLiteral("18,5"));
    kit::click(kit::byKey(window, QStringLiteral("rh-contract-confirm")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/rh/workers/42/contracts/9/amendments") == 1; }));
    // "18,5" is sent as the number 18.5, and with no attachment the form goes as JSON. The
    // contract itself is cancelled, yet its amendment is posted as "active".
    EXPECT_EQ(backend.requests("POST", "/rh/workers/42/contracts/9/amendments").first().body,
              R"({"type":"CDI","starts_on":"","workload_type":"part_time","weekly_hours":18.5,"function":"Livreur","status":"active"})");
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers/42/contracts") == 2; }));
}

// The place is chosen first, under the server's name made safe; the bytes
// land there unchanged and a PDF reader reads them.
TEST_F(RhWorkerFileTest, ADownloadAsksForAPlaceFirstAndWritesTheBytesUnchanged)
{
    const QByteArray pdf = rhSmallPdf();
    backend.on("GET", "/rh/workers/42/contracts/7/document", [pdf](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, pdf);
        // The helper is built for JSON answers, so the type is replaced to serve the bytes as a
        // PDF.
        answer.contentType = "application/pdf";
        return answer;
    });
    backend.on("GET", "/rh/workers/42/contracts/71/document", 404, R"({"message":"Document introuvable."})");
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    openPage();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("copie.pdf"));

    // No path means the save dialog was dismissed. The place is asked for before the request, so
    // no GET may have gone out.
    plugins.savePathAnswers = {std::nullopt};
    kit::await(page->downloadContract(rhContracts()[0]));
    EXPECT_EQ(backend.count("GET", "/rh/workers/42/contracts/7/document"), 0);

    plugins.savePathAnswers = {target};
    kit::await(page->downloadContract(rhContracts()[0]));
    // The dismissed attempt is recorded too, hence two names, both without the "../../" that the
    // contract carries.
    EXPECT_EQ(plugins.suggestedSaveNames, (QStringList{"contrat signé.pdf", "contrat signé.pdf"}));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), pdf);
    QFile original(dir.filePath(QStringLiteral("original.pdf")));
    ASSERT_TRUE(original.open(QIODevice::WriteOnly));
    original.write(pdf);
    original.close();
    // The cmp tool exits with 0 only when both files are identical; it and pdfinfo must be
    // installed where the tests run.
    EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {original.fileName(), target}), 0);
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {target});
    ASSERT_TRUE(info.waitForFinished(30000));
    EXPECT_TRUE(info.readAllStandardOutput().contains("Pages:")) << info.readAllStandardError().constData();
    // Just the downloaded copy and the original made above: the download leaves no temporary file
    // behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    // An amendment's document: its own id, "contrat.pdf" when unnamed, a failure told.
    plugins.savePathAnswers = {dir.filePath(QStringLiteral("avenant.pdf"))};
    kit::await(page->downloadContract(json::at(rhContracts()[0], "amendments")[0]));
    EXPECT_EQ(plugins.suggestedSaveNames.last(), "contrat.pdf");
    EXPECT_EQ(snack(), "Document introuvable.");
    // A failed download must not leave an empty or partial file at the chosen place.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("avenant.pdf"))));
}

TEST_F(RhWorkerFileTest, APhotoIsSentThenAskedForAgain)
{
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    openPage();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers/42/photo") == 1; }));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("portrait.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
    backend.on("POST", "/rh/workers/42/photo", 500, R"({"message":"Photo refusée."})");
    plugins.openFileAnswers = {path};
    kit::await(page->changePhoto(testWrite()));
    EXPECT_EQ(snack(), "Photo refusée.");
    // A refused upload does not read the photo again, so only the opening read is counted.
    EXPECT_EQ(backend.count("GET", "/rh/workers/42/photo"), 1);

    QFile png(path);
    png.open(QIODevice::ReadOnly);
    // The image's own bytes are served back, so the avatar receives a picture that it can really
    // decode.
    const QByteArray bytes = png.readAll();
    backend.on("POST", "/rh/workers/42/photo", 200, R"({"data":{}})");
    backend.on("GET", "/rh/workers/42/photo", [bytes](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, bytes);
        answer.contentType = "image/png";
        return answer;
    });
    plugins.openFileAnswers = {path};
    kit::await(page->changePhoto(testWrite()));
    EXPECT_EQ(backend.count("GET", "/rh/workers/42/photo"), 2);
    EXPECT_FALSE(page->avatar()->pixmap().isNull());
    plugins.openFileAnswers = {std::nullopt};
    kit::await(page->changePhoto(testWrite()));
    // One refused and one accepted upload make two; the dismissed chooser adds none.
    EXPECT_EQ(backend.count("POST", "/rh/workers/42/photo"), 2);

    // A file that is no picture, whatever its name, is refused by name and not sent.
    const QString fake = dir.filePath(QStringLiteral("rapport.jpg"));
    QFile pdf(fake);
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    // The name ends in .jpg but the content starts like a PDF, so the refusal has to come from the
    // content.
    pdf.write("%PDF-1.4 pas une photo");
    pdf.close();
    plugins.openFileAnswers = {fake};
    kit::await(page->changePhoto(testWrite()));
    EXPECT_EQ(snack(), "« rapport.jpg » n’est pas une image.");
    EXPECT_EQ(backend.count("POST", "/rh/workers/42/photo"), 2);
}
