/*
 * Gives the shell one constant light palette and carries it to widgets by two routes.
 * FocusPalette::theme() turns the palette into a colour scheme, a QPalette and a style sheet,
 * which applyTo() puts on a root widget and records in a shared set. Painted widgets such as
 * FocusSymbol take the other route: at each paint FocusPalette::of() climbs their parents until it
 * meets a recorded root. The set holds bare pointers, so a root's destroyed signal takes it out
 * again.
 */
#include "core/ui/focus_palette.h"

#include "core/ui/icons.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSet>

namespace {

// The roots the shell theme is on. Every paint of the shell's widgets looks
// its palette up their parents: a set is asked, not a property by its name.
QSet<const QWidget*>& themedRoots()
{
    // Never destroyed: a widget may go after the statics do.
    static auto* roots = new QSet<const QWidget*>;
    return *roots;
}

// Writes a colour in the form style sheets read, with alpha as a fraction: 0xFF29375D becomes
// "rgba(41, 55, 93, 1.000)". QString::number ignores the locale, so the decimal mark stays a
// point.
QString focusPaletteCss(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

const FocusPaletteTheme& focusPaletteSharedExtension()
{
    // The extension has no state of its own, so one instance serves every root and on() can hand
    // out its address without ownership.
    static const FocusPaletteTheme extension;
    return extension;
}

// The shell's own component styles, laid over the kit's style sheet.
QString focusShellRules(const FocusPalette& p)
{
    const QString ink = focusPaletteCss(p.ink);
    const QString muted = focusPaletteCss(p.muted);
    const QString tile = focusPaletteCss(p.tile);
    const QString canvas = focusPaletteCss(p.canvas);
    const QString line = focusPaletteCss(p.line);
    const QString hover = focusPaletteCss(p.hover);
    const QString soft = focusPaletteCss(p.accentSoft);
    const QString onAccent = focusPaletteCss(p.onAccent);
    const QString accent = focusPaletteCss(p.accent);
    // darker(106) divides the HSV value by 1.06: accentSoft's 252 drops to about 238 on hover, and
    // to 225 with 112 when pressed.
    const QString softHover = focusPaletteCss(p.accentSoft.darker(106));
    const QString softPressed = focusPaletteCss(p.accentSoft.darker(112));

    // Order matters below: of rules with equal specificity the later wins, so pressed must follow
    // hover, as a pressed button is usually hovered too.
    QString s;
    // Buttons: outlined by default, filled on accentSoft, text buttons in muted.
    s += QStringLiteral("QPushButton { min-height: 46px; border-radius: 10px; padding: 0px 16px; font-size: 14px;"
                        " font-weight: 600; border: 1px solid %1; background-color: transparent; color: %2; }\n")
             .arg(line, ink);
    s += QStringLiteral("QPushButton:hover { background-color: %1; }\n").arg(hover);
    s += QStringLiteral("QPushButton:pressed { background-color: %1; }\n").arg(focusPaletteCss(p.line));
    s += QStringLiteral("QPushButton:focus { border: 1px solid %1; }\n").arg(accent);
    s += QStringLiteral("QPushButton[tkVariant=\"filled\"] { background-color: %1; color: %2; border: 1px solid %1; }\n")
             .arg(soft, onAccent);
    // The filled rule above ties with QPushButton:hover and comes later, so it would hide the
    // plain hover, pressed and focus looks. The variant therefore needs its own rule for each
    // state.
    s += QStringLiteral("QPushButton[tkVariant=\"filled\"]:hover { background-color: %1; border-color: %1; }\n").arg(softHover);
    s += QStringLiteral("QPushButton[tkVariant=\"filled\"]:pressed { background-color: %1; border-color: %1; }\n").arg(softPressed);
    s += QStringLiteral("QPushButton[tkVariant=\"filled\"]:focus { border: 1px solid %1; }\n").arg(accent);
    s += QStringLiteral("QPushButton[tkVariant=\"text\"] { min-height: 44px; border: none; background-color: transparent;"
                        " color: %1; font-weight: 500; padding: 0px 12px; }\n")
             .arg(muted);
    s += QStringLiteral("QPushButton[tkVariant=\"text\"]:hover { background-color: %1; }\n").arg(hover);
    s += QStringLiteral("QToolButton[tkVariant=\"icon\"] { border: none; border-radius: 9px; padding: 8px;"
                        " background-color: transparent; color: %1; }\n")
             .arg(ink);
    s += QStringLiteral("QToolButton[tkVariant=\"icon\"]:hover { background-color: %1; }\n").arg(hover);
    // Pop-up menus.
    s += QStringLiteral("QMenu { background-color: %1; border: 1px solid %2; border-radius: 12px; padding: 6px;"
                        " color: %3; font-size: 13px; }\n")
             .arg(canvas, line, ink);
    s += QStringLiteral("QMenu::item:selected { background-color: %1; }\n").arg(hover);
    // Snack bars, cards and dialogs.
    s += QStringLiteral("*[tkRole=\"snackBar\"] { background-color: %1; border-radius: 10px; }\n").arg(soft);
    s += QStringLiteral("QLabel[tkText=\"snackBar\"] { color: %1; }\n").arg(onAccent);
    s += QStringLiteral("QLabel[tkRole=\"cellBadge\"] { background-color: %1; color: white; border-radius: 8px; padding: 0px 4px; }\n")
             .arg(accent);
    s += QStringLiteral("*[tkRole=\"card\"] { background-color: %1; border: 1px solid %2; border-radius: 16px; }\n").arg(tile, line);
    s += QStringLiteral("*[tkRole=\"dialog\"] { background-color: %1; border-radius: 18px; }\n").arg(canvas);
    // Input fields: filled with tile, line outline, accent when focused.
    const QString inputs = QStringLiteral(
        "QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit, QDateTimeEdit");
    // A pseudo-state belongs to one selector of a comma list, so :focus is repeated for each type.
    // A type added to the inputs list needs adding here too.
    const QString focused = QStringLiteral(
        "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus,"
        " QDateEdit:focus, QTimeEdit:focus, QDateTimeEdit:focus");
    s += QStringLiteral("%1 { background-color: %2; border: 1px solid %3; border-radius: 10px; color: %4; }\n")
             .arg(inputs, tile, line, ink);
    s += QStringLiteral("%1 { border: 2px solid %2; }\n").arg(focused, accent);
    // Scroll areas show what lies under them (the page, dialog or panel on canvas).
    // Under a style sheet, palettes set on a parent no longer reach widgets
    // polished before: text and scroll backgrounds are set by rules instead.
    s += QStringLiteral("QAbstractScrollArea { background: transparent; }\n");
    // The child combinators limit this to the content widget directly under the viewport; deeper
    // widgets keep their own backgrounds.
    s += QStringLiteral("QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background-color: transparent; }\n");
    s += QStringLiteral("QProgressBar { background-color: %1; border: none; }\n").arg(tile);
    s += QStringLiteral("QProgressBar::chunk { background-color: %1; }\n").arg(accent);
    return s;
}

} // namespace

const FocusPalette& FocusPalette::standard()
{
    // Values are matched to the struct's fields by position, from ink to dark. Reordering the
    // fields without these lines still compiles but swaps colours.
    static const FocusPalette palette{
        QColor::fromRgba(0xFF29375D), QColor::fromRgba(0xFF69718B), QColor::fromRgba(0xFFEDF0FA),
        QColor::fromRgba(0xFFF8F9FD), QColor::fromRgba(0xFFDBE0EF), QColor::fromRgba(0xFFE3E8F8),
        QColor::fromRgba(0xFFCCD5FC), QColor::fromRgba(0xFF27355D), QColor::fromRgba(0xFF586ACA),
        QColor::fromRgba(0xFFA34A3C), false,
    };
    return palette;
}

// A null widget, or one under no recorded root, gets standard(). An extension's palette() returns
// the same constant, so the result does not yet depend on which root is found.
const FocusPalette& FocusPalette::of(const QWidget* widget)
{
    // Dialogs and panels are separate subtrees of the window: keep climbing
    // through parents, windows included.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (const FocusPaletteTheme* extension = FocusPaletteTheme::on(w))
            return extension->palette();
    return standard();
}

FocusShellTheme FocusPalette::theme(const TiskrelColors& base)
{
    const FocusPalette& p = standard();
    // Starts from a copy, so any role not assigned below keeps the application's value.
    TiskrelColors c = base;
    c.dark = false;
    c.primary = p.accent;
    c.onPrimary = Qt::white;
    c.secondary = p.accent;
    c.onSecondary = Qt::white;
    c.primaryContainer = p.accentSoft;
    c.onPrimaryContainer = p.onAccent;
    c.tertiary = QColor::fromRgba(0xFF7660C5);
    c.onTertiary = Qt::white;
    c.error = p.danger;
    c.onError = Qt::white;
    // This constructor ignores the alpha byte and gives an opaque colour; fromRgba would read the
    // missing byte as fully transparent.
    c.errorContainer = QColor(0xF6E4E1);
    c.onErrorContainer = p.danger.darker(130);
    c.surface = p.canvas;
    c.onSurface = p.ink;
    c.onSurfaceVariant = p.muted;
    c.surfaceContainerLowest = p.canvas;
    c.surfaceContainerLow = p.tile;
    c.surfaceContainer = p.tile;
    c.surfaceContainerHigh = p.hover;
    c.outline = p.muted;
    c.outlineVariant = p.line;
    c.inputBorder = p.line;
    c.inputFill = p.tile;
    c.hint = p.muted;
    c.shadow = QColor(0, 0, 0, 20);

    FocusShellTheme theme;
    theme.colors = c;
    // The derived palette comes first, since this assignment replaces the whole object; the three
    // roles set after it then hold for every colour group.
    theme.palette = TiskrelTheme::palette(c);
    theme.palette.setColor(QPalette::Window, p.canvas);
    theme.palette.setColor(QPalette::Base, p.canvas);
    theme.palette.setColor(QPalette::PlaceholderText, p.muted);
    // The general ink rule goes first and the shell's rules last, so the shell wins ties against
    // the kit's sheet. The arg call binds to the first literal alone, so the kit's sheet is not
    // searched for % markers.
    theme.styleSheet = QStringLiteral("QWidget { color: %1; }\n").arg(focusPaletteCss(p.ink)) + TiskrelTheme::styleSheet(c) + focusShellRules(p);
    return theme;
}

const FocusPaletteTheme* FocusPaletteTheme::on(const QWidget* widget)
{
    return widget && themedRoots().contains(widget) ? &focusPaletteSharedExtension() : nullptr;
}

// Can be called again on the same root to refresh it. The root is recorded before its colours
// change, so a repaint that follows already finds it.
void FocusShellTheme::applyTo(QWidget* root) const
{
    if (!root)
        return;
    if (!themedRoots().contains(root)) {
        themedRoots().insert(root);
        // Connected only on first registration, so repeated calls do not pile up handlers. The
        // pointer serves purely as a key here; left behind, it could match a new widget allocated
        // at the same address.
        QObject::connect(root, &QObject::destroyed, [root] { themedRoots().remove(root); });
    }
    TiskrelTheme::setScopedColors(root, colors);
    root->setPalette(palette);
    // Setting a style sheet restyles the whole subtree, even for identical text, hence the
    // comparison.
    if (root->styleSheet() != styleSheet)
        root->setStyleSheet(styleSheet);
}

FocusSymbol::FocusSymbol(const QString& icon, bool selected, QWidget* parent)
    : QWidget(parent), _icon(icon), _selected(selected)
{
    setFixedSize(kSize, kSize);
    // Clicks and hovers go to the widget underneath, so a symbol inside a button or row does not
    // swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FocusSymbol::setIcon(const QString& icon)
{
    if (icon == _icon)
        return;
    // Stored before update(), which only schedules a paint; paintEvent reads the fields when it
    // runs.
    _icon = icon;
    update();
}

void FocusSymbol::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    update();
}

void FocusSymbol::paintEvent(QPaintEvent*)
{
    // Looked up at every paint rather than cached, so a symbol moved to another parent follows its
    // new surroundings.
    const FocusPalette& p = FocusPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, _selected ? p.accentSoft : p.tile);
    const int size = 22;
    const QPixmap glyph = materialPixmap(_icon, size, _selected ? p.onAccent : p.ink, devicePixelRatioF());
    // Centres the glyph: (40 - 22) / 2 leaves 9 pixels on each side.
    painter.drawPixmap((width() - size) / 2, (height() - size) / 2, glyph);
}

void focusSeeThroughScrollArea(QScrollArea* area)
{
    area->setFrameShape(QFrame::NoFrame);
    // By the kit's rule for the role rather than a sheet of the area's own:
    // such a sheet is parsed, and styles the area's bars again, each time.
    TiskrelTheme::setRole(area, QStringLiteral("seeThrough"));
    area->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget switches the content's background fill on, so content set after this
    // call would be opaque again.
    if (QWidget* content = area->widget())
        content->setAutoFillBackground(false);
}

QLabel* focusPlainLabel(const QString& text, const QColor& color, int pixelSize, int weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Keeps Qt from detecting markup, so a text such as "<b>x</b>" is shown literally.
    label->setTextFormat(Qt::PlainText);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodyMedium, weight);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    // A sheet on the label itself outranks the ink colour inherited from the root's sheet. HexArgb
    // puts alpha first, as in "#ff29375d".
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return label;
}
