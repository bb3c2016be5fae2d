/*
 * Builds the rows, groups and headers that settings pages are made of. Small helpers make the
 * shared parts, and settingsRowLayout puts an icon, a title and an optional second line in a row,
 * then returns the layout so that the caller can add its controls at the right. User changes leave
 * through the callbacks given to the constructors, while the setValue methods block signals, so a
 * value set by code is not reported back. The expandable rows keep their state in the visibility
 * of their body. Text and icons mostly take fixed palette colours, because SettingsGroup paints a
 * light panel in both schemes.
 */
#include "core/settings_kit/settings_rows.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/theme.h"
#include "core/utils/checked_number.h"
#include "core/utils/figures.h"
#include "core/utils/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// HexArgb keeps the alpha, which plain #rrggbb would lose: a half-transparent red becomes
// "#80ff0000", a form that Qt style sheets read.
QString settingsRowCss(const QColor& color) { return color.name(QColor::HexArgb); }

// A round mark: the colour filled at the given opacity, the icon on it in the colour.
class SettingsRowDot : public QWidget {
public:
    SettingsRowDot(const QColor& color, int diameter, qreal opacity, const QString& icon, QWidget* parent = nullptr)
        : QWidget(parent), _color(color), _opacity(opacity), _icon(icon)
    {
        setFixedSize(diameter, diameter);
        setObjectName(QStringLiteral("settings-row-dot"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The opacity goes on a copy, so the icon below is still drawn in the colour as it was
        // given.
        QColor fill = _color;
        fill.setAlphaF(_opacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(rect()));
        if (!_icon.isEmpty()) {
            const int size = 20;
            // The offsets centre the icon: 10 on each side in a mark of 40. The device pixel ratio
            // is passed so that the icon can be made for the screen's density.
            painter.drawPixmap((width() - size) / 2, (height() - size) / 2, materialPixmap(_icon, size, _color, devicePixelRatioF()));
        }
    }

private:
    QColor _color;
    qreal _opacity;
    QString _icon;
};

QLabel* settingsRowText(const QString& text, const QColor& color, int weight, TiskrelTextStyle style, QWidget* parent,
                        const char* key)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(key));
    // Titles and subtitles can hold typed text; as plain text, a "<b>" in them is shown and not
    // interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TiskrelTheme::font(style, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(settingsRowCss(color)));
    return label;
}

QLabel* settingsRowTitle(const QString& text, QWidget* parent, int weight = 700)
{
    return settingsRowText(text, FocusPalette::standard().ink, weight, TiskrelTextStyle::bodyMedium, parent, "settings-row-title");
}

QLabel* settingsRowSubtitle(const QString& text, QWidget* parent)
{
    return settingsRowText(text, FocusPalette::standard().muted, QFont::Normal, TiskrelTextStyle::bodySmall, parent,
                           "settings-row-subtitle");
}

QWidget* settingsRowIcon(const QString& icon, QWidget* parent)
{
    return new TiskrelIconLabel(icon, 24, [](const TiskrelColors& c) { return c.primary; }, parent);
}

QToolButton* settingsRowIconButton(const char* key, const QString& icon, const QString& tooltip, SettingsAction action,
                                   QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(key));
    button->setToolTip(plain_text::toolTip(tooltip));
    // The button shows an icon without text, so the accessible name is what a screen reader has to
    // announce.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(36, 36);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 18px; background: transparent; }"
                                         "QToolButton:hover { background-color: rgba(0, 0, 0, 0.06); }"));
    const QColor ink = FocusPalette::standard().ink;
    QIcon glyph;
    glyph.addPixmap(materialPixmap(icon, 20, ink), QIcon::Normal);
    QColor faded = ink;
    faded.setAlphaF(0.3);
    // The disabled picture is given explicitly, the same glyph at 30 % opacity, so that Qt does
    // not derive one of its own.
    glyph.addPixmap(materialPixmap(icon, 20, faded), QIcon::Disabled);
    button->setIcon(glyph);
    // A row without an action keeps its button, faded and disabled, so the controls of
    // neighbouring rows stay aligned.
    button->setEnabled(bool(action));
    // The lambda owns a copy of the action, and the button as context ends the connection when the
    // button goes.
    if (action)
        QObject::connect(button, &QToolButton::clicked, button, [action] { action(); });
    return button;
}

