#include "core/widgets/safe_html_view.h"

#include "core/platform/platform_channels.h"
#include "core/utils/async.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>

namespace {

QCoro::Task<void> openOutside(QUrl url) { (void)co_await UrlLauncher::open(std::move(url)); }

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
}

void SafeHtmlView::setCornerRadius(int radius)
{
    _radius = radius;
    setStyleSheet(QStringLiteral("SafeHtmlView{background:#FFFFFF;color:#1F2937;border:1px solid #E5E7EB;border-radius:%1px;}").arg(radius));
}

void SafeHtmlView::setEmailHtml(const QString& html) { setSafeHtml(sanitizeEmailHtml(html)); }

void SafeHtmlView::setSafeHtml(SafeEmailHtml safe)
{
    _safe = std::move(safe);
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
    if (event->size().width() != _fittedWidth)
        _fitHeight();
}

void SafeHtmlView::_fitHeight()
{
    const int width = viewport()->width();
    _fittedWidth = this->width();
    document()->setTextWidth(width);
    int height = int(std::ceil(document()->size().height())) + frameWidth() * 2;
    if (horizontalScrollBar()->isVisible())
        height += horizontalScrollBar()->sizeHint().height();
    if (height != this->height())
        setFixedHeight(height);
    updateGeometry();
}

QSize SafeHtmlView::sizeHint() const { return {QTextBrowser::sizeHint().width(), height()}; }

QSize SafeHtmlView::minimumSizeHint() const { return {120, height()}; }
