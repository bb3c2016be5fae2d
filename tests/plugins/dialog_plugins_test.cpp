/*
 * Drives the file selector and printing plug-ins through their method channels while Qt's own
 * dialogs are open. A test starts a call without awaiting it, finds the resulting dialog among the
 * top-level widgets, fills or dismisses it, and then awaits the answer; awaiting first would
 * block, as the answer depends on the dialog. Input PDFs are drawn in memory, and printed files
 * are opened again to count their pages. The last test skips the channel and hands a configured
 * printer straight to printPdfDocument.
 */
#include "plugin_test_support.h"

#include "plugins/channels.h"
#include "plugins/plugins.h"
#include "plugins/printing_plugin.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QCborArray>
#include <QCborMap>

namespace {

class FileSelectorPluginTest : public PluginTest {
protected:
    void SetUp() override
    {
        registerPlugin(&plugins::registerFileSelectorPlugin, channels::kFileSelectorPlugin);
        ASSERT_TRUE(folder.isValid());
    }

    QTemporaryDir folder;
};

TEST_F(FileSelectorPluginTest, OpenDialogAnswersTheChosenFile)
{
    const QString chosen = folder.filePath(QStringLiteral("facture.pdf"));
    QFile file(chosen);
    // The file has to exist, because a dialog in ExistingFile mode does not accept a name it
    // cannot find. Its content is never read, so it stays empty.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    auto answer = engine::MethodChannel(QString::fromLatin1(channels::kFileSelector))
                      .invokeMethod(QStringLiteral("openFile"),
                                    QCborMap{{QStringLiteral("title"), QStringLiteral("Choisir une facture")},
                                             {QStringLiteral("filters"), QCborArray{QStringLiteral("PDF (*.pdf)")}},
                                             {QStringLiteral("initialDirectory"), folder.path()}});
    auto* dialog = waitForTopLevel<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), u"Choisir une facture");
    // The dialog belongs to the window of the view that the fixture gave to the registrar.
    EXPECT_EQ(dialog->parentWidget(), view.window());
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("PDF (*.pdf)")});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // As the user types it into the focused name field.
    auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // The field is found by the object name it has inside Qt's widget dialog, so a native dialog
    // would fail here.
    ASSERT_NE(nameField, nullptr);
    nameField->setText(chosen);
    // QFileDialog::accept is protected while QDialog::accept is public. The call is virtual, so
    // the file dialog's own checks still run.
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(kit::await(std::move(answer)), QCborValue(chosen));
}

TEST_F(FileSelectorPluginTest, CancelledDialogAnswersNull)
{
    auto answer = engine::MethodChannel(QString::fromLatin1(channels::kFileSelector))
                      .invokeMethod(QStringLiteral("openFile"), QCborMap{{QStringLiteral("title"), QStringLiteral("Ouvrir")}});
    auto* dialog = waitForTopLevel<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // Cancelling is a normal answer, null, and not a platform error.
    EXPECT_TRUE(kit::await(std::move(answer)).isNull());
}

TEST_F(FileSelectorPluginTest, SaveDialogProposesTheSuggestedNameInTheFolder)
{
    auto answer = engine::MethodChannel(QString::fromLatin1(channels::kFileSelector))
                      .invokeMethod(QStringLiteral("getSavePath"),
                                    QCborMap{{QStringLiteral("title"), QStringLiteral("Enregistrer le devis")},
                                             {QStringLiteral("suggestedName"), QStringLiteral("devis-12.pdf")},
                                             {QStringLiteral("initialDirectory"), folder.path()}});
    auto* dialog = waitForTopLevel<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // Accepted without typing anything, so the path in the answer can come only from the suggested
    // name and the initial folder.
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(kit::await(std::move(answer)), QCborValue(folder.filePath(QStringLiteral("devis-12.pdf"))));
}

// Draws an A4 PDF in memory with some text and a black square on each page. Meant for a count of
// at least one.
QByteArray pdfWithPages(int pages)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The writer already starts on a first page, so a new one is needed just between pages:
        // three pages take two newPage calls.
        if (page > 0)
            writer.newPage();
        painter.drawText(200, 200, QStringLiteral("Page %1").arg(page + 1));
        painter.fillRect(QRect(200, 400, 2000, 2000), Qt::black);
    }
    // Ending the painter completes the document; read earlier, the buffer would hold an unfinished
    // PDF.
    painter.end();
    return buffer.data();
}

// Gives -1 when the file does not load, so an absent or broken file cannot match an expected page
// count.
int pageCountOfFile(const QString& path)
{
    QPdfDocument document;
    document.load(path);
    return document.status() == QPdfDocument::Status::Ready ? document.pageCount() : -1;
}

class PrintingPluginTest : public PluginTest {
protected:
    void SetUp() override { registerPlugin(&plugins::registerPrintingPlugin, channels::kPrintingPlugin); }

    static QCborMap printArguments(const QByteArray& pdf)
    {
        return QCborMap{{QStringLiteral("bytes"), pdf}, {QStringLiteral("name"), QStringLiteral("Ticket 42")}};
    }
};

