/*
 * Turns colour texts into colours and back, and lets the user pick a colour by hue, saturation and
 * value. A click on the field reads the controller's text, opens a dialog holding the picker, and
 * writes the chosen colour back as text before calling the owner's callback. The picker keeps its
 * three numbers as its sole state: painting, dragging and the colour it reports all derive from
 * them. The dialog hands its result over through the focus route, so the field's coroutine resumes
 * once the dialog has ended.
 */
#include "settings/settings_color_picker.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Expects text already trimmed: "$" in this pattern would also accept a final line break. The
// static pattern is built once and shared by later calls.
bool settingsIsHexColor(const QString& trimmed)
{
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return pattern.match(trimmed).hasMatch();
}

// The white ring is 3 wide on a radius of 9, so it covers 7.5 to 10.5; the faint dark ring around
// it keeps the thumb visible on white or very pale colours. The painter's pen and brush are left
// changed.
void settingsDrawThumb(QPainter& painter, const QPointF& centre, const QColor& fill)
{
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(fill);
    painter.drawEllipse(centre, 9, 9);
    painter.setPen(QPen(QColor(0, 0, 0, 70), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 10.5, 10.5);
}

} // namespace

namespace settings_colors {

QString _hexFromColor(const QColor& color)
{
    // The mask drops the opacity byte. The width of 6 is a minimum, so without the mask an opaque
    // colour would print eight digits; the zero padding keeps 0x000A3F as "#000A3F".
    const QRgb rgb = color.rgb() & 0xFFFFFF;
    return QLatin1Char('#') + QStringLiteral("%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper();
}

QColor _parseHexColor(const std::optional<QString>& text, std::optional<QColor> fallback)
{
    if (text) {
        const QString trimmed = text->trimmed();
        // " #3157a4 " is trimmed, read as 0x3157A4 and given full opacity, 0xFF3157A4. Since the
        // pattern has already accepted the digits, toUInt cannot fail here and its success flag is
        // not asked for.
        if (settingsIsHexColor(trimmed))
            return QColor::fromRgb(QRgb(0xFF000000u | trimmed.mid(1).toUInt(nullptr, 16)));
    }
    return fallback.value_or(QColor::fromRgba(kDefaultColor));
}

QString _normalizeHexColor(const std::optional<QString>& text)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    return settingsIsHexColor(trimmed) ? trimmed.toUpper() : QStringLiteral("#3157A4");
}

} // namespace settings_colors

// The size is fixed from _width, which the initialiser list sets before sizeHint() reads it. No
// colorChanged goes out for the start colour.
SettingsHsvPicker::SettingsHsvPicker(const QColor& start, int width, QWidget* parent) : QWidget(parent), _width(width)
{
    setObjectName(QStringLiteral("settings-hsv-picker"));
    setFixedSize(sizeHint());
    setCursor(Qt::CrossCursor);
    setColor(start);
}

// A width of 360 gives an area 245 high (244.8 rounded), then the gap of 16 and the bar of 18: 279
// in all.
QSize SettingsHsvPicker::sizeHint() const { return {_width, area().height() + kGap + kBarHeight}; }

QRect SettingsHsvPicker::area() const { return {0, 0, _width, qRound(_width * 0.68)}; }

// QRect::bottom() is the last row inside the rectangle, hence the + 1. At width 360 the bar starts
// at 244 + 1 + 16 = 261 and ends exactly at the widget's lower edge.
QRect SettingsHsvPicker::hueBar() const { return {0, area().bottom() + 1 + kGap, _width, kBarHeight}; }

// Emits no signal, unlike a pick with the mouse, so a caller can set a colour without hearing
// itself back.
void SettingsHsvPicker::setColor(const QColor& color)
{
    const QColor hsv = color.toHsv();
    // A grey has no hue of its own: it keeps the one shown.
    if (hsv.hsvHueF() >= 0)
        _hue = hsv.hsvHueF();
    _saturation = hsv.hsvSaturationF();
    _value = hsv.valueF();
    update();
}

void SettingsHsvPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = area();
    QPainterPath rounded;
    rounded.addRoundedRect(box, 16, 16);
    painter.save();
    painter.setClipPath(rounded);
    // Two layers make the HSV square: white to the pure hue from left to right, then clear to
    // black from top to bottom. For red at saturation 0.5 and value 0.5, the first gives about
    // (255, 128, 128) and the second halves it to (128, 64, 64).
    QLinearGradient saturation(box.topLeft(), box.topRight());
    saturation.setColorAt(0, Qt::white);
    saturation.setColorAt(1, QColor::fromHsvF(_hue, 1, 1));
    painter.fillRect(box, saturation);
    QLinearGradient value(box.topLeft(), box.bottomLeft());
    value.setColorAt(0, QColor(0, 0, 0, 0));
    value.setColorAt(1, QColor(0, 0, 0, 255));
    painter.fillRect(box, value);
    // Lifts the rounded clip; the hue bar lies outside it and would not be painted otherwise.
    painter.restore();

    const QRectF bar = hueBar();
    QLinearGradient hues(bar.topLeft(), bar.topRight());
    // Seven stops, 60° apart. Between neighbours a single RGB channel changes, so plain blending
    // gives the true hues. The last stop has the same cap as _pick and is red like the first.
    for (int i = 0; i <= 6; ++i)
        hues.setColorAt(i / 6.0, QColor::fromHsvF(std::min(i / 6.0, 0.9999), 1, 1));
    QPainterPath barPath;
    barPath.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    painter.fillPath(barPath, hues);

    settingsDrawThumb(painter, QPointF(box.left() + _saturation * box.width(), box.top() + (1 - _value) * box.height()), color());
    settingsDrawThumb(painter, QPointF(bar.left() + _hue * bar.width(), bar.center().y()), QColor::fromHsvF(_hue, 1, 1));
}

// Follows the part where the drag began, not the one now under the pointer, so a drag that leaves
// its part goes on with clamped values. With no drag running it changes and reports nothing.
void SettingsHsvPicker::_pick(const QPoint& at)
{
    if (_drag == Drag::area) {
        const QRect box = area();
        // The last pixel of each side is the end of the range.
        _saturation = std::clamp(qreal(at.x() - box.left()) / std::max(1, box.width() - 1), 0.0, 1.0);
        // Value runs upwards: the top row is 1, the bottom row 0. In an area 245 high, y = 61
        // gives 1 - 61 / 244 = 0.75.
        _value = std::clamp(1 - qreal(at.y() - box.top()) / std::max(1, box.height() - 1), 0.0, 1.0);
    } else if (_drag == Drag::hue) {
        const QRect bar = hueBar();
        // Capped below 1 because a full turn is red again, the same as 0; the thumb still stays at
        // the right end.
        _hue = std::clamp(qreal(at.x() - bar.left()) / std::max(1, bar.width() - 1), 0.0, 0.9999);
    } else {
        return;
    }
    update();
    emit colorChanged(color());
}

// The hue bar also takes presses up to 6 pixels above it, less than the gap of 16, so the two
// targets never overlap. A press elsewhere in the gap starts no drag.
void SettingsHsvPicker::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (area().contains(at))
        _drag = Drag::area;
    else if (hueBar().adjusted(0, -6, 0, 6).contains(at))
        _drag = Drag::hue;
    _pick(at);
}

void SettingsHsvPicker::mouseMoveEvent(QMouseEvent* event) { _pick(event->position().toPoint()); }

void SettingsHsvPicker::mouseReleaseEvent(QMouseEvent* event)
{
    // The last position is picked before the drag is cleared; the other way round _pick would
    // ignore it.
    _pick(event->position().toPoint());
    _drag = Drag::none;
}