QToolButton* settingsRowArrow(QWidget* parent)
{
    auto* arrow = new QToolButton(parent);
    arrow->setObjectName(QStringLiteral("settings-row-expand"));
    arrow->setToolTip(QStringLiteral("Afficher le détail"));
    arrow->setAutoRaise(true);
    arrow->setCheckable(true);
    arrow->setCursor(Qt::PointingHandCursor);
    arrow->setFixedSize(36, 36);
    arrow->setIconSize(QSize(22, 22));
    arrow->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return arrow;
}

void settingsRowSetArrow(QToolButton* arrow, bool expanded)
{
    // A click has already flipped this checkable button by the time its handler runs. Setting the
    // state again from expanded ties it to the body and not to the count of clicks.
    arrow->setChecked(expanded);
    arrow->setIcon(materialIcon(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 22,
                                FocusPalette::standard().ink));
}

QPushButton* settingsRowAddButton(const QString& label, SettingsAction action, QWidget* parent)
{
    // The label carries its own "+" ("+ fiche"): a plus icon beside it read "+ + fiche".
    auto* add = new QPushButton(label, parent);
    add->setObjectName(QStringLiteral("settings-row-add"));
    TiskrelTheme::setVariant(add, QStringLiteral("text"));
    // As with the icon buttons, no action means a disabled button, not a missing one.
    add->setEnabled(bool(action));
    if (action)
        QObject::connect(add, &QPushButton::clicked, add, [action] { action(); });
    return add;
}

// The common row: leading, the title over an optional second line, then the trailing controls.
QHBoxLayout* settingsRowLayout(QWidget* row, QWidget* leading, const QString& title, QWidget* second, int vertical,
                               int titleWeight = 700)
{
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(18, vertical, 18, vertical);
    line->setSpacing(16);
    if (leading)
        line->addWidget(leading, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 6, 0, 6);
    texts->setSpacing(2);
    texts->addWidget(settingsRowTitle(title, row, titleWeight));
    if (second)
        texts->addWidget(second);
    // The texts alone have a stretch factor, so they take the free width and whatever the caller
    // adds after them ends up at the right edge.
    line->addLayout(texts, 1);
    return line;
}

QString settingsSliderUnit(const QString& number, const QString& unit)
{
    // "5" with "min" gives "5 min"; without a unit no space is left at the end.
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

} // namespace

// Stacks the children in the order given, with the optional action above them at the right. Adding
// them to the layout makes the card their parent, so it deletes them with itself.
SettingsDetailCard::SettingsDetailCard(const QList<QWidget*>& children, QWidget* action, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-detail-card"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (action)
        column->addWidget(action, 0, Qt::AlignRight);
    for (QWidget* child : children)
        column->addWidget(child);
}

SettingsGroupDivider::SettingsGroupDivider(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-group-divider"));
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsGroupDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The line starts at kIndent and runs to the right edge. When the widget is narrower than the
    // indent the width becomes 0 instead of negative.
    painter.fillRect(QRect(kIndent, 0, std::max(0, width() - kIndent), 1), FocusPalette::of(this).line);
}