TEST_F(PrintingPluginTest, InfoAnswersThatPrintingIsPossible)
{
    EXPECT_EQ(call(channels::kPrinting, "info").toMap().value(QStringLiteral("canPrint")), QCborValue(true));
}

TEST_F(PrintingPluginTest, NotAPdfFailsWithoutADialog)
{
    // failure() awaits at once, which works because the bytes are refused before any dialog opens;
    // an open dialog would leave the call waiting.
    const engine::PlatformException error =
        failure(channels::kPrinting, "printPdf", printArguments(QByteArrayLiteral("pas un pdf")));
    EXPECT_EQ(error.code(), u"invalid_pdf");
    EXPECT_EQ(error.message(), u"le document n’est pas un PDF lisible");
}

TEST_F(PrintingPluginTest, CancelledDialogAnswersFalse)
{
    auto answer = engine::MethodChannel(QString::fromLatin1(channels::kPrinting))
                      .invokeMethod(QStringLiteral("printPdf"), printArguments(pdfWithPages(1)));
    auto* dialog = waitForTopLevel<QPrintDialog>();
    ASSERT_NE(dialog, nullptr);
    // The name argument becomes the printer's document name.
    EXPECT_EQ(dialog->printer()->docName(), u"Ticket 42");
    dialog->reject();
    // A cancelled print answers false, where the cancelled file dialog answers null.
    EXPECT_EQ(kit::await(std::move(answer)), QCborValue(false));
}

TEST_F(PrintingPluginTest, AcceptedDialogPrintsEveryPage)
{
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("ticket.pdf"));
    auto answer = engine::MethodChannel(QString::fromLatin1(channels::kPrinting))
                      .invokeMethod(QStringLiteral("printPdf"), printArguments(pdfWithPages(3)));
    auto* dialog = waitForTopLevel<QPrintDialog>();
    ASSERT_NE(dialog, nullptr);
    // This machine has no printer: the dialog prints to a PDF file.
    auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    // As in the file dialog, the field is looked up by its object name inside Qt's print dialog.
    ASSERT_NE(fileName, nullptr);
    fileName->setText(output);
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(kit::await(std::move(answer)), QCborValue(true));
    // Three pages went in and three must come out, so the dialog's default range covers the whole
    // document.
    EXPECT_EQ(pageCountOfFile(output), 3);
}

// Printing in two steps: openPrintJob shows the dialog and answers a job number, then printJob
// sends the bytes under that number. The document can thus be prepared after the printer has been
// chosen.
TEST_F(PrintingPluginTest, AJobOpenedFirstTakesItsDocumentOnceThePrinterIsChosen)
{
    engine::MethodChannel channel(QString::fromLatin1(channels::kPrinting));
    // Cancelled: no job, nothing to send.
    auto cancelled = channel.invokeMethod(QStringLiteral("openPrintJob"), QCborMap{{QStringLiteral("name"), QStringLiteral("Ticket 42")}});
    auto* first = waitForTopLevel<QPrintDialog>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->printer()->docName(), u"Ticket 42");
    first->reject();
    EXPECT_EQ(kit::await(std::move(cancelled)), QCborValue(false));

    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("ticket.pdf"));
    auto opened = channel.invokeMethod(QStringLiteral("openPrintJob"), QCborMap{{QStringLiteral("name"), QStringLiteral("Ticket 43")}});
    // The rejected dialog is hidden by now, and waitForTopLevel skips hidden widgets, so this
    // finds the second one.
    auto* dialog = waitForTopLevel<QPrintDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_NE(fileName, nullptr);
    fileName->setText(output);
    static_cast<QDialog*>(dialog)->accept();
    const QCborValue job = kit::await(std::move(opened));
    // An integer means that a job is open; a cancelled dialog answered false instead.
    ASSERT_TRUE(job.isInteger());
    // Accepting the dialog must write nothing yet, as the document has not been sent.
    EXPECT_FALSE(QFile::exists(output));
    const QCborMap document{{QStringLiteral("job"), job}, {QStringLiteral("bytes"), pdfWithPages(2)}};
    EXPECT_EQ(call(channels::kPrinting, "printJob", document), QCborValue(true));
    EXPECT_EQ(pageCountOfFile(output), 2);
    // A job prints once; a dropped or unknown one is refused.
    EXPECT_EQ(failure(channels::kPrinting, "printJob", document).code(), u"unknown_job");
}

TEST(PrintPdfDocument, RendersTheChosenPageRange)
{
    QTemporaryDir folder;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.filePath(QStringLiteral("range.pdf")));
    // The range is inclusive and counts from 1: pages 2 and 3 of the four give a file of two
    // pages.
    printer.setFromTo(2, 3);
    QString error;
    ASSERT_TRUE(plugins::printPdfDocument(pdfWithPages(4), printer, &error)) << error.toStdString();
    EXPECT_EQ(pageCountOfFile(folder.filePath(QStringLiteral("range.pdf"))), 2);
}

} // namespace
