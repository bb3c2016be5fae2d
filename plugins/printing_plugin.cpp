/*
 * Prints PDF bytes received over the printing channel on a printer chosen in Qt's print dialog.
 * There are two ways in: one call brings the bytes and prints them once the dialog is accepted, or
 * the dialog comes first and its printer waits under a job number until a later call brings the
 * bytes or drops the job. Both end in printPdfDocument, which rasterises the pages one by one. The
 * dialogs open without blocking, so their answers are given from the finished signal, and shared
 * pointers keep the printers alive until then.
 */
#include "plugins/printing_plugin.h"

#include "plugins/channels.h"
#include "plugins/plugin_support.h"
#include "plugins/plugins.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include <map>
#include <memory>

namespace plugins {

namespace {

// Pages are rasterised at most at this resolution: enough for any printer,
// and a 1200 dpi A4 page would take half a gigabyte.
constexpr int kMaxRenderDpi = 300;

// Held by a shared pointer because printPdf returns while the dialog is still open, and the dialog
// works on this printer by address.
struct PrintJob {
    QByteArray pdf;
    QPrinter printer{QPrinter::HighResolution};
    int pageCount = 0;
};

// Every PDF starts with its header within the first kilobyte. Checked before
// QtPdf sees the bytes: its loader leaks what it allocated for data that is
// not a PDF at all.
bool hasPdfHeader(const QByteArray& bytes) { return bytes.left(1024).contains("%PDF-"); }

// Zero stands for unreadable data as well as for a document without pages, so the caller refuses
// both with one test.
int pageCountOf(const QByteArray& pdf)
{
    if (!hasPdfHeader(pdf))
        return 0;
    // The document reads from the buffer, so the buffer is declared first and destroyed last.
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    return document.status() == QPdfDocument::Status::Ready ? document.pageCount() : 0;
}

} // namespace

bool printPdfDocument(const QByteArray& pdf, QPrinter& printer, QString* error)
{
    if (!hasPdfHeader(pdf)) {
        *error = QStringLiteral("le document n’est pas un PDF lisible");
        return false;
    }
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0) {
        *error = QStringLiteral("le document n’est pas un PDF lisible");
        return false;
    }
    const int count = document.pageCount();
    // The dialog's page numbers count from 1, and 0 means that no range was set. They are capped
    // to the document: with 5 pages, 2 to 10 gives first = 1 and last = 4, and 0 to 0 gives 0 and
    // 4.
    const int first = printer.fromPage() > 0 ? std::min(printer.fromPage(), count) - 1 : 0;
    const int last = printer.toPage() > 0 ? std::min(printer.toPage(), count) - 1 : count - 1;

    QPainter painter;
    if (!painter.begin(&printer)) {
        *error = QStringLiteral("l’imprimante n’est pas disponible");
        return false;
    }
    const int dpi = std::min(printer.resolution(), kMaxRenderDpi);
    for (int page = first; page <= last; ++page) {
        // begin() has already opened the first page, so a new one is asked for only between pages;
        // otherwise a blank sheet would come out first.
        if (page > first && !printer.newPage()) {
            *error = QStringLiteral("l’imprimante a refusé une nouvelle page");
            return false;
        }
        const QSizeF points = document.pagePointSize(page);
        // PDF points are 1/72 inch: an A4 page of 595 x 842 points at 300 dpi becomes 2479 x 3508
        // pixels. A 1200 dpi printer gets the same image, enlarged when it is drawn.
        const QSize pixels = (points * dpi / 72.0).toSize();
        const QImage image = document.render(page, pixels);
        // Fitted to the printable area, proportions kept, centred.
        const QRect area = painter.viewport();
        const QSize target = pixels.scaled(area.size(), Qt::KeepAspectRatio);
        // A 500 x 1000 page in a 1000 x 1000 area keeps its size and starts 250 from the left
        // edge.
        const QRect placed(area.x() + (area.width() - target.width()) / 2,
                           area.y() + (area.height() - target.height()) / 2, target.width(), target.height());
        painter.drawImage(placed, image);
    }
    painter.end();
    return true;
}