SettingsGroup::SettingsGroup(const QList<QWidget*>& children, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("settings-group"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    // One pixel on each side stays free for the outline that paintEvent draws; without it the rows
    // would cover the line.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    for (QWidget* child : _withDividers(children))
        column->addWidget(child);
    // The panel is the shell palette's in both schemes: its controls take
    // the shell's light theme, with the settings inputs.
    FocusPalette::theme(TiskrelColors::light()).applyTo(this);
    // setStyleSheet replaces the whole sheet, so the present one is read after the theme is
    // applied and the settings rules are added at its end.
    setStyleSheet(styleSheet() + SettingsAppearance::styleSheetFor(this));
}

// Puts a divider before each child but the first: three children give five widgets, and one child
// or none gives no divider. The dividers have no parent until the caller adds them to its layout.
QList<QWidget*> SettingsGroup::_withDividers(const QList<QWidget*>& children)
{
    QList<QWidget*> out;
    for (int i = 0; i < children.size(); ++i) {
        if (i > 0)
            out.append(new SettingsGroupDivider());
        out.append(children[i]);
    }
    return out;
}

void SettingsGroup::paintEvent(QPaintEvent*)
{
    const FocusPalette& p = FocusPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A pen one pixel wide straddles its path, half on each side. Moving the path in by half a
    // pixel keeps the stroke inside the widget and on whole pixels.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(path, p.canvas);
    painter.setPen(QPen(p.line, 1));
    painter.drawPath(path);
}

SettingsCrudHeader::SettingsCrudHeader(const QString& title, SettingsAction onAdd, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-crud-header"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // The heading lies on the page, not on a light panel: its text takes the
    // theme's colour, which the titles' fixed dark ink would hide in dark.
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("settings-crud-title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(settingsTitleStyle(this).font);
    line->addWidget(heading, 1);
    auto* add = new QPushButton(QStringLiteral("Ajouter"), this);
    add->setObjectName(QStringLiteral("settings-crud-add"));
    TiskrelTheme::setVariant(add, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.primary; });
    // Without onAdd the button stays in view but disabled.
    add->setEnabled(bool(onAdd));
    if (onAdd)
        connect(add, &QPushButton::clicked, this, [onAdd] { onAdd(); });
    line->addWidget(add, 0, Qt::AlignVCenter);
}

SettingsValueRow::SettingsValueRow(const QString& icon, const QString& title, const QString& value, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-value-row"));
    // An empty value leaves out the second line, so the title stands alone.
    settingsRowLayout(this, settingsRowIcon(icon, this), title, value.isEmpty() ? nullptr : settingsRowSubtitle(value, this), 5);
}

SettingsSwitchRow::SettingsSwitchRow(const QString& icon, const QString& title, bool value, bool enabled,
                                     std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-switch-row"));
    QHBoxLayout* line = settingsRowLayout(this, settingsRowIcon(icon, this), title, nullptr, 4);
    // The switch gets its value before the signal is connected, so building the row reports
    // nothing.
    _switch = new SettingsSwitch(value, this);
    _switch->setObjectName(QStringLiteral("settings-switch"));
    _switch->setAccessibleName(title);
    // Without a handler a change would go nowhere, so the switch is disabled even when enabled is
    // true.
    _switch->setEnabled(enabled && onChanged);
    connect(_switch, &QAbstractButton::toggled, this, [onChanged](bool on) {
        if (onChanged)
            onChanged(on);
    });
    line->addWidget(_switch, 0, Qt::AlignVCenter);
}

void SettingsSwitchRow::setValue(bool value)
{
    // Without the blocker, setChecked would emit toggled and onChanged would run as if the user
    // had moved the switch.
    const QSignalBlocker blocker(_switch);
    _switch->setChecked(value);
}

// The slider works in positions from 0 to _steps, and valueAt and setValue convert between these
// and the real values. A maximum below the minimum is raised to it, and at least one step is kept
// because valueAt divides by _steps. From 10 to 60 in 10 steps, each position is worth 5.
SettingsSliderRow::SettingsSliderRow(const QString& icon, const QString& title, int value, int minimum, int maximum, int steps,
                                     QString unit, bool enabled, std::function<void(int)> onChanged,
                                     std::function<void(int)> onChangeEnd, QWidget* parent)
    : QWidget(parent),
      _minimum(minimum),
      _maximum(std::max(maximum, minimum)),
      _steps(std::max(1, steps)),
      _unit(std::move(unit)),
      _onChanged(std::move(onChanged)),
      _onChangeEnd(std::move(onChangeEnd))
{
    setObjectName(QStringLiteral("settings-slider-row"));
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setObjectName(QStringLiteral("settings-slider"));
    _slider->setRange(0, _steps);
    _slider->setPageStep(1);
    _slider->setEnabled(enabled);
    QHBoxLayout* line = settingsRowLayout(this, settingsRowIcon(icon, this), title, _slider, 4);
    _value = settingsRowText(QString(), FocusPalette::standard().ink, 600, TiskrelTextStyle::bodyLarge, this,
                             "settings-slider-value");
    _value->setWordWrap(false);
    line->addWidget(_value, 0, Qt::AlignVCenter);
    // Needs both the slider and the label, and comes before the connections, so the first value is
    // not reported.
    setValue(value);
    // While the handle is held, each move is reported as not ended; sliderReleased then gives the
    // end once.
    connect(_slider, &QSlider::valueChanged, this, [this] { _report(!_slider->isSliderDown()); });
    connect(_slider, &QSlider::sliderReleased, this, [this] { _end(); });
}

int SettingsSliderRow::valueAt(int position) const
{
    // The product is taken as a double, so the division keeps its fraction until the rounding.
    // From 0 to 100 in 3 steps, position 1 gives 33.33 and so 33, position 2 gives 67. The minimum
    // stands in when the rounding gives no number.
    return static_cast<int>(checked::rounded(_minimum + double(position) * (_maximum - _minimum) / _steps).value_or(_minimum));
}

// Moves the handle to the nearest position but writes the value as it was given. From 10 to 60 in
// 10 steps, 27 is 3.4 steps, so the handle goes to position 3, worth 25, while the label reads 27.
// A value of 75 puts the handle at the end and still reads 75.
void SettingsSliderRow::setValue(int value)
{
    const int clamped = std::clamp(value, _minimum, _maximum);
    // Equal bounds would divide by zero, so they give position 0.
    const int position = _maximum == _minimum ? 0 : static_cast<int>(checked::rounded(double(clamped - _minimum) * _steps / (_maximum - _minimum)).value_or(0));
    {
        // Blocked so that an owner may call setValue from inside onChanged without setting off
        // another report.
        const QSignalBlocker blocker(_slider);
        _slider->setValue(position);
    }
    const QString text = settingsSliderUnit(QString::number(value), _unit);
    _value->setText(text);
    _slider->setAccessibleName(text);
    _slider->setToolTip(plain_text::toolTip(text));
}

QString SettingsSliderRow::valueText() const { return _value->text(); }

// A drag reports each position; a step from the keyboard or a click on the track ends at once.
void SettingsSliderRow::_report(bool ended)
{
    // Only the callback is told here: the label changes through setValue alone, so it follows a
    // drag when the owner passes the new value back.
    if (_onChanged)
        _onChanged(valueAt(_slider->value()));
    if (ended)
        _end();
}

// Reads the position at the moment of the end. Pressing and releasing the handle without moving it
// still calls onChangeEnd, with no onChanged before it.
void SettingsSliderRow::_end()
{
    if (_onChangeEnd)
        _onChangeEnd(valueAt(_slider->value()));
}

// The same scheme as SettingsSliderRow for fractional values: the slider itself holds whole
// positions, and the bounds and steps are corrected in the same way.
SettingsDoubleSliderRow::SettingsDoubleSliderRow(const QString& icon, const QString& title, double value, double minimum,
                                                 double maximum, int steps, QString unit, bool enabled,
                                                 std::function<void(double)> onChanged, std::function<void(double)> onChangeEnd,
                                                 QWidget* parent)
    : QWidget(parent),
      _minimum(minimum),
      _maximum(std::max(maximum, minimum)),
      _steps(std::max(1, steps)),
      _unit(std::move(unit)),
      _onChanged(std::move(onChanged)),
      _onChangeEnd(std::move(onChangeEnd))
{
    setObjectName(QStringLiteral("settings-double-slider-row"));
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setObjectName(QStringLiteral("settings-slider"));
    _slider->setRange(0, _steps);
    _slider->setPageStep(1);
    _slider->setEnabled(enabled);
    QHBoxLayout* line = settingsRowLayout(this, settingsRowIcon(icon, this), title, _slider, 4);
    _value = settingsRowText(QString(), FocusPalette::standard().ink, 600, TiskrelTextStyle::bodyLarge, this,
                             "settings-slider-value");
    _value->setWordWrap(false);
    line->addWidget(_value, 0, Qt::AlignVCenter);
    // Set before connecting, as in the whole-number row, so that the owner hears only of later
    // changes.
    setValue(value);
    connect(_slider, &QSlider::valueChanged, this, [this] { _report(!_slider->isSliderDown()); });
    connect(_slider, &QSlider::sliderReleased, this, [this] { _end(); });
}

QString SettingsDoubleSliderRow::_text(double value, const QString& unit)
{
    // Two decimals whatever the step, so a step finer than 0.01 can leave the text unchanged
    // between neighbouring positions.
    return settingsSliderUnit(figures::fixed(value, 2), unit);
}

// Not rounded, unlike the whole-number row: from 0.5 to 2 in 6 steps a position is worth 0.25, so
// position 3 gives 1.25.
double SettingsDoubleSliderRow::valueAt(int position) const { return _minimum + double(position) * (_maximum - _minimum) / _steps; }

void SettingsDoubleSliderRow::setValue(double value)
{
    const double clamped = std::clamp(value, _minimum, _maximum);
    // From 0.5 to 2 in 6 steps, 1.3 is 3.2 steps and goes to position 3. The label below still
    // shows 1.3, not the 1.25 of that position.
    const int position = _maximum == _minimum ? 0 : static_cast<int>(checked::rounded((clamped - _minimum) * _steps / (_maximum - _minimum)).value_or(0));
    {
        const QSignalBlocker blocker(_slider);
        _slider->setValue(position);
    }
    const QString text = _text(value, _unit);
    _value->setText(text);
    _slider->setAccessibleName(text);
    _slider->setToolTip(plain_text::toolTip(text));
}

QString SettingsDoubleSliderRow::valueText() const { return _value->text(); }

void SettingsDoubleSliderRow::_report(bool ended)
{
    if (_onChanged)
        _onChanged(valueAt(_slider->value()));
    // A keyboard step calls both callbacks with the same value, onChanged first; in a drag the end
    // is left to sliderReleased.
    if (ended)
        _end();
}

void SettingsDoubleSliderRow::_end()
{
    if (_onChangeEnd)
        _onChangeEnd(valueAt(_slider->value()));
}

SettingsTimeRow::SettingsTimeRow(const QString& icon, const QString& title, const QString& value, bool enabled,
                                 std::function<void(QString)> onChanged, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-time-row"));
    QHBoxLayout* line = settingsRowLayout(this, settingsRowIcon(icon, this), title, nullptr, 4);
    _field = new QLineEdit(value, this);
    _field->setObjectName(QStringLiteral("settings-time-field"));
    _field->setAccessibleName(title);
    _field->setFixedWidth(130);
    _field->setAlignment(Qt::AlignCenter);
    _field->setPlaceholderText(QStringLiteral("08:00"));
    _field->setInputMethodHints(Qt::ImhTime | Qt::ImhPreferNumbers);
    _field->setEnabled(enabled);
    // A time that reads is saved as it is typed: from then on it is what
    // was saved, and leaving the page asks nothing for it; one that does
    // not read yet is typed work still.
    connect(_field, &QLineEdit::textEdited, this, [this, onChanged](const QString& text) {
        // textEdited comes from typing and not from setText, so filling the field by code saves
        // nothing. The trimmed text is what is tested and passed on, so a stray space at either
        // end does no harm.
        const QString trimmed = text.trimmed();
        if (!onChanged || !_isTime(trimmed))
            return;
        onChanged(trimmed);
        // Comes after the handler, which has the new time by then; text that did not pass the test
        // above never gets here and keeps counting as unsaved.
        TiskrelLeaveGuard::markSaved(_field);
    });
    line->addWidget(_field, 0, Qt::AlignVCenter);
}

bool SettingsTimeRow::_isTime(const QString& trimmed)
{
    // The form alone is tested: "08:30" passes, "8:30" and "08:3" do not. Typing "08:30" is
    // therefore reported at its last character.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{2}:[0-9]{2}$"));
    return pattern.match(trimmed).hasMatch();
}

SettingsCrudRow::SettingsCrudRow(const QString& icon, const QColor& color, bool showColor, const QString& title,
                                 const QString& subtitle, SettingsAction onEdit, SettingsAction onDelete, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-crud-row"));
    // With showColor the mark is a full disc without an icon, and the icon argument is not used;
    // otherwise the colour is not used. The casts give both branches one type, which the
    // conditional operator needs.
    QWidget* leading = showColor ? static_cast<QWidget*>(new SettingsRowDot(color, 28, 1.0, QString(), this))
                                 : static_cast<QWidget*>(new FocusSymbol(icon, false, this));
    QHBoxLayout* line =
        settingsRowLayout(this, leading, title, subtitle.isEmpty() ? nullptr : settingsRowSubtitle(subtitle, this), 5, 600);
    line->addWidget(settingsRowIconButton("settings-row-edit", QStringLiteral("edit"), QStringLiteral("Modifier"), onEdit, this));
    line->addWidget(settingsRowIconButton("settings-row-delete", QStringLiteral("delete"), QStringLiteral("Supprimer"), onDelete, this));
}

// A head row with its controls over a body that opens and closes. The body holds the given
// children, or a line saying there are none, and then the add button, so a first child can be
// added from an empty row.
SettingsExpandableCrudRow::SettingsExpandableCrudRow(const QString& icon, const QColor& color, const QString& title,
                                                     const QString& subtitle, SettingsAction onEdit, SettingsAction onDelete,
                                                     const QList<QWidget*>& children, const QString& addLabel,
                                                     SettingsAction onAdd, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-expandable-row"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = new QWidget(this);
    QHBoxLayout* line = settingsRowLayout(head, new SettingsRowDot(color, 40, 0.14, icon, head), title,
                                          subtitle.isEmpty() ? nullptr : settingsRowSubtitle(subtitle, head), 5, 600);
    line->addWidget(settingsRowIconButton("settings-row-edit", QStringLiteral("edit"), QStringLiteral("Modifier"), onEdit, head));
    line->addWidget(settingsRowIconButton("settings-row-delete", QStringLiteral("delete"), QStringLiteral("Supprimer"), onDelete, head));
    _arrow = settingsRowArrow(head);
    line->addWidget(_arrow);
    column->addWidget(head);

    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("settings-row-children"));
    auto* inside = new QVBoxLayout(_body);
    // The left margin lines the children up with the title: 18 of row margin, 40 of round mark and
    // 16 of spacing make 74. A change to one of these in the head has to be made here too.
    inside->setContentsMargins(74, 0, 18, 14);
    inside->setSpacing(0);
    if (children.isEmpty())
        inside->addWidget(settingsRowText(QStringLiteral("Aucun élément lié."), FocusPalette::standard().muted, QFont::Normal,
                                          TiskrelTextStyle::bodyMedium, _body, "settings-row-none"));
    for (QWidget* child : children)
        inside->addWidget(child);
    inside->addWidget(settingsRowAddButton(addLabel, onAdd, _body), 0, Qt::AlignLeft);
    column->addWidget(_body);
    connect(_arrow, &QToolButton::clicked, this, [this] { setExpanded(!isExpanded()); });
    // Runs last, once the body and the arrow both exist. It hides the body and gives the arrow its
    // first icon.
    setExpanded(false);
}

