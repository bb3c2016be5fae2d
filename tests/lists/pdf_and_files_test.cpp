/*
 * Drives the PDF viewer, document opening, export saving and photo saving against fake plug-ins.
 * The fixture answers the file selector channel itself: a test queues paths in
 * plugins.savePathAnswers before the call that consumes them, then reads the offered names from
 * suggestedNames. Small coroutines play the loaders given to a viewer: one succeeds at once, one
 * waits for a flag, one throws. The work is asynchronous, so tests poll with kit::waitUntil or
 * block in kit::await before they look at widgets, files or snack bars.
 */
#include "core/ui/page_stack.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/export_file.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/widgets/photo_saver.h"
#include "engine/method_channel.h"
#include "plugins/channels.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/widget_kit.h"

#include <QCborMap>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Takes the bytes by value, so the coroutine frame keeps its own copy whatever becomes of the
// caller's variable.
QCoro::Task<QByteArray> giveBytes(QByteArray bytes) { co_return bytes; }
// A loader still preparing until the test lets it end.
QCoro::Task<QByteArray> waitRelease(std::shared_ptr<bool> release)
{
    // Each co_await hands control back to the event loop; a plain busy loop would freeze the
    // thread on which the test has to set the flag. There is no time limit, so a test that uses
    // this loader must set it.
    while (!*release)
        co_await delay(1ms);
    // These bytes are no PDF, so a viewer fed by this loader leaves the waiting state without
    // becoming ready.
    co_return QByteArray("pas encore");
}

// The flag turns true once openDocument has returned normally; an exception would skip it. It is a
// raw pointer, so the caller's variable must outlive the coroutine.
QCoro::Task<void> openAndFlag(QWidget* context, QByteArray bytes, bool* flag)
{
    // The generic type says nothing about PDF, so the upper-case extension alone has to lead to
    // the viewer.
    co_await openDocument(context, bytes, QStringLiteral("RELEVE.PDF"), QStringLiteral("application/octet-stream"));
    *flag = true;
}

QCoro::Task<QByteArray> giveFailure(QString text)
{
    throw Exception(text);
    // Never reached, but a co_return is what makes this function a coroutine. Without it the
    // exception would leave the call itself instead of being stored in the task and rethrown to
    // whoever awaits it.
    co_return {};
}

class FilesTest : public ::testing::Test {
protected:
    FakePlugins plugins;
    QTemporaryDir dir;
    // One entry per request in call order, cancelled ones included; tests that cancelled earlier
    // therefore look at last().
    QStringList suggestedNames; // what the save dialog was offered

    void SetUp() override
    {
        // The save dialog also records the name it suggests.
        engine::MethodChannel(QString::fromLatin1(channels::kFileSelector))
            .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
                // The method name is not checked: any call on this channel counts as a save
                // request, and one without a suggestedName adds an empty string.
                suggestedNames << call.arguments.toMap().value(QStringLiteral("suggestedName")).toString();
                // Answers are taken from the front. An empty queue means the same as a queued
                // nullopt: the user cancelled, which goes back as a CBOR null.
                const std::optional<QString> answer =
                    plugins.savePathAnswers.isEmpty() ? std::nullopt : plugins.savePathAnswers.takeFirst();
                result.success(answer ? QCborValue(*answer) : QCborValue(QCborValue::Null));
            });
    }
    // Platform answers still on their way reach their (gone) pages.
    void TearDown() override { kit::settle(10); }

    // A one-page A4 PDF written by an independent tool (qpdf, from its JSON form).
    QByteArray onePagePdf()
    {
        // Both files live in the fixture's temporary folder and disappear with it.
        const QString description = dir.filePath(QStringLiteral("page.json"));
        const QString path = dir.filePath(QStringLiteral("made.pdf"));
        QFile json(description);
        // EXPECT is used in this helper because the ASSERT macros return without a value, which a
        // function returning QByteArray cannot do.
        EXPECT_TRUE(json.open(QIODevice::WriteOnly));
        // The MediaBox of 595 by 842 points is A4. The page has no content stream, so it is blank,
        // which is enough for counting and printing.
        json.write(R"({"qpdf": [{"jsonversion": 2, "pdfversion": "1.4", "pushedinheritedpageresources": false,
                        "calledgetallpages": false, "maxobjectid": 3},
            {"obj:1 0 R": {"value": {"/Type": "/Catalog", "/Pages": "2 0 R"}},
             "obj:2 0 R": {"value": {"/Type": "/Pages", "/Kids": ["3 0 R"], "/Count": 1}},
             "obj:3 0 R": {"value": {"/Type": "/Page", "/Parent": "2 0 R", "/MediaBox": [0, 0, 595, 842]}},
             "trailer": {"value": {"/Root": "1 0 R", "/Size": 4}}}]})");
        // Closing flushes the description to disk before the other process reads it.
        json.close();
        // Blocks until qpdf ends. The tool must be found on the PATH: a process that cannot start
        // gives a negative result and fails the check.
        EXPECT_EQ(QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--json-input"), description, path}), 0);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Searches from the window down, so any widget of that window will do. An empty string means
    // that no bar was found.
    static QString snackText(QWidget* anyWidget)
    {
        auto* bar = anyWidget->window()->findChild<TiskrelSnackBar*>();
        return bar ? bar->text() : QString();
    }
};

} // namespace

