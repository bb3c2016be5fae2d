/*
 * Runs the PDF service against a fake HTTP backend and checks what ends up in the viewer page. A
 * viewer test registers an answer, starts the opening coroutine without awaiting it, waits for the
 * viewer to settle, inspects it, closes it and then awaits the coroutine, which ends with the
 * viewer. The last test calls the download step directly and needs no viewer. A PDF made afresh
 * for each test serves as the reference for the bytes.
 */
#include "core/config/app_config.h"
#include "core/ui/screen_scaffold.h"
#include "core/widgets/pdf_viewer_page.h"
#include "intervention/services/prestation_pdf_service.h"
#include "intervention_failures.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PrestationPdfServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/api/v1/\n").arg(backend.baseUrl()));
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("sheet.pdf"));
        {
            // The inner scope matters: the painter is destroyed first, which ends the painting,
            // then the writer. Reading the file before that could give an unfinished PDF.
            QPdfWriter writer(path);
            QPainter painter(&writer);
            painter.drawText(200, 200, QStringLiteral("Fiche intervention 12"));
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        pdf = file.readAll();
    }
    void TearDown() override
    {
        // A test that stopped at a failed ASSERT may leave its viewer open, so every remaining one
        // is closed here, before the configuration its service used is unloaded.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<PdfViewerPage*>(top))
                top->close();
        kit::dropDeleted();
        AppConfig::unload();
    }

    // The viewer once it left its waiting state.
    static PdfViewerPage* settledViewer()
    {
        // Stays null when the wait runs out, so callers assert on it first. The loop does not stop
        // at a match: with two settled viewers the later one in the list wins, so a test closes
        // one before opening the next.
        PdfViewerPage* viewer = nullptr;
        kit::waitUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<PdfViewerPage*>(top); found && found->state() != PdfViewerPage::State::waiting)
                    viewer = found;
            return viewer != nullptr;
        });
        return viewer;
    }

    FakeBackend backend;
    TestSession session;
    QTemporaryDir folder;
    QByteArray pdf;
};

} // namespace

TEST_F(PrestationPdfServiceTest, TheSheetReachesTheViewerByteForByte)
{
    // The handler captures its own copy, so it does not depend on the fixture's member.
    const QByteArray served = pdf;
    // The content type is not looked at.
    backend.on("GET", "/api/v1/daily-services/interventions/12/pdf",
               [served](const RecordedRequest&) { return FakeResponse{200, served, "application/octet-stream"}; });
    // Awaiting here would block, because the call lasts as long as the viewer is open. The final 0
    // turns up as task_index=0 in the request, and the name gains its .pdf extension.
    QCoro::Task<void> shown = PrestationPdfService().openPdf(nullptr, QStringLiteral("fiche-intervention-12-1"), 12, 0);
    PdfViewerPage* viewer = settledViewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(viewer->state(), PdfViewerPage::State::ready);
    EXPECT_EQ(viewer->scaffold()->title(), "Fiche intervention");
    EXPECT_EQ(viewer->fileName(), "fiche-intervention-12-1.pdf");
    // Comparing digests keeps a failure message down to 32 bytes a side instead of two whole PDFs.
    EXPECT_EQ(QCryptographicHash::hash(viewer->bytes(), QCryptographicHash::Sha256),
              QCryptographicHash::hash(served, QCryptographicHash::Sha256));

    const QString copy = folder.filePath(QStringLiteral("viewer.pdf"));
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(viewer->bytes());
    // Closing flushes the buffered bytes, which the external process must find on disk.
    file.close();
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {copy});
    // False when pdfinfo cannot be started, as well as after 20 seconds, so the tool must be
    // installed for this test to pass.
    ASSERT_TRUE(info.waitForFinished(20000));
    EXPECT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
    EXPECT_TRUE(info.readAllStandardOutput().contains("Pages:"));

    const RecordedRequest sent = backend.requests().last();
    EXPECT_EQ(sent.target, "/api/v1/daily-services/interventions/12/pdf?task_index=0");
    EXPECT_EQ(sent.header("accept"), "application/pdf");
    EXPECT_FALSE(sent.hasHeader("content-type"));

    viewer->close();
    kit::await(std::move(shown)); // closing the viewer ends the call
}

TEST_F(PrestationPdfServiceTest, AMissingReportShowsItsTextAndRetryAsksAgain)
{
    const char* path = "/api/v1/daily-services/reports/77/pdf";
    const QByteArray served = pdf;
    // The first request gets the 404 and the second the PDF, so the retry has something new to
    // show.
    backend.onSequence("GET", path,
                       {FakeResponse::json(404, R"({"message": "Rapport introuvable"})"), FakeResponse{200, served, "application/pdf"}});
    QCoro::Task<void> shown = PrestationPdfService().openReportPdf(nullptr, 77);
    PdfViewerPage* viewer = settledViewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(viewer->state(), PdfViewerPage::State::failed);
    EXPECT_EQ(viewer->scaffold()->title(), "Rapport de prestation");
    EXPECT_EQ(viewer->fileName(), "rapport-prestation-77.pdf");
    // The text is built from the status; the server's own message, "Rapport introuvable", is not
    // what is looked for.
    EXPECT_NE(kit::byText(viewer, QStringLiteral("Le PDF est indisponible (erreur 404).")), nullptr);
    EXPECT_EQ(backend.count("GET", path), 1);

    QWidget* retry = kit::byText(viewer, QStringLiteral("Réessayer"));
    ASSERT_NE(retry, nullptr);
    kit::click(retry);
    ASSERT_TRUE(kit::waitUntil([&] { return viewer->state() == PdfViewerPage::State::ready; }));
    EXPECT_EQ(backend.count("GET", path), 2);
    EXPECT_EQ(viewer->bytes(), served);
    EXPECT_EQ(backend.requests().last().target, path); // no query
    viewer->close();
    kit::await(std::move(shown));

    // A given name is kept, with the extension added.
    QCoro::Task<void> named = PrestationPdfService().openReportPdf(nullptr, 77, QStringLiteral("rapport-juillet"));
    // Just the name matters here, so the viewer may have settled as ready or as failed.
    PdfViewerPage* other = settledViewer();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->fileName(), "rapport-juillet.pdf");
    other->close();
    kit::await(std::move(named));
}

TEST_F(PrestationPdfServiceTest, ADownloadHandsOverWhatCameAndNamesAFailedStatus)
{
    // A 200 is handed over whatever its body or content type, even HTML. For the 500 the status
    // goes into the text and the server's "Panne" is left out.
    backend.onSequence("GET", "/api/v1/daily-services/reports/5/pdf",
                       {FakeResponse{200, "<html>pas un PDF</html>", "text/html"}, FakeResponse::json(500, R"({"message": "Panne"})")});
    const PrestationPdfService service;
    const QUrl address(backend.url(QStringLiteral("/api/v1/daily-services/reports/5/pdf")));
    EXPECT_EQ(kit::await(service._download(address)), "<html>pas un PDF</html>");
    EXPECT_EQ(failureOf([&] { kit::await(service._download(address)); }), "Le PDF est indisponible (erreur 500).");
}
