#include "core/utils/checked_number.h"
#include "core/widgets/large_text_view.h"

#include "core/widgets/safe_html_view.h"

#include <QCoreApplication>
#include <QPlainTextDocumentLayout>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

QTextOption largeTextOption()
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Built where it is called (a worker), handed to the view's thread.
std::shared_ptr<QTextDocument> plainDocument(const QString& text, const QFont& font)
{
    auto* document = new QTextDocument;
    document->setUndoRedoEnabled(false);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setDefaultFont(font);
    document->setDefaultTextOption(largeTextOption());
    document->setPlainText(LargeTextView::blocksOf(text));
    // Each block's layout object is made here: the view's thread then only
    // clears them, at a hand-over and at each new width.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        (void)block.layout();
    document->moveToThread(QCoreApplication::instance()->thread());
    return {document, [](QTextDocument* d) { d->deleteLater(); }};
}

// On a worker, with a font of its own: a font shares its state with its copies.
std::shared_ptr<QTextDocument> plainDocumentOn(const QString& text, const QString& fontText)
{
    QFont font;
    font.fromString(fontText);
    return plainDocument(text, font);
}

} // namespace

LargeTextView::LargeTextView(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setBackgroundVisible(false);
    setStyleSheet(QStringLiteral("LargeTextView{background:transparent;}"));
    setFixedHeight(fontMetrics().lineSpacing() + 8);
}

LargeTextView::~LargeTextView()
{
    if (_watcher)
        _watcher->disconnect(this);
}

QString LargeTextView::blocksOf(const QString& text)
{
    bool long_ = false;
    for (qsizetype from = 0; from < text.size() && !long_;) {
        const qsizetype end = text.indexOf(u'\n', from);
        const qsizetype stop = end < 0 ? text.size() : end;
        long_ = stop - from > kMaxBlock;
        from = stop + 1;
    }
    if (!long_)
        return text;
    QString out;
    out.reserve(text.size() + text.size() / kMaxBlock + 1);
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype end = text.indexOf(u'\n', from);
        const qsizetype stop = end < 0 ? text.size() : end;
        qsizetype k = from;
        while (stop - k > kMaxBlock) {
            qsizetype cut = k + kMaxBlock;
            // At the last blank of the piece, past its first half.
            for (qsizetype j = cut; j > k + kMaxBlock / 2; --j)
                if (text.at(j - 1).isSpace()) {
                    cut = j;
                    break;
                }
            if (text.at(cut - 1).isHighSurrogate())
                --cut;
            out += QStringView(text).mid(k, cut - k);
            out += u'\n';
            k = cut;
        }
        out += QStringView(text).mid(k, stop - k);
        if (end >= 0)
            out += u'\n';
        from = stop + 1;
    }
    return out;
}

void LargeTextView::setLargeText(const QString& text)
{
    if (_watcher) {
        _watcher->disconnect(this);
        _watcher->deleteLater();
        _watcher = nullptr;
    }
    if (text.size() <= kFitChars) {
        _adopt(plainDocument(text, font()), false);
        emit shown();
        return;
    }
    // Shown empty until the worker has made the text's document.
    _adopt(plainDocument({}, font()), true);
    auto* watcher = new QFutureWatcher<std::shared_ptr<QTextDocument>>(this);
    _watcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (watcher != _watcher)
            return;
        std::shared_ptr<QTextDocument> document = watcher->result();
        _watcher = nullptr;
        watcher->deleteLater();
        _adopt(std::move(document), true);
        emit shown();
    });
    watcher->setFuture(QtConcurrent::run(SafeHtmlView::preparationPool(), &plainDocumentOn, text, font().toString()));
}

void LargeTextView::setFillsSpace(bool fills)
{
    _fills = fills;
    setSizePolicy(QSizePolicy::Expanding, fills ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    if (fills) {
        setMinimumHeight(3 * fontMetrics().lineSpacing());
        setMaximumHeight(QWIDGETSIZE_MAX);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    _fittedWidth = -1;
    _fitHeight();
}

void LargeTextView::_adopt(std::shared_ptr<QTextDocument> document, bool scrolls)
{
    // The box and its scroll bar first: each change of the width the text
    // has lays every block out again.
    _scrolls = scrolls;
    if (!_fills) {
        setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        if (scrolls && height() != kScrollingHeight)
            setFixedHeight(kScrollingHeight);
    }
    setDocument(document.get());
    // The editor's own document goes with the first one handed to it; the
    // view holds the others until the next text.
    _document = std::move(document);
    _fittedWidth = -1;
    _fitHeight();
}

QString LargeTextView::shownText() const { return document()->toPlainText(); }

void LargeTextView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    if (event->size().width() != _fittedWidth)
        _fitHeight();
}

void LargeTextView::_fitHeight()
{
    _fittedWidth = width();
    if (_fills)
        return;
    if (_scrolls) {
        if (height() != kScrollingHeight)
            setFixedHeight(kScrollingHeight);
        updateGeometry();
        return;
    }
    // A short text: every block laid out at the view's width.
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    qreal lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += layout->blockBoundingRect(block).height();
    const int laidOut = checked::truncatedInt(std::ceil(lines + 2 * document()->documentMargin())).value_or(QWIDGETSIZE_MAX);
    const int height = std::min(laidOut, QWIDGETSIZE_MAX - 64) + contentsMargins().top() + contentsMargins().bottom() + 2;
    if (height != this->height())
        setFixedHeight(height);
    updateGeometry();
}

QSize LargeTextView::sizeHint() const { return {QPlainTextEdit::sizeHint().width(), height()}; }

QSize LargeTextView::minimumSizeHint() const { return {120, height()}; }
