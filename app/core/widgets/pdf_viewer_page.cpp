/*
 * Previews a PDF that a loader supplies, switching one stacked layout between a wait or
 * export-progress view, a failure card and the document. The first show event starts both the load
 * and a probe for printing and sharing. Loaded bytes must pass a signature check before they reach
 * the pane, whose status then decides what the stack shows. Each load carries a number, so a
 * result overtaken by a retry is dropped. Loader errors end on the card, print and share errors in
 * a snack bar, and Cancelled is rethrown past both. The free functions at the end open such a page
 * and wait for its destruction, or hand other files to the save dialog.
 */
#include "core/widgets/pdf_viewer_page.h"

#include "core/platform/platform_channels.h"
#include "core/ui/icons.h"
#include "core/ui/page_stack.h"
#include "core/ui/plain_label.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/file_errors.h"
#include "core/utils/plain_text.h"
#include "core/utils/url_utils.h"
#include "core/widgets/export_file.h"
#include "core/widgets/notices.h"
#include "core/widgets/pdf_pane.h"
#include "engine/method_channel.h"
#include "engine/module_entry.h"
#include "plugins/channels.h"

#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Whether the printing plug-in can print on this machine.
QCoro::Task<bool> canPrint()
{
    const engine::MethodChannel channel(QString::fromLatin1(channels::kPrinting));
    try {
        const QCborValue info = co_await channel.invokeMethod(QStringLiteral("info"), QCborValue());
        // A reply that is not a map, or has no boolean under this key, reads as false, so the
        // button stays hidden.
        const bool printing = info.toMap().value(QStringLiteral("canPrint")).toBool();
        co_return printing;
    } catch (...) {
        co_return false;
    }
}

// An exception counts as "no": _probeActions() can then await this without handling errors of its
// own.
QCoro::Task<bool> canShare()
{
    try {
        const bool available = co_await Sharing::isAvailable();
        co_return available;
    } catch (...) {
        co_return false;
    }
}

// Resumes once obj is destroyed, outside its destructor.
struct DestroyedAwaiter {
    QPointer<QObject> object;
    // An object already gone will not emit destroyed() again, so waiting for it would never end.
    bool await_ready() const noexcept { return object.isNull(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // destroyed() is emitted from within ~QObject. The zero timer puts the resume off to the
        // event loop; resuming directly would run the waiting caller in the middle of the
        // destructor.
        QObject::connect(object.data(), &QObject::destroyed, [handle] { QTimer::singleShot(0, [handle] { handle.resume(); }); });
    }
    void await_resume() const noexcept {}
};

// A named awaiter: g++ 12 destroys a temporary one twice.
QCoro::Task<void> waitDestroyed(QPointer<QObject> object)
{
    DestroyedAwaiter awaiter{object};
    co_await awaiter;
}

} // namespace

