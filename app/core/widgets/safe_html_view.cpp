#include "core/widgets/safe_html_view.h"

#include "core/platform/platform_channels.h"
#include "core/utils/async.h"
#include "core/utils/worker_pool.h"
#include "core/widgets/notices.h"

#include <QAbstractTextDocumentLayout>
#include <QThreadPool>
#include <QImage>
#include <QPalette>
#include <QProgressBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QtConcurrent/QtConcurrentRun>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QtMath>

#include <cmath>

namespace {

QCoro::Task<void> openOutside(QUrl url) { (void)co_await UrlLauncher::open(std::move(url)); }

// On a worker: first the plain text (ready at once, shown if the rest runs
// late), then the message as it is shown.
void prepareInSteps(QPromise<PreparedEmail>& promise, const QString& html)
{
    promise.addResult(emailTextOnly(html, emailhtml::tooSlowNotice()));
    if (promise.isCanceled())
        return;
    promise.addResult(prepareEmail(html));
}

constexpr int kBusyHeight = 48;

} // namespace

SafeHtmlView::SafeHtmlView(QWidget* parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("safe-html-view"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse |
                            Qt::LinksAccessibleByKeyboard);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFrameShape(QFrame::NoFrame);
    document()->setDefaultStyleSheet(QString::fromLatin1(kBodyStyle));
    document()->setDocumentMargin(kPadding);
    // The box is white in both themes: received mail is drawn for paper.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, QColor(0x1F2937));
    colours.setColor(QPalette::Link, QColor(0x1D4ED8));
    colours.setColor(QPalette::LinkVisited, QColor(0x6D28D9));
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
    setCornerRadius(_radius);
    connect(this, &QTextBrowser::anchorClicked, this, &SafeHtmlView::_activated);
    _limit.setSingleShot(true);
    connect(&_limit, &QTimer::timeout, this, &SafeHtmlView::_timedOut);
    _busy = tiskrelBusyBar(viewport(), "safe-html-loading");
    _busy->hide();
}

void SafeHtmlView::setCornerRadius(int radius)
{
    _radius = radius;
    setStyleSheet(QStringLiteral("SafeHtmlView{background:#FFFFFF;color:#1F2937;border:1px solid #E5E7EB;border-radius:%1px;}").arg(radius));
}

void SafeHtmlView::setEmailHtml(const QString& html)
{
    _stopPreparing();
    _safe = {};
    _notice.clear();
    document()->clear();
    _preparing = true;
    _late = false;
    _busy->show();
    _placeBusy();
    setFixedHeight(kBusyHeight);
    auto* watcher = new QFutureWatcher<PreparedEmail>(this);
    _watcher = watcher;
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, &SafeHtmlView::_ready);
    watcher->setFuture(QtConcurrent::run(preparationPool(), &prepareInSteps, html));
    _started.start();
    _limit.start(emailhtml::kPrepareLimit.value());
}

QThreadPool* SafeHtmlView::preparationPool()
{
    // Its own workers: a hostile message keeps at most these busy, never
    // the ones the toolkit paints with.
    static WorkerPool pool(2);
    return pool.get();
}

void SafeHtmlView::_ready(int index)
{
    if (!_watcher)
        return;
    // The plain text is for a late message only; the message itself, for a
    // message in time.
    if (index == 1 && _started.elapsed() >= emailhtml::kPrepareLimit.value().count())
        _late = true;
    if ((index == 1 && !_late) || (index == 0 && _late))
        _show(index);
}

void SafeHtmlView::_show(int index)
{
    PreparedEmail prepared = _watcher->resultAt(index);
    _stopPreparing();
    setPrepared(std::move(prepared));
    emit shown();
}

void SafeHtmlView::_timedOut()
{
    if (!_watcher)
        return;
    _late = true;
    // The plain text comes first; once it is shown the rest is called off.
    if (_watcher->future().resultCount() > 0)
        _show(0);
}

void SafeHtmlView::_stopPreparing()
{
    _limit.stop();
    if (_watcher) {
        // The worker cannot be stopped inside the parse: it ends on its own
        // and nobody reads what it finds.
        _watcher->disconnect(this);
        _watcher->future().cancel();
        _watcher->deleteLater();
        _watcher = nullptr;
    }
    _preparing = false;
    _busy->hide();
}

void SafeHtmlView::_placeBusy()
{
    const int width = std::min(200, std::max(40, viewport()->width() - 2 * kPadding));
    _busy->setGeometry((viewport()->width() - width) / 2, (kBusyHeight - 6) / 2, width, 6);
}

void SafeHtmlView::setPrepared(PreparedEmail prepared)
{
    if (!prepared.textOnly()) {
        setSafeHtml(std::move(prepared.safe));
        return;
    }
    _safe = {};
    _notice = prepared.notice;
    document()->clear();
    // Built block by block: nothing of the message is read as markup.
    QTextCursor cursor(document());
    QTextCharFormat note;
    note.setFontItalic(true);
    note.setForeground(QColor(0x6B7280));
    cursor.insertText(_notice, note);
    QTextBlockFormat gap;
    gap.setTopMargin(8);
    cursor.insertBlock(gap, QTextCharFormat());
    cursor.insertText(prepared.text);
    _fittedWidth = -1;
    _fitHeight();
}

void SafeHtmlView::setSafeHtml(SafeEmailHtml safe)
{
    _stopPreparing();
    _safe = std::move(safe);
    _notice.clear();
    document()->clear();
    setHtml(_safe.html);
    _fittedWidth = -1;
    _fitHeight();
}

QVariant SafeHtmlView::loadResource(int type, const QUrl& name)
{
    // Never the base class: it would read local files. A null picture (not
    // an empty variant, which would let the document try the file itself).
    if (type == QTextDocument::ImageResource)
        return QVariant::fromValue(_safe.images.value(name.toString(QUrl::FullyEncoded)));
    return QVariant::fromValue(QByteArray());
}

void SafeHtmlView::_activated(const QUrl& url)
{
    const std::optional<QUrl> safe = safeEmailLink(url.toString(QUrl::FullyEncoded));
    if (!safe)
        return;
    emit linkOpened(*safe);
    launch(this, openOutside(*safe));
}

void SafeHtmlView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    _placeBusy();
    if (_preparing)
        return;
    if (event->size().width() != _fittedWidth)
        _fitHeight();
}

void SafeHtmlView::_fitHeight()
{
    const int width = viewport()->width();
    _fittedWidth = this->width();
    document()->setTextWidth(width);
    int height = qCeil(document()->size().height()) + frameWidth() * 2;
    if (horizontalScrollBar()->isVisible())
        height += horizontalScrollBar()->sizeHint().height();
    if (height != this->height())
        setFixedHeight(height);
    updateGeometry();
}

QSize SafeHtmlView::sizeHint() const { return {QTextBrowser::sizeHint().width(), height()}; }

QSize SafeHtmlView::minimumSizeHint() const { return {120, height()}; }