// isHidden tells whether the body itself was hidden. isVisible would also be false while a parent
// is not on screen, and an open row would then count as closed.
bool SettingsExpandableCrudRow::isExpanded() const { return !_body->isHidden(); }

void SettingsExpandableCrudRow::setExpanded(bool expanded)
{
    _body->setVisible(expanded);
    settingsRowSetArrow(_arrow, expanded);
}

SettingsInlineCrudChild::SettingsInlineCrudChild(const QString& title, const QString& subtitle, SettingsAction onEdit,
                                                 SettingsAction onDelete, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("settings-inline-child"));
    auto* outer = new QVBoxLayout(this);
    // The 8 pixels at the bottom are the gap to the next child; paintEvent leaves the same 8
    // unpainted, so the two numbers change together.
    outer->setContentsMargins(0, 0, 0, 8);
    auto* box = new QWidget(this);
    QHBoxLayout* line = settingsRowLayout(box, nullptr, title, subtitle.isEmpty() ? nullptr : settingsRowSubtitle(subtitle, box), 0);
    // Replaces the margins of the common row, which are too wide for a box already indented in its
    // parent.
    line->setContentsMargins(14, 2, 8, 2);
    line->addWidget(settingsRowIconButton("settings-row-edit", QStringLiteral("edit"), QStringLiteral("Modifier"), onEdit, box));
    line->addWidget(settingsRowIconButton("settings-row-delete", QStringLiteral("delete"), QStringLiteral("Supprimer"), onDelete, box));
    outer->addWidget(box);
}

