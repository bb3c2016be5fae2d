/*
 * Draws plain text cut to the room at hand, on one line or several, and offers the uncut text as a
 * tooltip. Painting, shownText() and the tooltip filter all take their lines from shownLines(), so
 * what is drawn and what counts as cut agree. Nothing is cached: the lines are worked out again
 * from the current text, font, width and line limit on each call. A helper object made in the
 * constructor refreshes the tooltip when Qt is about to show one.
 */
#include "core/ui/elided_label.h"

#include "core/utils/plain_text.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace {

// A text cut with an ellipsis shows whole on hover: the label's tooltip is
// its whole text while it is cut, none while it shows whole, as plain text
// like the label itself. A tooltip the owner gave the label is left alone.
class ElidedTextTip : public QObject {
public:
    explicit ElidedTextTip(TiskrelElidedLabel* label) : QObject(label), _label(label) { label->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // _given holds the last tooltip set here and starts empty, so any other value came from
        // the owner.
        if (event->type() != QEvent::ToolTip || _label->toolTip() != _given)
            return false;
        // Joining with spaces undoes the wrapping: "one two" shown as "one" and "two" still
        // compares equal, hence not cut.
        const bool cut = _label->shownLines().join(QLatin1Char(' ')).simplified() != _label->text().simplified();
        const QString whole = cut ? _label->text() : QString();
        _given = plain_text::toolTip(whole);
        _label->setToolTip(plain_text::toolTip(whole));
        // The label then handles this same event with the tooltip just set.
        return false;
    }

private:
    TiskrelElidedLabel* _label;
    QString _given;
};

} // namespace

TiskrelElidedLabel::TiskrelElidedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setText(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    new ElidedTextTip(this);
}

QSize TiskrelElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    // The width below is that of the whole text on one line, even when several lines are allowed.
    const int height = _maxLines > 1 ? metrics.lineSpacing() * _maxLines : metrics.height();
    return {metrics.horizontalAdvance(text()) + m.left() + m.right() + 2, height + m.top() + m.bottom()};
}

QSize TiskrelElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // Small enough for a layout to squeeze the label to a few ellipses; a shorter text asks for
    // less.
    return {std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("…")) * 3), sizeHint().height()};
}

void TiskrelElidedLabel::setMaximumLines(int lines)
{
    // shownLines() needs at least 1: with 0 its last-line test would never match.
    lines = std::max(1, lines);
    if (lines == _maxLines)
        return;
    _maxLines = lines;
    updateGeometry();
    update();
}

QStringList TiskrelElidedLabel::shownLines() const
{
    const QFontMetrics metrics(font());
    const int width = contentsRect().width();
    if (_maxLines == 1)
        return {metrics.elidedText(text(), Qt::ElideRight, width)};
    const QString all = text();
    QTextLayout layout(all, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a limit of 3 this matches once two lines are taken.
        if (lines.size() == _maxLines - 1) {
            // The last line takes the rest, cut.
            lines << metrics.elidedText(all.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        // Word wrap never breaks inside a word, so one long word can still overrun the width.
        lines << metrics.elidedText(all.mid(line.textStart(), line.textLength()).trimmed(), Qt::ElideRight, width);
    }
    layout.endLayout();
    return lines;
}

QString TiskrelElidedLabel::shownText() const
{
    return shownLines().join(QLatin1Char('\n'));
}

void TiskrelElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    // Without a horizontal flag the text falls back to the left.
    const Qt::Alignment align = alignment() & Qt::AlignHorizontal_Mask ? alignment() : (Qt::AlignLeft | Qt::AlignVCenter);
    const int horizontal = int(align & Qt::AlignHorizontal_Mask);
    if (_maxLines == 1) {
        painter.drawText(contentsRect(), horizontal | Qt::AlignVCenter, shownText());
        return;
    }
    // Several lines from the top, each aligned on its own.
    const int spacing = QFontMetrics(font()).lineSpacing();
    QRect line = contentsRect();
    line.setHeight(spacing);
    for (const QString& text : shownLines()) {
        painter.drawText(line, horizontal | Qt::AlignVCenter, text);
        line.translate(0, spacing);
    }
}