TEST_F(FilesTest, ViewerShowsAToolMadePdfAndPrintsIt)
{
    const QByteArray pdf = onePagePdf();
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    int calls = 0;
    PdfViewerPage page(QStringLiteral("Facture"), QStringLiteral("facture.pdf"), [&calls, pdf] {
        ++calls;
        return giveBytes(pdf);
    });
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.state() == PdfViewerPage::State::ready; }));
    ASSERT_TRUE(page.pane());
    EXPECT_EQ(page.pane()->pageCount(), 1);
    EXPECT_EQ(calls, 1);
    // Reaching the ready state is not taken as proof that the button is there, so it is waited for
    // separately.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, "pdf-print", true) != nullptr; }));
    EXPECT_FALSE(kit::byKey(&page, "pdf-share", true)); // the fake platform has no share sheet
    kit::click(kit::byKey(&page, "pdf-print"));
    ASSERT_TRUE(kit::waitUntil([&] { return !plugins.printedPdfs.isEmpty(); }));
    // The printer receives exactly the bytes the loader gave, not a new rendering of them.
    EXPECT_EQ(plugins.printedPdfs.first(), pdf);
}

TEST_F(FilesTest, ViewerFailureOffersARetry)
{
    const QByteArray pdf = onePagePdf();
    int calls = 0;
    PdfViewerPage page(QStringLiteral("Rapport"), QString(), [&calls, pdf] {
        // The first call raises the counter to 1 and fails; the retry raises it to 2 and gets the
        // PDF. The final count of 2 shows that one click reloads once.
        return ++calls == 1 ? giveFailure(QStringLiteral("Export refusé.")) : giveBytes(pdf);
    });
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.state() == PdfViewerPage::State::failed; }));
    EXPECT_TRUE(kit::byText(&page, "PDF indisponible"));
    EXPECT_TRUE(kit::byText(&page, "Export refusé."));
    kit::click(kit::byText(&page, "Réessayer"));
    ASSERT_TRUE(kit::waitUntil([&] { return page.state() == PdfViewerPage::State::ready; }));
    EXPECT_EQ(calls, 2);
}

TEST_F(FilesTest, BytesThatAreNoPdfShowTheFailureCard)
{
    // The loader itself succeeds here, so the failed state comes from examining the bytes.
    PdfViewerPage page(QStringLiteral("Rapport"), QString(), [] { return giveBytes("pas un PDF"); });
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.state() == PdfViewerPage::State::failed; }));
    EXPECT_TRUE(kit::byText(&page, "Le document reçu n’est pas un PDF lisible."));
}

TEST_F(FilesTest, ViewerFollowsTheExportProgress)
{
    // Declared before the page, and so destroyed after it, because the page is given its address.
    PdfLoadProgressNotifier progress;
    // Shared with the loader, so the flag still exists if the coroutine is resumed after the test
    // body has ended.
    auto release = std::make_shared<bool>(false);
    PdfViewerPage page(QStringLiteral("Statistiques"), QStringLiteral("stats.pdf"), [release] { return waitRelease(release); },
                       &progress);
    page.show();
    kit::settle();
    EXPECT_TRUE(kit::byText(&page, "Préparation du PDF"));
    EXPECT_EQ(kit::byKey<QLabel>(&page, "pdf-preparing-text")->text(), "Démarrage…");
    progress.setValue(PdfLoadProgress{40, QStringLiteral("Calcul des ventes")});
    // Percentage and label are joined into one text, and it is read with no wait in between:
    // setValue must update the label before it returns.
    EXPECT_EQ(kit::byKey<QLabel>(&page, "pdf-preparing-text")->text(), "40 % · Calcul des ventes");
    *release = true;
    // Any state but waiting will do, since the released bytes are not a PDF.
    ASSERT_TRUE(kit::waitUntil([&] { return page.state() != PdfViewerPage::State::waiting; }));
}