// Builds every view except the failure card and loads nothing yet; showEvent() does that. The body
// reads _title and _progress, as the string and loader parameters have been moved from.
PdfViewerPage::PdfViewerPage(QString title, QString fileName, PdfLoader loader, PdfLoadProgressNotifier* progress, QWidget* parent)
    : QWidget(parent), _title(std::move(title)), _fileName(std::move(fileName)), _loader(std::move(loader)), _progress(progress)
{
    setObjectName(QStringLiteral("pdf-viewer-page"));
    auto* body = new QWidget();
    _stack = new QStackedLayout(body);
    _stack->setContentsMargins(0, 0, 0, 0);

    _waiting = new QWidget(body);
    auto* waitingLayout = new QVBoxLayout(_waiting);
    auto* centre = tiskrelBusyBar(_waiting, "pdf-viewer-progress");
    centre->setFixedWidth(160);
    waitingLayout->addStretch();
    waitingLayout->addWidget(centre, 0, Qt::AlignCenter);
    waitingLayout->addStretch();
    _stack->addWidget(_waiting);

    // Long exports: the caller's progress.
    _preparing = new QWidget(body);
    auto* preparingOuter = new QVBoxLayout(_preparing);
    auto* panel = new QFrame(_preparing);
    panel->setObjectName(QStringLiteral("pdf-preparing"));
    panel->setMaximumWidth(420);
    TiskrelTheme::setRole(panel, QStringLiteral("card"));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(22, 22, 22, 22);
    auto* heading = plainLabel(QStringLiteral("Préparation du PDF"), panel, "pdf-preparing-title");
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium));
    panelLayout->addWidget(heading);
    panelLayout->addWidget(plainLabel(QStringLiteral("Sur une longue période, cela peut prendre quelques minutes. "
                                                     "Le document s’ouvrira dès qu’il est prêt."),
                                      panel));
    _preparingBar = new QProgressBar(panel);
    _preparingBar->setObjectName(QStringLiteral("pdf-preparing-bar"));
    _preparingBar->setTextVisible(false);
    _preparingBar->setAccessibleName(QStringLiteral("Avancement de l’export"));
    panelLayout->addWidget(_preparingBar);
    _preparingText = plainLabel(QString(), panel, "pdf-preparing-text");
    TiskrelTheme::setTextRole(_preparingText, QStringLiteral("secondary"));
    panelLayout->addWidget(_preparingText);
    preparingOuter->addStretch();
    preparingOuter->addWidget(panel, 0, Qt::AlignCenter);
    preparingOuter->addStretch();
    _stack->addWidget(_preparing);
    if (_progress)
        connect(_progress, &PdfLoadProgressNotifier::changed, this, &PdfViewerPage::_redrawPreparing);

    // The document, every page at most 900 wide, and its actions.
    _viewer = new QWidget(body);
    auto* viewerLayout = new QVBoxLayout(_viewer);
    viewerLayout->setContentsMargins(0, 0, 0, 0);
    viewerLayout->setSpacing(0);
    _rendering = tiskrelBusyBar(_viewer, "pdf-viewer-rendering");
    _rendering->setFixedHeight(3);
    viewerLayout->addWidget(_rendering);
    auto* viewRow = new QHBoxLayout();
    // May be null. The viewer is then built without a view, and _showDocument() reports the
    // missing module instead of using the pane.
    _pane = makePdfPane(_viewer);
    if (_pane)
        viewRow->addWidget(_pane->widget(), 1);
    viewerLayout->addLayout(viewRow, 1);
    _actionBar = new QFrame(_viewer);
    _actionBar->setObjectName(QStringLiteral("pdf-actions"));
    // Has the bar paint its own background from the palette's Window colour, which the callback
    // below sets.
    _actionBar->setAutoFillBackground(true);
    TiskrelTheme::keepFresh(_actionBar, [bar = _actionBar] {
        QPalette barPalette = bar->palette();
        barPalette.setColor(QPalette::Window, TiskrelTheme::colors(bar).surfaceContainer);
        bar->setPalette(barPalette);
    });
    auto* actions = new QHBoxLayout(_actionBar);
    _printButton = new QPushButton(QStringLiteral("Imprimer"), _actionBar);
    _printButton->setObjectName(QStringLiteral("pdf-print"));
    tiskrelSetButtonIcon(_printButton, QStringLiteral("print"), 20, [](const TiskrelColors& c) { return c.primary; });
    _shareButton = new QPushButton(QStringLiteral("Partager"), _actionBar);
    _shareButton->setObjectName(QStringLiteral("pdf-share"));
    tiskrelSetButtonIcon(_shareButton, QStringLiteral("share"), 20, [](const TiskrelColors& c) { return c.primary; });
    // Both stay hidden until _probeActions() knows what the platform offers.
    _printButton->hide();
    _shareButton->hide();
    actions->addStretch();
    actions->addWidget(_printButton);
    actions->addStretch();
    actions->addWidget(_shareButton);
    actions->addStretch();
    viewerLayout->addWidget(_actionBar);
    _stack->addWidget(_viewer);
    connect(_printButton, &QPushButton::clicked, this, [this] { launch(this, _print()); });
    connect(_shareButton, &QPushButton::clicked, this, [this] { launch(this, _share()); });

    _scaffold = new TiskrelScreenScaffold(_title, body, this);
    _scaffold->setIcon(QStringLiteral("picture_as_pdf"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scaffold);

    _stack->setCurrentWidget(_progress ? _preparing : _waiting);
    // Drawn once by hand, because the notifier may have been given a value before the connection
    // above existed.
    _redrawPreparing();
}

// Members are destroyed before the QWidget base deletes the child widgets, so _pane goes while the
// _viewer it was made over still exists.
PdfViewerPage::~PdfViewerPage() = default;

