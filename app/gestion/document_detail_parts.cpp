/*
 * Builds the plain labels, layouts and picture frames of the document view, and paints its pills
 * and bands by hand. Colours mostly arrive as functions of the theme's colours, not as values: the
 * painted widgets call them on each paint and repaint when the theme notifier fires, while tint
 * hands its label to keepFresh. A pill measures itself in sizeHint with the same font and spacing
 * that paintEvent uses, so the two must change together.
 */
#include "gestion/document_detail_parts.h"

#include "core/ui/icons.h"

#include <QFontMetrics>
#include <QPixmap>
#include <QPainter>

namespace docview {

QLabel* text(const QString& content, QWidget* parent, TiskrelTextStyle style, int weight, bool wrap)
{
    auto* label = new QLabel(content, parent);
    // Plain text keeps Qt from reading markup in document data, which its automatic detection
    // would render as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    // A negative weight means the style's own weight.
    label->setFont(weight < 0 ? TiskrelTheme::font(style) : TiskrelTheme::font(style, weight));
    return label;
}

void tint(QLabel* label, TiskrelColorPick color)
{
    TiskrelTheme::keepFresh(label, [label, color] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color(TiskrelTheme::colors(label)).name(QColor::HexArgb)));
    });
}

void tintFixed(QLabel* label, const QColor& color)
{
    // The HexArgb form keeps the alpha, which the default form of name() would drop.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
}

QVBoxLayout* column(QWidget* widget, int spacing)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

void selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
}

QLabel* pictureFrame(const QImage& picture, QSize frame, QSize inner, const QString& accessibleName, const char* key)
{
    // The box has no parent yet, so the caller must place it in a layout or give it one.
    auto* box = new QLabel;
    box->setObjectName(QString::fromLatin1(key));
    box->setFixedSize(frame);
    box->setAlignment(Qt::AlignCenter);
    box->setAccessibleName(accessibleName);
    box->setStyleSheet(QStringLiteral("QLabel { background: #FFFFFF; border: 1px solid #D5D8E0; border-radius: 8px; }"));
    if (!picture.isNull()) {
        const qreal ratio = box->devicePixelRatioF();
        // Small codes are scaled without blur so that their modules stay sharp.
        const bool sharp = picture.width() * 2 <= inner.width();
        // The picture is scaled in device pixels and then marked with the ratio, so it keeps its
        // logical size on dense screens. An inner size of 276 by 116 at ratio 2 gives a bound of
        // 552 by 232 pixels.
        QPixmap pixmap = QPixmap::fromImage(picture.scaled((QSizeF(inner) * ratio).toSize(), Qt::KeepAspectRatio,
                                                           sharp ? Qt::FastTransformation : Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        box->setPixmap(pixmap);
    }
    return box;
}

// ---- pill

Pill::Pill(const QString& label, TiskrelColorPick background, TiskrelColorPick foreground, QWidget* parent)
    : QWidget(parent), _label(label), _background(std::move(background)), _foreground(std::move(foreground))
{
    setAccessibleName(label);
    connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

QFont Pill::_font() const
{
    QFont font = TiskrelTheme::font(TiskrelTextStyle::labelMedium, 800);
    // The fixed pixel size replaces the size that came with the theme style.
    font.setPixelSize(12);
    return font;
}

QColor Pill::background() const
{
    return _background(TiskrelTheme::colors(this));
}

QSize Pill::sizeHint() const
{
    const QFontMetrics metrics(_font());
    // The 20 is 10 px of padding on each side. A dot adds 8 + 6 and an icon 14 + 6, with the dot
    // winning when both are set: a 50 px label needs 84 px with a dot and 90 px with an icon.
    int width = 20 + metrics.horizontalAdvance(_label);
    if (!_icon.isEmpty() || _dot)
        width += (_dot ? 8 : 14) + 6;
    return {width, std::max(metrics.height(), 14) + 10};
}

void Pill::paintEvent(QPaintEvent*)
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_background(colors));
    const QRectF r = QRectF(rect());
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QColor foreground = _foreground(colors);
    qreal x = 10;
    if (_dot) {
        painter.setBrush(*_dot);
        painter.drawEllipse(QRectF(x, r.height() / 2 - 4, 8, 8));
        x += 8 + 6;
    } else if (!_icon.isEmpty()) {
        const QPixmap glyph = materialPixmap(_icon, 14, foreground, devicePixelRatioF());
        painter.drawPixmap(QPointF(x, (r.height() - 14) / 2), glyph);
        x += 14 + 6;
    }
    painter.setFont(_font());
    painter.setPen(foreground);
    // The rectangle is one pixel wider than the measured label, which leaves room for rounding at
    // the pill's hinted width.
    painter.drawText(QRectF(x, 0, r.width() - x - 10 + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, _label);
}

// ---- band

Band::Band(Look look, TiskrelColorPick color, QWidget* parent, TiskrelColorPick border)
    : QWidget(parent), _look(look), _color(std::move(color)), _border(std::move(border))
{
    connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void Band::paintEvent(QPaintEvent*)
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (_look) {
    case Look::topLine:
        painter.fillRect(QRect(0, 0, width(), 1), _color(colors));
        break;
    case Look::fill:
        painter.setPen(Qt::NoPen);
        painter.setBrush(_color(colors));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        break;
    case Look::framed:
        painter.setPen(_border ? QPen(_border(colors), 1) : QPen(Qt::NoPen));
        painter.setBrush(_color(colors));
        // A 1 px pen is centred on its path, so moving the path in by half a pixel keeps the whole
        // border inside the widget and on one row of pixels.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        break;
    }
}

} // namespace docview