namespace {

void printPdf(QWidget* view, const engine::MethodCall& call, const engine::MethodResult& result)
{
    auto job = std::make_shared<PrintJob>();
    job->pdf = argument(call, "bytes").toByteArray();
    job->pageCount = pageCountOf(job->pdf);
    if (job->pageCount == 0)
        return result.error(QStringLiteral("invalid_pdf"), QStringLiteral("le document n’est pas un PDF lisible"));
    const QString name = textArgument(call, "name");
    job->printer.setDocName(name.isEmpty() ? QStringLiteral("Document") : name);

    auto* dialog = new QPrintDialog(&job->printer, dialogParent(view));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinMax(1, job->pageCount);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
    // The job lives as long as the dialog's connection, past the dialog itself.
    QObject::connect(dialog, &QDialog::finished, dialog, [job, result](int code) {
        if (code != QDialog::Accepted)
            return result.success(false);
        QString error;
        if (!printPdfDocument(job->pdf, job->printer, &error))
            return result.error(QStringLiteral("print_failed"), error);
        result.success(true);
    });
    dialog->open();
}

// Printers chosen in the dialog whose document is still being made, by job number.
struct ChosenPrinters {
    std::map<qint64, std::shared_ptr<QPrinter>> jobs;
    // Numbers start at 1, since this is raised before use, so the 0 that a missing "job" argument
    // turns into never finds an entry.
    qint64 last = 0;
};

void openPrintJob(QWidget* view, const std::shared_ptr<ChosenPrinters>& chosen, const engine::MethodCall& call,
                  const engine::MethodResult& result)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    const QString name = textArgument(call, "name");
    printer->setDocName(name.isEmpty() ? QStringLiteral("Document") : name);
    // The pages are not known yet: the whole document is printed.
    auto* dialog = new QPrintDialog(printer.get(), dialogParent(view));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [printer, chosen, result](int code) {
        if (code != QDialog::Accepted)
            return result.success(false);
        const qint64 job = ++chosen->last;
        chosen->jobs[job] = printer;
        result.success(job);
    });
    dialog->open();
}

void printJob(const std::shared_ptr<ChosenPrinters>& chosen, const engine::MethodCall& call, const engine::MethodResult& result)
{
    const qint64 job = argument(call, "job").toInteger();
    const auto found = chosen->jobs.find(job);
    if (found == chosen->jobs.end())
        return result.error(QStringLiteral("unknown_job"), QStringLiteral("aucune impression en attente"));
    // The entry is taken out before printing, so a number works once, even when printing fails;
    // the copied pointer keeps the printer alive after the erase.
    const std::shared_ptr<QPrinter> printer = found->second;
    chosen->jobs.erase(found);
    QString error;
    if (!printPdfDocument(argument(call, "bytes").toByteArray(), *printer, &error))
        return result.error(QStringLiteral("print_failed"), error);
    result.success(true);
}

} // namespace

void registerPrintingPlugin(engine::PluginRegistrar* registrar)
{
    // Turns null when the widget is destroyed, and dialogParent() then gives the dialog no parent.
    QPointer<QWidget> view = registrar->view();
    auto chosen = std::make_shared<ChosenPrinters>();
    channelFor(registrar, channels::kPrinting)
        .setMethodCallHandler([view, chosen](const engine::MethodCall& call, const engine::MethodResult& result) {
            if (call.method == u"printPdf")
                return printPdf(view, call, result);
            if (call.method == u"openPrintJob")
                return openPrintJob(view, chosen, call, result);
            if (call.method == u"printJob")
                return printJob(chosen, call, result);
            if (call.method == u"dropPrintJob") {
                // Erasing an unknown number does nothing, so dropping a job twice still succeeds.
                chosen->jobs.erase(argument(call, "job").toInteger());
                return result.success(QCborValue());
            }
            if (call.method == u"info")
                // The print dialog always offers at least printing to a PDF file.
                return result.success(QCborMap{{QStringLiteral("canPrint"), true}});
            result.notImplemented();
        });
}

} // namespace plugins