std::unique_ptr<PdfPane> makePdfPane(QWidget* parent)
{
    // Looked up on the first call only. A null result is kept as well, so a module that failed to
    // load is not tried again while the program runs.
    static const auto factory = reinterpret_cast<PdfPaneFactory>(
        engine::moduleEntry(reinterpret_cast<const void*>(&makePdfPane), kPdfModuleName, kPdfModuleEntry));
    return std::unique_ptr<PdfPane>(factory ? factory(parent) : nullptr);
}

QString pdfPreviewMissingMessage() { return QStringLiteral("L’aperçu des PDF n’est pas disponible sur cet ordinateur."); }

void PdfViewerPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it reappears; the flag keeps the load and the probe to
    // the first one.
    if (!_started) {
        _started = true;
        launch(this, _run(++_attempt));
        launch(this, _probeActions());
    }
}

// The counter rises before the new load begins. If load 1 is still waiting when load 2 starts, it
// later finds 1 != 2 and leaves the page alone.
void PdfViewerPage::retry() { launch(this, _run(++_attempt)); }

QCoro::Task<void> PdfViewerPage::_run(int attempt)
{
    // The coroutine holds its own copy, so the callable and what it captured outlive the co_await
    // whatever happens to the member.
    const PdfLoader loader = _loader;
    QByteArray bytes;
    std::optional<QString> failure;
    try {
        bytes = co_await guarded(this, loader());
    } catch (const Cancelled&) {
        // Rethrown ahead of the catch-all, which would otherwise turn a cancelled load into a
        // failure card.
        throw;
    } catch (...) {
        // Only noted here, so that the attempt check below covers errors as well as results.
        failure = stripExceptionPrefix(errorText(std::current_exception()));
    }
    if (attempt != _attempt)
        co_return; // a retry replaced this result
    if (failure)
        _showFailure(*failure);
    else
        _showDocument(std::move(bytes));
}

void PdfViewerPage::_showFailure(const QString& text)
{
    _state = State::failed;
    if (_failure) {
        // This can be reached through the old card's own retry button, so the card leaves the
        // stack now but is deleted only once the event loop runs again.
        _stack->removeWidget(_failure);
        _failure->deleteLater();
    }
    _failure = new TiskrelMessageCard(QStringLiteral("error_outline"), QStringLiteral("PDF indisponible"), text,
                                      QStringLiteral("Réessayer"), [this] { retry(); }, _stack->parentWidget());
    _failure->setObjectName(QStringLiteral("pdf-failure"));
    _stack->addWidget(_failure);
    _stack->setCurrentWidget(_failure);
}

void PdfViewerPage::_showDocument(QByteArray bytes)
{
    // Catches an answer that is something else, such as an HTML page beginning "<html", before the
    // pane sees it. "%PDF" alone, at four bytes, is refused too.
    if (bytes.size() < 5 || !bytes.startsWith("%PDF")) {
        _showFailure(QStringLiteral("Le document reçu n’est pas un PDF lisible."));
        return;
    }
    if (!_pane) {
        _showFailure(pdfPreviewMissingMessage());
        return;
    }
    // Kept for _print() and _share(), which send these bytes and not what the pane draws.
    _bytes = std::move(bytes);
    // Used twice: directly after load(), and later as the pane's callback. While the pane is still
    // loading it changes nothing.
    auto settle = [this] {
        const PdfPane::Status status = _pane->status();
        if (status == PdfPane::Status::ready) {
            _state = State::ready;
            _rendering->hide();
            _stack->setCurrentWidget(_viewer);
        } else if (status == PdfPane::Status::error) {
            _showFailure(QStringLiteral("Le document reçu n’est pas un PDF lisible."));
        }
    };
    // Removes the callback of an earlier load, so that it cannot fire while the new bytes are
    // being handed over.
    _pane->onStatusChanged = nullptr;
    _pane->load(_bytes);
    // onStatusChanged covers only changes after load() has returned, so a pane that is ready or
    // has failed by now must be asked directly.
    settle();
    // Still loading: the viewer appears with its thin busy bar, and settle() runs again when the
    // status changes.
    if (_state != State::ready && _pane->status() != PdfPane::Status::error) {
        _rendering->show();
        _stack->setCurrentWidget(_viewer);
        _pane->onStatusChanged = settle;
    }
}

