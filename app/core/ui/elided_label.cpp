#include "core/ui/elided_label.h"

#include <QPainter>
#include <QStyle>

TiskrelElidedLabel::TiskrelElidedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setText(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize TiskrelElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    return {metrics.horizontalAdvance(text()) + m.left() + m.right() + 2, metrics.height() + m.top() + m.bottom()};
}

QSize TiskrelElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    return {std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("…")) * 3), metrics.height() + m.top() + m.bottom()};
}

QString TiskrelElidedLabel::shownText() const
{
    return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TiskrelElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const Qt::Alignment align = alignment() & Qt::AlignHorizontal_Mask ? alignment() : (Qt::AlignLeft | Qt::AlignVCenter);
    painter.drawText(contentsRect(), int(align | Qt::AlignVCenter) & ~int(Qt::AlignTop | Qt::AlignBottom), shownText());
}