SettingsColorPickerField::SettingsColorPickerField(SettingsTextController* controller, std::function<void()> onChanged, bool enabled,
                                                   QWidget* parent)
    : QAbstractButton(parent), _controller(controller), _onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("settings-color-field"));
    setAccessibleName(QStringLiteral("Couleur"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setEnabled(enabled);
    // Any change of the text, from here or from the form, repaints the swatch. The colour is read
    // again at each paint and each click, so no copy can go stale.
    if (controller)
        connect(controller, &SettingsTextController::changed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] { launch(this, _openPicker(shownColor())); });
}

QColor SettingsColorPickerField::shownColor() const
{
    return settings_colors::_parseHexColor(_controller ? std::optional<QString>(_controller->text()) : std::nullopt);
}

QSize SettingsColorPickerField::sizeHint() const { return {280, 74}; }

void SettingsColorPickerField::paintEvent(QPaintEvent*)
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The label sits on the top line of the outline, as on the other inputs.
    const QFont labelFont = TiskrelTheme::font(TiskrelTextStyle::bodySmall);
    const int labelHeight = QFontMetrics(labelFont).height();
    // The box starts half a label down, so the outline runs through the middle of the label; the
    // surface-coloured patch behind the label then interrupts the line.
    const QRectF box = QRectF(rect()).adjusted(0.5, labelHeight / 2.0, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 14, 14);
    painter.fillPath(outline, c.surface);
    painter.setPen(QPen(hasFocus() ? c.primary : c.outlineVariant, hasFocus() ? 2 : 1));
    painter.drawPath(outline);

    QColor disabled = c.onSurface;
    disabled.setAlphaF(0.38);
    const QColor secondary = isEnabled() ? c.onSurfaceVariant : disabled;
    painter.setFont(labelFont);
    const QString label = QStringLiteral("Couleur");
    const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(label);
    painter.fillRect(QRectF(14, 0, labelWidth + 8, labelHeight), c.surface);
    painter.setPen(secondary);
    painter.drawText(QRectF(18, 0, labelWidth + 2, labelHeight), Qt::AlignCenter, label);

    const qreal middle = box.center().y();
    painter.drawPixmap(QPointF(14, middle - 11), materialPixmap(QStringLiteral("palette"), 22, secondary, devicePixelRatioF()));

    const QFont choose = TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 600);
    const QString word = QStringLiteral("Choisir");
    const int wordWidth = QFontMetrics(choose).horizontalAdvance(word);
    // Laid out from the right edge inwards, the swatch taking what is left. At width 280 with a
    // word 50 wide, the chevron starts at 247.5, the word at 193.5, and the swatch spans 48 to
    // 181.5. A narrow field gives a swatch of width 0, never a negative one.
    const qreal chevronLeft = box.right() - 12 - 20;
    const qreal wordLeft = chevronLeft - 4 - wordWidth;
    const QRectF swatch(14 + 22 + 12, middle - 15, std::max(0.0, wordLeft - 12 - (14 + 22 + 12)), 30);
    QPainterPath swatchPath;
    swatchPath.addRoundedRect(swatch, 10, 10);
    painter.fillPath(swatchPath, shownColor());
    painter.setPen(QPen(c.outlineVariant, 1));
    painter.drawPath(swatchPath);

    const QColor action = isEnabled() ? c.primary : disabled;
    painter.setFont(choose);
    painter.setPen(action);
    painter.drawText(QRectF(wordLeft, box.top(), wordWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, word);
    painter.drawPixmap(QPointF(chevronLeft, middle - 10), materialPixmap(QStringLiteral("chevron_right"), 20, action, devicePixelRatioF()));
}

// A window of 400 gives 304, one of 1200 gives 360, and one of 300 gives 260, since 204 is under
// the minimum.
int SettingsColorPickerField::pickerWidthFor(int windowWidth) { return std::clamp(windowWidth - 96, 260, 360); }