void PdfViewerPage::_redrawPreparing()
{
    // _progress is a QPointer, so a notifier its owner has already deleted reads as no value.
    const std::optional<PdfLoadProgress> value = _progress ? _progress->value() : std::nullopt;
    if (value) {
        // The caller's number is not trusted to stay in range: 130 shows as 100 and -5 as 0.
        const int percent = std::clamp(value->percent, 0, 100);
        _preparingBar->setRange(0, 100);
        _preparingBar->setValue(percent);
        _preparingBar->setAccessibleDescription(QString::number(percent) + QStringLiteral(" %"));
        _preparingText->setText(QString::number(percent) + QStringLiteral(" % · ") + value->step);
    } else {
        // A range from 0 to 0 turns QProgressBar into a moving busy indicator, as no percentage is
        // known yet.
        _preparingBar->setRange(0, 0);
        _preparingBar->setAccessibleDescription(QString());
        _preparingText->setText(QStringLiteral("Démarrage…"));
    }
}

QCoro::Task<void> PdfViewerPage::_probeActions()
{
    // Nothing changes on screen until both answers are in; the whole bar then disappears if
    // neither action is available.
    const bool printing = co_await guarded(this, canPrint());
    const bool sharing = co_await guarded(this, canShare());
    _printButton->setVisible(printing);
    _shareButton->setVisible(sharing);
    _actionBar->setVisible(printing || sharing);
}

QCoro::Task<void> PdfViewerPage::_print()
{
    // A local copy, so a retry that replaces _bytes during printing does not affect this job.
    // QByteArray shares its data, so no bytes are duplicated.
    const QByteArray bytes = _bytes;
    const QString name = _fileName.isEmpty() ? QStringLiteral("Document") : _fileName;
    try {
        co_await guarded(this, Printing::printPdf(bytes, name));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        showSnackBar(this, stripExceptionPrefix(errorText(std::current_exception())));
    }
}

QString pdfSharedCopy(const QByteArray& bytes, const QString& fileName)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tiskrel-share");
    // The result is not checked here: if the folder cannot be made, opening the file below fails
    // and throws.
    QDir().mkpath(folder);
    // Set on every call, so a folder left from before is narrowed to its owner as well.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = folder + QLatin1Char('/') + url::sanitizeFileName(fileName, QStringLiteral("document.pdf"));
    QSaveFile file(path);
    // QSaveFile puts the new file in place only at commit(), so a short or failed write leaves an
    // earlier copy of the same name intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Écriture du fichier impossible : ") + fileErrorText(file));
    return path;
}

QCoro::Task<void> PdfViewerPage::_share()
{
    try {
        // Writing the copy can throw, so it belongs inside the try, where the error reaches the
        // snack bar.
        const QStringList paths(pdfSharedCopy(_bytes, _fileName));
        co_await guarded(this, Sharing::shareFiles(paths, _fileName));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        showSnackBar(this, stripExceptionPrefix(errorText(std::current_exception())));
    }
}

bool isPdfDocument(const QString& fileName, const QString& mimeType)
{
    // Either sign is enough. The type must match exactly, so "application/octet-stream" with
    // "Bon.PDF" still passes, by its name.
    return mimeType == u"application/pdf" || fileName.toLower().endsWith(QStringLiteral(".pdf"));
}

QCoro::Task<void> openPdfViewer(QWidget* context, QString fileName, PdfLoader loader, QString title,
                                PdfLoadProgressNotifier* progress)
{
    auto* page = new PdfViewerPage(title, fileName, std::move(loader), progress);
    if (TiskrelPageStack* stack = context ? TiskrelPageStack::of(context) : nullptr) {
        stack->push(page);
    } else {
        // The wait below ends when the page is destroyed. Without this attribute, closing the
        // window would only hide it and the caller would never resume.
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->setWindowTitle(plain_text::windowTitle(title));
        page->resize(900, 720);
        page->show();
    }
    co_await waitDestroyed(QPointer<QObject>(page));
}

namespace {

// Takes the bytes by value, so they live in the coroutine's own frame and not in the lambda that
// calls it.
QCoro::Task<QByteArray> givenBytes(QByteArray bytes) { co_return bytes; }

} // namespace

QCoro::Task<void> openDocument(QWidget* context, QByteArray bytes, QString fileName, QString mimeType)
{
    if (isPdfDocument(fileName, mimeType)) {
        // A plain lambda that returns a task, as PdfLoader requires. It can be called repeatedly,
        // so a retry gets the same bytes again.
        PdfLoader loader = [bytes] { return givenBytes(bytes); };
        co_await openPdfViewer(context, fileName, std::move(loader), fileName);
        co_return;
    }
    co_await saveExportFile(bytes, fileName, mimeType);
}