// The boxes lie on the light panels of the shell palette in both schemes:
// their fill is the light scheme's, under the palette's dark ink.
void SettingsInlineCrudChild::paintEvent(QPaintEvent*)
{
    const TiskrelColors c = TiskrelColors::light();
    // Falls back to the plain surface colour when the scheme has no valid container colour.
    QColor fill = c.surfaceContainerHigh.isValid() ? c.surfaceContainerHigh : c.surface;
    fill.setAlphaF(0.45);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -8), 16, 16);
    painter.fillPath(path, fill);
}

// An expandable sheet whose children are built from JSON questions, with the texts supplied by
// labelOf and subtitleOf. It opens and closes like SettingsExpandableCrudRow, but its children are
// made here and not handed in.
SettingsJobSheetCrudChild::SettingsJobSheetCrudChild(const QString& title, const QString& subtitle, const QList<Json>& questions,
                                                     QuestionText labelOf, QuestionText subtitleOf, SettingsAction onEdit,
                                                     SettingsAction onDelete, SettingsAction onAddQuestion,
                                                     QuestionAction onEditQuestion, QuestionAction onDeleteQuestion,
                                                     QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("settings-job-sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(0);
    auto* head = new QWidget(this);
    // Without a subtitle the second line counts the questions: three give "3 question(s)".
    const QString second = subtitle.isEmpty() ? QString::number(questions.size()) + QStringLiteral(" question(s)") : subtitle;
    QHBoxLayout* line = settingsRowLayout(head, settingsRowIcon(QStringLiteral("description"), head), title,
                                          settingsRowSubtitle(second, head), 5, 600);
    line->addWidget(
        settingsRowIconButton("settings-row-edit", QStringLiteral("edit"), QStringLiteral("Modifier la fiche"), onEdit, head));
    line->addWidget(settingsRowIconButton("settings-row-delete", QStringLiteral("delete"), QStringLiteral("Supprimer la fiche"),
                                          onDelete, head));
    _arrow = settingsRowArrow(head);
    line->addWidget(_arrow);
    column->addWidget(head);

    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("settings-row-children"));
    auto* inside = new QVBoxLayout(_body);
    inside->setContentsMargins(18, 0, 18, 14);
    inside->setSpacing(0);
    if (questions.isEmpty())
        inside->addWidget(settingsRowText(QStringLiteral("Aucune question dans cette fiche."), FocusPalette::standard().muted,
                                          QFont::Normal, TiskrelTextStyle::bodyMedium, _body, "settings-row-none"));
    for (const Json& question : questions) {
        SettingsAction edit;
        // The lambda copies the question, so the button keeps its own record after the list given
        // to the constructor is gone. With no handler the action stays empty and the child's
        // button is disabled.
        if (onEditQuestion)
            edit = [onEditQuestion, question] { onEditQuestion(question); };
        SettingsAction remove;
        if (onDeleteQuestion)
            remove = [onDeleteQuestion, question] { onDeleteQuestion(question); };
        // A missing text function gives an empty string: the title is then blank and the subtitle
        // line is left out.
        inside->addWidget(new SettingsInlineCrudChild(labelOf ? labelOf(question) : QString(),
                                                      subtitleOf ? subtitleOf(question) : QString(), edit, remove, _body));
    }
    inside->addWidget(settingsRowAddButton(QStringLiteral("+ question"), onAddQuestion, _body), 0, Qt::AlignLeft);
    column->addWidget(_body);
    connect(_arrow, &QToolButton::clicked, this, [this] { setExpanded(!isExpanded()); });
    setExpanded(false);
}

bool SettingsJobSheetCrudChild::isExpanded() const { return !_body->isHidden(); }

void SettingsJobSheetCrudChild::setExpanded(bool expanded)
{
    // The visibility set here is what isExpanded reads back, so the arrow is updated in the same
    // call to stay in step with it.
    _body->setVisible(expanded);
    settingsRowSetArrow(_arrow, expanded);
}

void SettingsJobSheetCrudChild::paintEvent(QPaintEvent*)
{
    const TiskrelColors c = TiskrelColors::light();
    const QColor fill = c.surfaceContainerHigh.isValid() ? c.surfaceContainerHigh : c.surface;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The 10 pixels left out at the bottom match the layout's bottom margin and separate this
    // sheet from what follows. The fill keeps its full opacity, and the question boxes inside
    // paint their own at 0.45 over it.
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -10), 18, 18);
    painter.fillPath(path, fill);
}