QCoro::Task<void> SettingsColorPickerField::_openPicker(QColor current)
{
    QCoro::Task<std::optional<QColor>> asked = showSettingsColorDialog(this, QStringLiteral("Choisir une couleur"), current);
    const std::optional<QColor> picked = co_await guarded(this, std::move(asked));
    if (!picked)
        co_return;
    // Tested after the wait, as the controller may have gone while the dialog was open. The text
    // is set before the callback runs, so the callback reads the new colour.
    if (_controller)
        _controller->setText(settings_colors::_hexFromColor(*picked));
    if (_onChanged)
        _onChanged();
}

QString settingsColorReadOut(const QColor& color)
{
    const QColor rgb = color.toRgb();
    const auto percent = [](qreal value) { return QString::number(qRound(value * 100)); };
    // Greys report a negative hue, shown as 0. The remainder turns a hue of 0.9999, which rounds
    // to 360, into 0.
    const auto degrees = [](qreal hue) { return QString::number(hue < 0 ? 0 : qRound(hue * 360) % 360); };
    // Each single arg() fills the lowest marker left, so the RGB numbers must come before the
    // group of six. #3157A4 reads 49, 87, 164, then 220°, 70 %, 64 %, then 220°, 54 %, 42 %.
    return QStringLiteral("RVB %1, %2, %3\nTSV %4°, %5 %, %6 %\nTSL %7°, %8 %, %9 %")
        .arg(rgb.red())
        .arg(rgb.green())
        .arg(rgb.blue())
        .arg(degrees(color.hsvHueF()), percent(color.hsvSaturationF()), percent(color.valueF()), degrees(color.hslHueF()),
             percent(color.hslSaturationF()), percent(color.lightnessF()));
}

QCoro::Task<std::optional<QColor>> showSettingsColorDialog(QWidget* context, QString title, QColor current, bool readOuts)
{
    // Without a window the width passed is 0, which gives the minimum of 260.
    const int width = SettingsColorPickerField::pickerWidthFor(context && context->window() ? context->window()->width() : 0);
    auto* picker = new SettingsHsvPicker(current, width);
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(picker, 0, Qt::AlignHCenter);
    if (readOuts) {
        // The first text is set here because the picker reports moves, not its start colour.
        auto* values = new QLabel(settingsColorReadOut(picker->color()), body);
        values->setObjectName(QStringLiteral("settings-color-values"));
        values->setTextFormat(Qt::PlainText);
        TiskrelTheme::setTextRole(values, QStringLiteral("secondary"));
        QObject::connect(picker, &SettingsHsvPicker::colorChanged, values,
                         [values](const QColor& color) { values->setText(settingsColorReadOut(color)); });
        column->addWidget(values);
    }

    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("settings-color-cancel"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    auto* ok = new QPushButton(QStringLiteral("Choisir"));
    ok->setObjectName(QStringLiteral("settings-color-choose"));
    TiskrelTheme::setVariant(ok, QStringLiteral("filled"));
    tiskrelSetButtonIcon(ok, QStringLiteral("check"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    QObject::connect(cancel, &QPushButton::clicked, cancel, [cancel] {
        if (FocusRoute* route = FocusRoute::of(cancel))
            route->close();
    });
    // The colour is read at the press, so it is the last one picked, or the start colour if
    // nothing was moved.
    QObject::connect(ok, &QPushButton::clicked, ok, [ok, picker] {
        if (FocusRoute* route = FocusRoute::of(ok))
            route->closeWith(picker->color());
    });
    auto* frame = new FocusDialog(title, body, {cancel, ok}, width + 2 * FocusDialog::kPadding + 12);
    frame->setObjectName(QStringLiteral("settings-color-dialog"));
    FocusRoute::Builder builder = [frame](FocusRoute*) -> QWidget* { return frame; };
    co_return co_await showFocusDialog<QColor>(context, std::move(builder));
}