TEST_F(FilesTest, OpenDocumentRoutesByTypeOrName)
{
    EXPECT_TRUE(isPdfDocument(QStringLiteral("RELEVE.PDF"), QStringLiteral("application/octet-stream")));
    EXPECT_TRUE(isPdfDocument(QStringLiteral("x"), QStringLiteral("application/pdf")));
    EXPECT_FALSE(isPdfDocument(QStringLiteral("a.csv"), QStringLiteral("text/csv")));
    // A name that is just "pdf", without a dot, has no extension and does not count.
    EXPECT_FALSE(isPdfDocument(QStringLiteral("pdf"), QStringLiteral("text/plain")));

    // In a navigator the viewer is pushed; the call ends when it is closed.
    TiskrelPageStack stack;
    auto* root = new QLabel(QStringLiteral("liste"));
    stack.setRoot(root);
    stack.resize(900, 700);
    stack.show();
    const QByteArray pdf = onePagePdf();
    bool closed = false;
    // Not awaited here: the call ends when the viewer closes, so waiting for it would block before
    // the pop below.
    auto waiter = openAndFlag(root, pdf, &closed);
    // Two pages are the root and the pushed viewer.
    ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 2; }));
    auto* viewer = qobject_cast<PdfViewerPage*>(stack.top());
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->scaffold()->title(), "RELEVE.PDF");
    ASSERT_TRUE(kit::waitUntil([&] { return viewer->state() == PdfViewerPage::State::ready; }));
    EXPECT_FALSE(closed);
    stack.pop();
    ASSERT_TRUE(kit::waitUntil([&] { return closed; }));

    // Anything else goes to the save dialog.
    plugins.savePathAnswers << dir.filePath(QStringLiteral("export.csv"));
    kit::await(openDocument(root, "a;b\n", QStringLiteral("export.csv"), QStringLiteral("text/csv")));
    // The list holds the CSV name alone, which also shows that the PDF opened above never reached
    // the save dialog.
    EXPECT_EQ(suggestedNames, QStringList({"export.csv"}));
    QFile written(dir.filePath(QStringLiteral("export.csv")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "a;b\n");
}

TEST_F(FilesTest, SaveExportFile)
{
    // Cancelled: nothing written.
    EXPECT_FALSE(kit::await(saveExportFile("x", QStringLiteral("a.xlsx"), QStringLiteral("application/octet-stream"))));
    // A server's name is made safe before it is suggested; the bytes go unchanged to the chosen path.
    const QString chosen = dir.filePath(QStringLiteral("sans-extension"));
    // The chosen path has no extension and is read back under that very name, so none may be
    // appended.
    plugins.savePathAnswers << chosen;
    EXPECT_TRUE(kit::await(saveExportFile("\x01\x02", QStringLiteral("../../etc/passwd"), QStringLiteral("text/plain"))));
    // The directory parts are dropped: "../../etc/passwd" is offered as "passwd".
    EXPECT_EQ(suggestedNames.last(), "passwd");
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\x01\x02"));
    // A write failure reaches the caller.
    plugins.savePathAnswers << dir.filePath(QStringLiteral("missing/folder/x.csv"));
    EXPECT_THROW(kit::await(saveExportFile("x", QStringLiteral("x.csv"), QStringLiteral("text/csv"))), Exception);
}

TEST_F(FilesTest, PhotoSaver)
{
    // The name comes from the URL's path, so the query is left out; a path ending in a slash has
    // no name and falls back to photo.jpg.
    EXPECT_EQ(PhotoSaver::fileNameFor(QUrl(QStringLiteral("https://cdn.example/p/chat.jpg?size=big&v=2"))), "chat.jpg");
    EXPECT_EQ(PhotoSaver::fileNameFor(QUrl(QStringLiteral("https://cdn.example/p/"))), "photo.jpg");

    FakeBackend backend;
    backend.on("GET", "/p/chat.png", 200, "PNGDATA");
    QWidget page;
    page.resize(600, 400);
    page.show();
    // Neither folder exists yet. The photo saver has to create them, whereas saveExportFile above
    // throws for a path in absent folders.
    const QString target = dir.filePath(QStringLiteral("nouveau/dossier/chat.png"));
    plugins.savePathAnswers << target;
    kit::await(PhotoSaver::saveFromUrl(&page, QUrl(backend.url(QStringLiteral("/p/chat.png?t=1")))));
    EXPECT_EQ(suggestedNames.last(), "chat.png");
    EXPECT_EQ(snackText(&page), "Photo enregistrée : chat.png");
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "PNGDATA");
    // The download must not carry the session's Authorization header.
    EXPECT_FALSE(backend.requests().first().hasHeader("Authorization"));

    // No route was registered for this path, so the fake backend answers 404, and that status ends
    // up in the message.
    kit::await(PhotoSaver::saveFromUrl(&page, QUrl(backend.url(QStringLiteral("/p/absente.jpg")))));
    EXPECT_EQ(snackText(&page), "Erreur : Téléchargement impossible (404)");

    // Cancelled: no message (the last one stays as it was).
    plugins.savePathAnswers << std::nullopt;
    kit::await(PhotoSaver::saveFromUrl(&page, QUrl(backend.url(QStringLiteral("/p/chat.png")))));
    EXPECT_EQ(snackText(&page), "Erreur : Téléchargement impossible (404)");
}
