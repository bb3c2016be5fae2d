#include "core/widgets/safe_html_view.h"

#include "core/platform/platform_channels.h"
#include "core/utils/async.h"
#include "core/utils/worker_pool.h"
#include "core/widgets/large_text_view.h"
#include "core/widgets/notices.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QTextOption>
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

// A document of the worker's: it answers only with the pictures the
// sanitiser decoded, never a file or an address of the message's.
class EmailDocument : public QTextDocument {
public:
    explicit EmailDocument(QHash<QString, QImage> images) : _images(std::move(images)) {}

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        if (type == QTextDocument::ImageResource)
            return QVariant::fromValue(_images.value(name.toString(QUrl::FullyEncoded)));
        return QVariant::fromValue(QByteArray());
    }

private:
    QHash<QString, QImage> _images;
};

QTextOption emailTextOption()
{
    QTextOption option;
    // A word longer than the line breaks where the line ends.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

void writeText(QTextDocument& document, const PreparedEmail& prepared)
{
    // Built block by block: nothing of the message is read as markup.
    QTextCursor cursor(&document);
    QTextCharFormat note;
    note.setFontItalic(true);
    note.setForeground(QColor(0x6B7280));
    cursor.insertText(prepared.notice, note);
    QTextBlockFormat gap;
    gap.setTopMargin(8);
    cursor.insertBlock(gap, QTextCharFormat());
    cursor.insertText(prepared.text);
}

bool withinBounds(const LaidOutEmail& laidOut)
{
    return laidOut.layoutNs <= std::chrono::nanoseconds(emailhtml::kLayoutBudget.value()).count() &&
           laidOut.height <= emailhtml::kMaxLaidOutHeight;
}

LaidOutEmail laidOutDocument(PreparedEmail prepared, int width, const QFont& font)
{
    if (prepared.textOnly() && prepared.text.size() > LargeTextView::kFitChars)
        return {std::move(prepared), nullptr, 0, 0, true};
    auto* document = new EmailDocument(prepared.safe.images);
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(font);
    document->setDefaultTextOption(emailTextOption());
    document->setDefaultStyleSheet(QString::fromLatin1(SafeHtmlView::kBodyStyle));
    document->setDocumentMargin(SafeHtmlView::kPadding);
    if (prepared.textOnly())
        writeText(*document, prepared);
    else
        document->setHtml(prepared.safe.html);
    QElapsedTimer clock;
    clock.start();
    document->setTextWidth(width);
    const qreal height = document->size().height();
    const qint64 ns = clock.nsecsElapsed();
    // Handed to the view's thread; whoever lets it go last deletes it there.
    document->moveToThread(QCoreApplication::instance()->thread());
    LaidOutEmail laidOut{std::move(prepared), std::shared_ptr<QTextDocument>(document, [](QTextDocument* d) { d->deleteLater(); }), ns,
                         height};
    laidOut.scrolls = laidOut.prepared.textOnly() && !withinBounds(laidOut);
    return laidOut;
}

// On a worker: first the plain text (ready at once, shown if the rest runs
// late), then the message as it is shown.
void prepareInSteps(QPromise<LaidOutEmail>& promise, const QString& html, int width, const QString& fontText)
{
    // A font of the worker's own: a font shares its state with its copies.
    QFont font;
    font.fromString(fontText);
    promise.addResult(laidOutDocument(emailTextOnly(html, emailhtml::tooSlowNotice()), width, font));
    if (promise.isCanceled())
        return;
    promise.addResult(SafeHtmlView::layOut(html, width, font));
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
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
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

LaidOutEmail SafeHtmlView::layOut(const QString& html, int width, const QFont& font)
{
    PreparedEmail prepared = prepareEmail(html);
    if (prepared.textOnly())
        return laidOutDocument(std::move(prepared), width, font);
    LaidOutEmail laidOut = laidOutDocument(std::move(prepared), width, font);
    if (withinBounds(laidOut))
        return laidOut;
    // Simplified, never cut: the same text and links in plain blocks.
    laidOut = laidOutDocument(prepareEmail(html, {.flatTables = true, .plainBoxes = true}), width, font);
    if (withinBounds(laidOut) || laidOut.prepared.textOnly())
        return laidOut;
    return laidOutDocument(emailTextOnly(html, emailhtml::tooLargeNotice()), width, font);
}

void SafeHtmlView::setCornerRadius(int radius)
{
    _radius = radius;
    setStyleSheet(QStringLiteral("SafeHtmlView{background:#FFFFFF;color:#1F2937;border:1px solid #E5E7EB;border-radius:%1px;}").arg(radius));
}

void SafeHtmlView::setEmailHtml(const QString& html)
{
    _stopPreparing();
    _ownDocument();
    _safe = {};
    _notice.clear();
    document()->clear();
    _preparing = true;
    _late = false;
    _busy->show();
    _placeBusy();
    setFixedHeight(kBusyHeight);
    auto* watcher = new QFutureWatcher<LaidOutEmail>(this);
    _watcher = watcher;
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, &SafeHtmlView::_ready);
    const int width = isVisible() && viewport()->width() > 200 ? viewport()->width() : emailhtml::kAssumedWidth;
    watcher->setFuture(QtConcurrent::run(preparationPool(), &prepareInSteps, html, width, font().toString()));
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
    LaidOutEmail laidOut = _watcher->resultAt(index);
    _stopPreparing();
    _adopt(std::move(laidOut));
    emit shown();
}

void SafeHtmlView::_adopt(LaidOutEmail laidOut)
{
    _safe = std::move(laidOut.prepared.safe);
    _notice = laidOut.prepared.notice;
    _scrolls = laidOut.scrolls;
    if (_scrolls) {
        // The notice in the view, the text below it in a viewer that lays
        // out only what is in sight.
        _ownDocument();
        document()->clear();
        writeText(*document(), {{}, {}, _notice});
        if (!_large) {
            _large = new LargeTextView(viewport());
            _large->setObjectName(QStringLiteral("safe-html-text"));
            connect(_large, &LargeTextView::shown, this, [this] { _placeLarge(); });
        }
        _large->setLargeText(laidOut.prepared.text);
        _large->show();
    } else {
        if (_large)
            _large->hide();
        // The view holds a reference of its own until the next message.
        QTextDocument* document = laidOut.document.get();
        _document = laidOut.document;
        setDocument(document);
    }
    _fittedWidth = -1;
    _fitHeight();
}

bool SafeHtmlView::isPreparing() const { return _preparing || (_large && _large->isVisible() && _large->isPreparing()); }

QString SafeHtmlView::shownText() const
{
    QString text = document()->toPlainText();
    if (_large && !_large->isHidden())
        text += u'\n' + _large->shownText();
    return text;
}

void SafeHtmlView::_placeLarge()
{
    if (!_large || _large->isHidden())
        return;
    const int top = qCeil(document()->size().height());
    _large->setGeometry(0, top, viewport()->width(), emailhtml::kScrollingHeight);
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
    _ownDocument();
    _safe = {};
    _notice = prepared.notice;
    document()->clear();
    writeText(*document(), prepared);
    _fittedWidth = -1;
    _fitHeight();
}

void SafeHtmlView::setSafeHtml(SafeEmailHtml safe)
{
    _stopPreparing();
    _ownDocument();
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

void SafeHtmlView::_ownDocument()
{
    if (!_document) {
        _scrolls = false;
        if (_large)
            _large->hide();
        return;
    }
    auto* own = new QTextDocument(this);
    own->setUndoRedoEnabled(false);
    own->setDefaultStyleSheet(QString::fromLatin1(kBodyStyle));
    own->setDocumentMargin(kPadding);
    setDocument(own);
    _document.reset();
    _scrolls = false;
    if (_large)
        _large->hide();
}

void SafeHtmlView::_fitHeight()
{
    const int width = viewport()->width();
    _fittedWidth = this->width();
    // The editor has just laid it out at its width: a second full layout
    // at the same width would double every resize.
    if (document()->textWidth() != width)
        document()->setTextWidth(width);
    int height = qCeil(document()->size().height()) + frameWidth() * 2;
    if (_scrolls) {
        height += emailhtml::kScrollingHeight;
        _placeLarge();
    }
    if (horizontalScrollBar()->isVisible())
        height += horizontalScrollBar()->sizeHint().height();
    if (height != this->height())
        setFixedHeight(height);
    updateGeometry();
}

QSize SafeHtmlView::sizeHint() const { return {QTextBrowser::sizeHint().width(), height()}; }

QSize SafeHtmlView::minimumSizeHint() const { return {120, height()}; }
