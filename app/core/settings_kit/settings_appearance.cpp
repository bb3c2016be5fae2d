/*
 * Draws the look of settings screens: a style sheet for input fields, a light rounded card, a
 * heading style and an on/off switch. SettingsAppearance and SettingsSurface each wrap one child
 * in a column without spacing and hand the theme a callback that builds their style sheet from its
 * colours. The card adds the field rules of styleSheetFor to its own label rules. The text scale
 * sits in one function-local static, which settingsTextScale reads.
 */
#include "core/settings_kit/settings_appearance.h"

#include "core/ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {


// The #AARRGGBB form keeps the alpha in the style sheet: opaque white gives #ffffffff.
QString settingsCss(const QColor& color) { return color.name(QColor::HexArgb); }

QVBoxLayout* settingsBareColumn(QWidget* owner)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

} // namespace

SettingsAppearance::SettingsAppearance(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    setObjectName(QStringLiteral("settings-appearance"));
    auto* column = settingsBareColumn(this);
    if (child)
        column->addWidget(child);
    // Setting a style sheet makes Qt restyle the whole subtree, so an unchanged sheet is not set
    // again.
    TiskrelTheme::keepFresh(this, [this] {
        const QString sheet = styleSheetFor(this);
        if (styleSheet() != sheet)
            setStyleSheet(sheet);
    });
}

QString SettingsAppearance::styleSheetFor(const QWidget* context)
{
    const TiskrelColors& c = TiskrelTheme::colors(context);
    const QString inputs = QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox");
    const QString focused = QStringLiteral(
        "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus");
    const QString disabled = QStringLiteral(
        "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QComboBox:disabled, QSpinBox:disabled,"
        " QDoubleSpinBox:disabled");
    QString s;
    s += QStringLiteral("%1 { background-color: %2; color: %3; border: 1px solid %4; border-radius: 10px; padding: 13px; }\n")
             .arg(inputs, settingsCss(c.surface), settingsCss(c.onSurface), settingsCss(c.outlineVariant));
    s += QStringLiteral("%1 { border: 1px solid %2; }\n").arg(disabled, settingsCss(c.outlineVariant));
    // One pixel more of line, one less of padding: the text does not move.
    s += QStringLiteral("%1 { border: 2px solid %2; padding: 12px; }\n").arg(focused, settingsCss(c.primary));
    // An attribute selector outranks a bare type name, so this line replaces the resting outline;
    // the padding of 13 stays.
    s += QStringLiteral("*[tkError=\"true\"] { border: 1px solid %1; }\n").arg(settingsCss(c.error));
    return s;
}

SettingsSurface::SettingsSurface(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    setObjectName(QStringLiteral("settings-surface"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = settingsBareColumn(this);
    // The bottom margin is 20 + 12 = 32: 20 inside the card, then the 12 that paintEvent leaves
    // unpainted below it.
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding + kBottomMargin);
    if (child)
        column->addWidget(child);
    // The card stays light in the dark theme: so do the fields and marks on
    // it, with the settings look of fields in light colours.
    TiskrelTheme::keepLight(this, [this](bool lit) {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        // Dark ink on the light card in both schemes; the roles that carry
        // a colour of their own keep it.
        QString sheet = QStringLiteral("QLabel { color: #1B1C22; }\n"
                                       "QLabel[tkText=\"secondary\"], QLabel[tkText=\"hint\"] { color: #69718B; }\n"
                                       "QLabel[tkText=\"error\"] { color: %1; }\n")
                            .arg(settingsCss(c.error));
        if (lit)
            sheet += SettingsAppearance::styleSheetFor(this);
        return sheet;
    });
}

void SettingsSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel pen on whole pixels, which keeps the border sharp
    // and inside the widget. At 400 by 100 the card runs from 0.5 to 399.5 across and from 0.5 to
    // 87.5 down.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - kBottomMargin);
    QPainterPath path;
    path.addRoundedRect(card, kRadius, kRadius);
    painter.fillPath(path, QColor::fromRgba(kFill));
    painter.setPen(QPen(QColor::fromRgba(kBorder), 1));
    painter.drawPath(path);
}

void SettingsTextStyle::applyTo(QLabel* label) const
{
    if (!label)
        return;
    label->setFont(font);
    // A rule of the label's own wins over the style sheets around it.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(settingsCss(color)));
}

SettingsTextStyle settingsTitleStyle(const QWidget*)
{
    // The ink is fixed and the context is not read, as the card under the heading stays light in
    // both schemes.
    return {TiskrelTheme::font(TiskrelTextStyle::bodyLarge, 600), QColor::fromRgba(0xFF29375D)};
}

QLabel* settingsTitleLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    settingsTitleStyle(parent).applyTo(label);
    return label;
}

std::optional<double>& settingsTextScaleStandIn()
{
    // Handed out by reference: a value stored through it is what settingsTextScale returns from
    // then on, and an empty one reads as 1.
    static std::optional<double> scale;
    return scale;
}

double settingsTextScale() { return settingsTextScaleStandIn().value_or(1.0); }

SettingsSwitch::SettingsSwitch(bool on, QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the hint size of 44 by 26 the track is 42 by 22 with radius 11, and the knob is 16 wide.
    // Its left edge is at 43 - 3 - 16 = 24 when on and at 1 + 3 = 4 when off.
    const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
    const qreal radius = track.height() / 2;
    // The off track takes the light scheme's outline in either theme; only the on state follows
    // the current colours.
    QColor fill = isChecked() ? c.primary : TiskrelColors::light().outlineVariant;
    QColor knob = isChecked() ? c.onPrimary : QColor(0x7A8094);
    if (!isEnabled()) {
        fill.setAlphaF(0.38);
        knob.setAlphaF(0.6);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    const qreal diameter = track.height() - 6;
    const qreal x = isChecked() ? track.right() - 3 - diameter : track.left() + 3;
    painter.setBrush(knob);
    painter.drawEllipse(QRectF(x, track.top() + 3, diameter, diameter));
    // The ring uses the pixels left free around the track, so gaining focus does not move or
    // resize the switch.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(c.primary, 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
    }
}
