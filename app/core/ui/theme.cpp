/*
 * Holds the light and dark colour schemes and turns a scheme into a palette, a style sheet and
 * fonts. apply switches the whole application and then emits changed; the hooks made by keepFresh
 * and keepLight listen to it through the event queue and bring single widgets up to date. A table
 * of scoped colours keyed by widget gives a subtree a scheme of its own: lookups climb from a
 * widget through its parents and fall back to the application's scheme. The state is static and
 * unguarded, so it belongs to the GUI thread, and apply needs a living QApplication.
 */
#include "core/ui/theme.h"

#include "core/ui/tiskrel_style.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHash>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace {

// The scheme in force. Before the first apply it is light, so isDark and colors() already have an
// answer.
bool gDark = false;
// False until the first apply, which has to do its full work even when asked for light, the value
// gDark starts with.
bool gApplied = false;

// Replaces the alpha, does not multiply it: a colour at 0.5 given 0.38 comes out at 0.38.
QColor withAlpha(QColor color, qreal opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// Writes the colour in a form style sheets read, with the alpha as a fraction to three decimals:
// 0x2D6AF3 gives rgba(45, 106, 243, 1.000).
QString css(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// Both schemes are built once and live until exit, so a reference from colors() stays valid across
// a switch. It then still shows the earlier scheme: a switch changes which one is picked, not what
// they contain.
const TiskrelColors& scheme(bool dark)
{
    static const TiskrelColors light = TiskrelColors::light();
    static const TiskrelColors darkOne = TiskrelColors::darkScheme();
    return dark ? darkOne : light;
}

// The font database is asked on the first call only, which must come after the application object
// is made; a family installed later is not noticed.
QString sansFamily()
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        return families.contains(QStringLiteral("DejaVu Sans")) ? QStringLiteral("DejaVu Sans")
                                                                : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}


} // namespace

namespace {

// Marks the surfaces that keepLight looks after.
const char* const kLightSurfaceProperty = "tkLightSurface";

// selectors (a comma-separated list) each prefixed by scope.
QString tiskrelScoped(const QString& selectors, const QString& scope)
{
    if (scope.isEmpty())
        return selectors;
    // A prefix on the whole list would scope its first selector only: with scope S, "A, B" has to
    // become "S A, S B", or B would match everywhere. The split is at every comma, so a selector
    // with a comma inside an attribute value cannot be passed here.
    QStringList parts = selectors.split(QLatin1Char(','));
    for (QString& part : parts)
        part = scope + QLatin1Char(' ') + part.trimmed();
    return parts.join(QStringLiteral(", "));
}

// The text colours chosen by role (tkText), for the labels below scope.
QString tiskrelTextRoleRules(const TiskrelColors& c, const QString& scope = {})
{
    const auto in = [&scope](const char* selector) { return tiskrelScoped(QLatin1String(selector), scope); };
    const QString primary = css(c.primary);
    const QString onPrimary = css(c.onPrimary);
    const QString variant = css(c.onSurfaceVariant);
    QString s;
    s += QStringLiteral("%1 { color: %2; }\n").arg(in("QLabel[tkText=\"primary\"]"), primary);
    s += QStringLiteral("%1 { color: %2; }\n").arg(in("QLabel[tkText=\"onPrimary\"]"), onPrimary);
    s += QStringLiteral("%1 { color: %2; }\n").arg(in("QLabel[tkText=\"secondary\"]"), variant);
    s += QStringLiteral("%1 { color: %2; }\n").arg(in("QLabel[tkText=\"error\"]"), css(c.error));
    s += QStringLiteral("%1 { color: %2; }\n").arg(in("QLabel[tkText=\"onErrorContainer\"]"), css(c.onErrorContainer));
    s += QStringLiteral("%1 { color: %2; }\n").arg(in("QLabel[tkText=\"hint\"]"), css(c.hint));
    // A role for the weight alone; the colour comes from whichever other rule or palette applies
    // to the label.
    s += QStringLiteral("%1 { font-weight: 600; }\n").arg(in("QLabel[tkText=\"label\"]"));
    // Fixed in both schemes, as the fill of the form card is.
    s += QStringLiteral("%1 { color: #69718B; }\n").arg(in("QLabel[tkText=\"formLabel\"]"));
    return s;
}

// Input fields: filled, 13-radius outline, brand-blue focus border; those below scope.
QString tiskrelFieldRules(const TiskrelColors& c, const QString& scope = {})
{
    const auto in = [&scope](const QString& selectors) { return tiskrelScoped(selectors, scope); };
    const QString primary = css(c.primary);
    const QString onPrimary = css(c.onPrimary);
    const QString surface = css(c.surface);
    const QString onSurface = css(c.onSurface);
    const QString disabledText = css(withAlpha(c.onSurface, 0.38));
    const QString hover = css(withAlpha(c.primary, 0.08));
    QString s;
    const QString inputs = in(QStringLiteral(
        "QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit, QDateTimeEdit"));
    const QString focused = in(QStringLiteral(
        "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus,"
        " QDateEdit:focus, QTimeEdit:focus, QDateTimeEdit:focus"));
    s += QStringLiteral("%1 { background-color: %2; border: 1px solid %3; border-radius: 13px; padding: 14px 13px; color: %4;"
                        " selection-background-color: %5; selection-color: %6; }\n")
             .arg(inputs, css(c.inputFill), css(c.inputBorder), onSurface, primary, onPrimary);
    // The border grows by one pixel and the padding gives it back (1 + 14 = 2 + 13 and 1 + 13 = 2
    // + 12), so the text does not jump when a field takes the focus. Change the two rules
    // together.
    s += QStringLiteral("%1 { border: 2px solid %2; padding: 13px 12px; }\n").arg(focused, primary);
    // The attribute makes this outrank the plain field rule, but the focus rule, with a type and a
    // state, outranks it in turn: a field in error shows the focus border while it has the focus
    // and the error border again afterwards.
    s += QStringLiteral("%1 { border: 1px solid %2; }\n").arg(in(QStringLiteral("*[tkError=\"true\"]")), css(c.error));
    s += QStringLiteral("%1 { color: %2; }\n")
             .arg(in(QStringLiteral("QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled")), disabledText);
    s += QStringLiteral("%1 { border: none; width: 30px; }\n").arg(in(QStringLiteral("QComboBox::drop-down")));
    // The selected row has only an 8% wash of primary behind it, so it keeps the ordinary text
    // colour (%3 serves twice). onPrimary would be white on nearly white in the light scheme.
    s += QStringLiteral("%1 { background-color: %2; color: %3; border: 1px solid %4; selection-background-color: %5; selection-color: %3; }\n")
             .arg(in(QStringLiteral("QComboBox QAbstractItemView")), surface, onSurface, css(c.outlineVariant), hover);
    return s;
}

} // namespace

// Translucent, so the final shade of the line depends on the surface under it.
QColor TiskrelColors::cardOutline() const
{
    return withAlpha(outlineVariant, 0.55);
}

QColor TiskrelColors::tertiaryContainer() const
{
    // The share of tertiary mixed into the surface, channel by channel; the result is opaque. In
    // the light scheme 0x03DAC6 over white gives red 255 + (3 - 255) * 0.22, about 200, and in all
    // about (200, 247, 242).
    const qreal share = dark ? 0.32 : 0.22;
    // A colour set filled in by hand may have no surface; black or white then stands in, by its
    // dark flag.
    const QColor base = surface.isValid() ? surface : QColor(dark ? Qt::black : Qt::white);
    return QColor::fromRgbF(float(base.redF() + (tertiary.redF() - base.redF()) * share),
                            float(base.greenF() + (tertiary.greenF() - base.greenF()) * share),
                            float(base.blueF() + (tertiary.blueF() - base.blueF()) * share));
}

QColor TiskrelColors::onTertiaryContainer() const
{
    const QColor hsl = tertiary.toHsl();
    // Keeps the hue of tertiary and sets the lightness against the container: dark ink at 0.2 in
    // light, pale ink at 0.86 in dark. A grey has no hue and reports -1; 0 replaces it without
    // visible effect, as its saturation is 0.
    return QColor::fromHslF(hsl.hslHueF() < 0 ? 0 : hsl.hslHueF(), std::min(hsl.hslSaturationF(), 0.9f), dark ? 0.86f : 0.2f);
}

TiskrelColors TiskrelColors::light()
{
    TiskrelColors c;
    c.dark = false;
    c.primary = QColor(0x2D6AF3);
    c.onPrimary = Qt::white;
    c.primaryContainer = QColor(0xDCE6FE);
    c.onPrimaryContainer = QColor(0x0A2A6E);
    c.secondary = QColor(0x03DAC6);
    c.onSecondary = Qt::black;
    // There is no third accent: tertiary copies secondary, so these two lines must stay below the
    // secondary ones.
    c.tertiary = c.secondary;
    c.onTertiary = c.onSecondary;
    c.error = QColor(0xB00020);
    c.onError = Qt::white;
    c.errorContainer = QColor(0xFCE4E7);
    c.onErrorContainer = QColor(0x8C0019);
    c.surface = Qt::white;
    c.onSurface = Qt::black;
    c.onSurfaceVariant = QColor(0x5B5F6B);
    // From here to surfaceContainerHigh each step is darker than the one before; in the dark
    // scheme each is lighter. Either way a higher container stands out more from the page.
    c.surfaceContainerLowest = Qt::white;
    c.surfaceContainerLow = QColor(0xF5F6FA);
    c.surfaceContainer = QColor(0xEFF1F6);
    c.surfaceContainerHigh = QColor(0xE9EBF1);
    c.outline = QColor(0x767985);
    c.outlineVariant = QColor(0xC5C7D1);
    c.inputBorder = QColor(0xE2E2E6);
    // Translucent, so a field takes on some of the surface it lies on; the dark scheme's fill is
    // opaque.
    c.inputFill = withAlpha(Qt::white, 0.75);
    c.hint = QColor(0xBDBDBD); // grey 400
    c.shadow = withAlpha(Qt::black, 0.08);
    return c;
}

TiskrelColors TiskrelColors::darkScheme()
{
    TiskrelColors c;
    c.dark = true;
    // primary and secondary keep their light values; the containers, surfaces and outlines are
    // what changes around them.
    c.primary = QColor(0x2D6AF3);
    c.onPrimary = Qt::white;
    c.primaryContainer = QColor(0x1B3A80);
    c.onPrimaryContainer = QColor(0xDCE6FE);
    c.secondary = QColor(0x03DAC6);
    c.onSecondary = Qt::black;
    c.tertiary = c.secondary;
    c.onTertiary = c.onSecondary;
    // Lighter than the error colour of the light scheme, so the text on it is black here and not
    // white.
    c.error = QColor(0xCF6679);
    c.onError = Qt::black;
    c.errorContainer = QColor(0x5C1A26);
    c.onErrorContainer = QColor(0xFFD9DE);
    c.surface = QColor(0x121212);
    c.onSurface = Qt::white;
    c.onSurfaceVariant = QColor(0xC2C5CF);
    c.surfaceContainerLowest = QColor(0x0D0D0D);
    c.surfaceContainerLow = QColor(0x1B1B1D);
    c.surfaceContainer = QColor(0x202023);
    c.surfaceContainerHigh = QColor(0x2A2A2D);
    c.outline = QColor(0x8E909A);
    c.outlineVariant = QColor(0x45474F);
    c.inputBorder = QColor(0x616161); // grey 700
    c.inputFill = QColor(0x1E1E1E);
    c.hint = QColor(0xBDBDBD);
    c.shadow = withAlpha(Qt::black, 0.4);
    return c;
}

QColor tiskrelSoftBorder(const TiskrelColors& colors, qreal opacity)
{
    return withAlpha(colors.primary, opacity);
}

// Switches the application's scheme. Called again with the scheme already in force it returns
// early: no restyling of every widget, no signal.
void TiskrelTheme::apply(bool dark)
{
    // Worked out before the two flags are written; after that both tests would be false.
    const bool changed = !gApplied || gDark != dark;
    gDark = dark;
    if (!gApplied) {
        gApplied = true;
        // QApplication takes ownership of the style. Style and base font do not depend on the
        // scheme, so the first call alone sets them.
        QApplication::setStyle(new TiskrelStyle);
        QFont base(sansFamily());
        // In pixels, like the sizes in font() and in the style sheet, so that they keep their
        // proportions whatever the screen's DPI.
        base.setPixelSize(14);
        QApplication::setFont(base);
    }
    if (!changed)
        return;
    // Reads gDark, which therefore had to be set above.
    const TiskrelColors& c = colors();
    QApplication::setPalette(palette(c));
    qApp->setStyleSheet(styleSheet(c));
    // Last, so that a listener called directly finds the new palette and sheet in place. The hooks
    // below are connected through the queue and run after it.
    emit notifier()->changed();
}

namespace {

// The keys are bare pointers, good for comparing only; setScopedColors sees to it that an entry
// goes when its widget is destroyed, or a new widget at the same address would inherit its
// colours.
QHash<const QWidget*, TiskrelColors>& scopedColors()
{
    static QHash<const QWidget*, TiskrelColors> table;
    return table;
}

// Bumped whenever some subtree gets colours of its own.
int gScopesVersion = 0;

// The nearest widget with colours of its own, starting with widget itself; null when the
// application's scheme applies. The empty table is tested first in the loop, so without scopes
// nothing is climbed.
const QWidget* scopeRootOf(const QWidget* widget)
{
    const QHash<const QWidget*, TiskrelColors>& table = scopedColors();
    for (; widget && !table.isEmpty(); widget = widget->parentWidget())
        if (table.contains(widget))
            return widget;
    return nullptr;
}

// Calls refresh once when made, after each theme switch, and when the widget is shown under other
// colours than at the last call. Colours scoped over a widget that stays visible reach it at its
// next show or the next switch. As a child of the widget it goes with it.
class FreshHook : public QObject {
public:
    FreshHook(QWidget* widget, std::function<void()> refresh)
        : QObject(widget), _widget(widget), _refresh(std::move(refresh))
    {
        widget->installEventFilter(this);
        // After the switch's other handlers, which may give a subtree new colours first.
        connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, [this] { _run(); }, Qt::QueuedConnection);
        // Runs before keepFresh returns, so whatever refresh uses must be ready by then.
        _run();
    }

protected:
    // The root tells a widget moved into another scope, the version a scope recoloured in place.
    // The version is shared by all scopes, so a change in an unrelated subtree also costs one
    // refresh at the next show.
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Shown again under the same colours: nothing to redo.
        if (event->type() == QEvent::Show && (scopeRootOf(_widget) != _root || gScopesVersion != _version))
            _run();
        // The hook only watches; false lets the event go on to the widget.
        return false;
    }

private:
    void _run()
    {
        // Both are noted before refresh is called: if it sets scoped colours itself, the counter
        // moves past _version and the next show runs it again.
        _root = scopeRootOf(_widget);
        _version = gScopesVersion;
        _refresh();
    }

    QWidget* _widget;
    std::function<void()> _refresh;
    // Only compared, never dereferenced, as that widget may be gone by the next show.
    const QWidget* _root = nullptr;
    int _version = -1;
};

} // namespace

// The nearest entry wins, that of context itself included; a null context or no entry gives the
// application's scheme. The reference may point into the table, so copy it if it must outlast a
// later change of scopes.
const TiskrelColors& TiskrelTheme::colors(const QWidget* context)
{
    const QHash<const QWidget*, TiskrelColors>& table = scopedColors();
    if (!table.isEmpty()) {
        for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
            const auto found = table.constFind(widget);
            if (found != table.constEnd())
                return *found;
        }
    }
    return colors();
}

// The same climb as colors(context), but past the surfaces under keepLight: for a label on a lit
// card in a dark page, colors answers light and this answers dark. It suits what must match the
// page behind the card.
const TiskrelColors& TiskrelTheme::pageColors(const QWidget* context)
{
    const QHash<const QWidget*, TiskrelColors>& table = scopedColors();
    if (!table.isEmpty()) {
        for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
            if (widget->property(kLightSurfaceProperty).toBool())
                continue;
            const auto found = table.constFind(widget);
            if (found != table.constEnd())
                return *found;
        }
    }
    return colors();
}

void TiskrelTheme::setScopedColors(QWidget* root, const TiskrelColors& colors)
{
    if (!root)
        return;
    // Asked before the insert, after which it would be false every time. Recolouring a root
    // already in the table thus adds no second connection.
    const bool first = !scopedColors().contains(root);
    scopedColors().insert(root, colors);
    // Counts even when the colours are equal to the former ones, so the hooks may refresh once for
    // nothing but miss no change.
    ++gScopesVersion;
    if (first)
        QObject::connect(root, &QObject::destroyed, [root] { scopedColors().remove(root); });
}

void TiskrelTheme::clearScopedColors(QWidget* root)
{
    // The version moves only if there was an entry, so clearing a root without colours of its own
    // makes no hook refresh.
    if (root && scopedColors().remove(root))
        ++gScopesVersion;
}

// Gives a subtree a complete scheme: the table for code that asks colors, the palette and sheet
// for what Qt draws. The colours are fixed as passed; apply does not revisit them, so a subtree
// that should follow a switch has to be wrapped again.
void TiskrelTheme::wrapInScheme(QWidget* root, const TiskrelColors& colors, const QString& extraSheet)
{
    if (!root)
        return;
    // First, because setting a palette or a sheet sends events whose handlers may already look up
    // colours.
    setScopedColors(root, colors);
    root->setPalette(palette(colors));
    // extraSheet comes last, so it wins over rules of equal weight in the scheme's sheet.
    const QString sheet = styleSheet(colors) + extraSheet;
    // Setting a sheet restyles the whole subtree even when the text is the same, hence the
    // comparison.
    if (root->styleSheet() != sheet)
        root->setStyleSheet(sheet);
}

namespace {

// Keeps a surface light while its surroundings are dark. Lit, it gets a scoped entry and the light
// palette; in light surroundings both are taken back and it follows the application like other
// widgets. Its parent's colours decide, looked at again on each theme switch, change of parent and
// show.
class LightSurfaceHook : public QObject {
public:
    LightSurfaceHook(QWidget* surface, std::function<QString(bool)> sheet)
        : QObject(surface), _surface(surface), _sheet(std::move(sheet))
    {
        // The rules for light surfaces in the dark sheet select by this mark, and a widget takes
        // its rules when polished, so it is set before anything else. It stays while the surface
        // is not lit.
        surface->setProperty(kLightSurfaceProperty, true);
        surface->installEventFilter(this);
        connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, [this] { _run(); }, Qt::QueuedConnection);
        _run();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Moved under other colours: a new parent, or shown somewhere else.
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
            _run();
        return false;
    }

private:
    void _run()
    {
        // Asked of the parent, not the surface: once lit, the surface's own entry would answer
        // light and the next run would switch it off. Without a parent the application's scheme
        // decides.
        const bool lit = TiskrelTheme::colors(_surface->parentWidget()).dark;
        // _applied lets the first run through even in light surroundings, where lit equals the
        // starting value of _lit.
        if (lit != _lit || !_applied) {
            _applied = true;
            _lit = lit;
            if (lit) {
                TiskrelTheme::setScopedColors(_surface, TiskrelColors::light());
                _surface->setPalette(TiskrelTheme::palette(TiskrelColors::light()));
            } else {
                TiskrelTheme::clearScopedColors(_surface);
                // An empty palette sets no colour of its own, so the surface inherits from its
                // parent or the application again.
                _surface->setPalette(QPalette());
            }
        }
        // The texts by role and the fields take the light look from rules of
        // the dark style sheet for light surfaces (no style sheet of its own
        // on every card, which would be paid for on each one polished).
        const QString sheet = _sheet ? _sheet(lit) : QString();
        // Asked for on every run, since the text may depend on more than lit, and set only if it
        // differs. The hook owns this sheet: one set from elsewhere is replaced at the next run,
        // by an empty one when no function was given.
        if (_surface->styleSheet() != sheet)
            _surface->setStyleSheet(sheet);
    }

    QWidget* _surface;
    std::function<QString(bool)> _sheet;
    bool _applied = false;
    bool _lit = false;
};

} // namespace

// The hook belongs to the surface, and a null surface gives null. Deleting the hook ends the
// upkeep but leaves the mark and the last look in place.
QObject* TiskrelTheme::keepLight(QWidget* surface, std::function<QString(bool lit)> sheet)
{
    return surface ? new LightSurfaceHook(surface, std::move(sheet)) : nullptr;
}

// Null when widget or refresh is missing. Otherwise refresh has already run once on return, and
// the hook lives with the widget or until it is deleted to stop the updates.
QObject* TiskrelTheme::keepFresh(QWidget* widget, std::function<void()> refresh)
{
    return widget && refresh ? new FreshHook(widget, std::move(refresh)) : nullptr;
}

bool TiskrelTheme::isDark()
{
    return gDark;
}

const TiskrelColors& TiskrelTheme::colors()
{
    return scheme(gDark);
}

TiskrelThemeNotifier* TiskrelTheme::notifier()
{
    // Owned by the application object. Once that is gone the QPointer reads null, so an
    // application made later in the same process gets a new notifier and not a dangling pointer.
    static QPointer<TiskrelThemeNotifier> instance;
    if (!instance)
        instance = new TiskrelThemeNotifier(qApp);
    return instance;
}

// The colours for what Qt draws without a style rule and for widgets that paint from their
// palette; it has to agree with styleSheet, which is built from the same scheme.
QPalette TiskrelTheme::palette(const TiskrelColors& c)
{
    QPalette p;
    p.setColor(QPalette::Window, c.surfaceContainerLowest);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.surfaceContainerLow);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::Button, c.surface);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::BrightText, c.error);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::PlaceholderText, c.hint);
    p.setColor(QPalette::ToolTipBase, c.surfaceContainerHigh);
    p.setColor(QPalette::ToolTipText, c.onSurface);
    p.setColor(QPalette::Link, c.primary);
    p.setColor(QPalette::LinkVisited, c.primary);
    p.setColor(QPalette::Light, c.surfaceContainerLowest);
    p.setColor(QPalette::Midlight, c.surfaceContainerLow);
    p.setColor(QPalette::Mid, c.outlineVariant);
    p.setColor(QPalette::Dark, c.outline);
    p.setColor(QPalette::Shadow, c.shadow);
    const QColor disabledText = withAlpha(c.onSurface, 0.38);
    // After the general settings, because setColor without a group writes all groups, the disabled
    // one included, and would undo these.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// Builds one sheet that picks widgets by their tk properties more than by class. Order matters
// throughout: of two rules with equal weight the later wins, so moving a block can change the
// look. A property changed at run time takes effect through setProperty, which polishes the widget
// again.
QString TiskrelTheme::styleSheet(const TiskrelColors& c)
{
    const QString primary = css(c.primary);
    const QString onPrimary = css(c.onPrimary);
    const QString surface = css(c.surface);
    const QString onSurface = css(c.onSurface);
    const QString variant = css(c.onSurfaceVariant);
    const QString soft = css(tiskrelSoftBorder(c));
    const QString cardOutline = css(c.cardOutline());
    const QString disabledText = css(withAlpha(c.onSurface, 0.38));
    const QString disabledFill = css(withAlpha(c.onSurface, 0.12));
    // Hover at 8% and pressed at 16% are translucent, so a button without a fill shows a tint of
    // whatever lies behind it.
    const QString hover = css(withAlpha(c.primary, 0.08));
    const QString pressed = css(withAlpha(c.primary, 0.16));
    const QString neutralHover = css(withAlpha(c.onSurface, 0.08));
    // The snack bar is inverted, pale in the dark scheme and dark in the light one, to stand out
    // from the page.
    const QString snackFill = css(c.dark ? QColor(0xE6E6E9) : QColor(0x303136));
    const QString snackText = css(c.dark ? QColor(0x1C1C1E) : QColor(0xF4F4F6));

    QString s;
    // Surfaces selected by role.
    s += QStringLiteral("*[tkRole=\"card\"] { background-color: %1; border: 1px solid %2; border-radius: 18px; }\n").arg(surface, cardOutline);
    s += QStringLiteral("*[tkRole=\"softCard\"] { background-color: %1; border: 1px solid %2; border-radius: 18px; }\n").arg(surface, soft);
    s += QStringLiteral("*[tkRole=\"panel\"] { background-color: %1; border: 1px solid %2; border-radius: 16px; }\n").arg(surface, soft);
    s += QStringLiteral("*[tkRole=\"formCard\"] { background-color: #F8F9FD; border: 1px solid #DBE0EF; border-radius: 16px; }\n");
    s += QStringLiteral("*[tkRole=\"dialog\"] { background-color: %1; border-radius: 22px; }\n").arg(surface);
    // Equal minimum and maximum fix the height at 64.
    s += QStringLiteral("*[tkRole=\"appBar\"] { background-color: %1; border: none; min-height: 64px; max-height: 64px; }\n").arg(surface);
    s += QStringLiteral("*[tkRole=\"tabBar\"] { background-color: %1; border: 1px solid %2; border-radius: 16px; }\n").arg(surface, soft);
    s += QStringLiteral("*[tkRole=\"saveBar\"] { background-color: %1; border: none; border-top: 1px solid %2; }\n").arg(surface, css(c.outlineVariant));
    s += QStringLiteral("*[tkRole=\"snackBar\"] { background-color: %1; border-radius: 10px; }\n").arg(snackFill);
    s += QStringLiteral("QLabel[tkText=\"snackBar\"] { color: %1; }\n").arg(snackText);
    s += QStringLiteral("*[tkRole=\"noticeInfo\"] { background-color: %1; border-radius: 14px; }\n").arg(css(c.surfaceContainerLow));
    s += QStringLiteral("*[tkRole=\"noticeError\"] { background-color: %1; border-radius: 14px; }\n").arg(css(c.errorContainer));
    s += QStringLiteral("*[tkRole=\"iconTile\"] { background-color: %1; border-radius: 16px; }\n").arg(primary);
    s += QStringLiteral("*[tkRole=\"tintTile\"] { background-color: %1; border-radius: 12px; }\n").arg(css(withAlpha(c.primaryContainer, 0.6)));
    s += QStringLiteral("*[tkRole=\"statTile\"] { background-color: %1; border: 1px solid %2; border-radius: 16px; }\n").arg(surface, cardOutline);
    s += QStringLiteral("*[tkRole=\"metric\"] { background-color: %1; border: 1px solid %2; border-radius: 16px; }\n").arg(css(c.surfaceContainerLow), soft);
    s += QStringLiteral("*[tkRole=\"detailSection\"] { background-color: %1; border: 1px solid %2; border-radius: 18px; }\n").arg(surface, css(c.outlineVariant));
    s += QStringLiteral("*[tkRole=\"transparent\"] { background: transparent; border: none; }\n");
    // A count over a button, an initial in a disc, a one-pixel rule between rows.
    s += QStringLiteral("QLabel[tkRole=\"badge\"] { background-color: %1; color: %2; border-radius: 9px; min-width: 8px;"
                        " min-height: 18px; max-height: 18px; padding: 0px 5px; font-size: 11px; font-weight: 600; }\n")
             .arg(css(c.error), css(c.onError));
    // The radius makes a disc of a label 32 by 32; the size is not set here.
    s += QStringLiteral("QLabel[tkRole=\"avatar\"] { background-color: %1; color: %2; border-radius: 16px; font-weight: 600; }\n")
             .arg(css(c.primaryContainer), css(c.onPrimaryContainer));
    s += QStringLiteral("QFrame[tkRole=\"divider\"] { background-color: %1; border: none; min-height: 1px; max-height: 1px; }\n")
             .arg(css(c.outlineVariant));

    // Text colours selected by role.
    s += QStringLiteral("QLabel { background: transparent; border: none; }\n");
    // The form card keeps its light fill in the dark theme: plain texts on it keep a dark ink.
    s += QStringLiteral("*[tkRole=\"formCard\"] QLabel, *[tkRole=\"formCard\"] QCheckBox, *[tkRole=\"formCard\"] QRadioButton { color: #1B1C22; }\n");
    // Must follow the form card's rule above. "Card attribute, then QLabel" weighs as much as
    // "QLabel with tkText", one attribute and one type each, so being later is what lets a text
    // role keep its colour on a form card.
    s += tiskrelTextRoleRules(c);

    // Buttons: at least 44 high, 14-radius corners, weight-700 labels; outlined unless filled.
    s += QStringLiteral(
             "QPushButton { min-height: 42px; border-radius: 14px; padding: 0px 18px; font-weight: 700;"
             " border: 1px solid %1; background-color: transparent; color: %2; }\n")
             .arg(css(c.outlineVariant), primary);
    s += QStringLiteral("QPushButton:hover { background-color: %1; }\n").arg(hover);
    // Below hover, because a pressed button is usually hovered too and the later of two equal
    // rules wins.
    s += QStringLiteral("QPushButton:pressed { background-color: %1; }\n").arg(pressed);
    s += QStringLiteral("QPushButton:focus { border: 1px solid %1; }\n").arg(primary);
    s += QStringLiteral("QPushButton:disabled { color: %1; border-color: %2; }\n").arg(disabledText, disabledFill);
    // Weighs the same as QPushButton:hover and the like and comes later, so it hides the general
    // state rules. A variant therefore needs a rule of its own for each state in which it should
    // look different.
    s += QStringLiteral("QPushButton[tkVariant=\"filled\"] { background-color: %1; color: %2; border: 1px solid %1; }\n").arg(primary, onPrimary);
    // lighter(112) multiplies the brightness by 1.12. For primary, 243 becomes 272, over the limit
    // of 255, so Qt caps it and lowers the saturation by the excess. darker(112) below divides:
    // 243 becomes about 217.
    s += QStringLiteral("QPushButton[tkVariant=\"filled\"]:hover { background-color: %1; border-color: %1; }\n").arg(css(c.primary.lighter(112)));
    s += QStringLiteral("QPushButton[tkVariant=\"filled\"]:pressed { background-color: %1; border-color: %1; }\n").arg(css(c.primary.darker(112)));
    s += QStringLiteral("QPushButton[tkVariant=\"filled\"]:focus { border: 1px solid %1; }\n").arg(css(c.primary.darker(130)));
    // The border turns transparent and is not removed, so the button keeps its size when disabled.
    s += QStringLiteral("QPushButton[tkVariant=\"filled\"]:disabled { background-color: %1; border-color: transparent; color: %2; }\n").arg(disabledFill, disabledText);
    // Tonal: filled with the primary container, for the second action of a row.
    s += QStringLiteral("QPushButton[tkVariant=\"tonal\"] { background-color: %1; color: %2; border: 1px solid %1; }\n")
             .arg(css(c.primaryContainer), css(c.onPrimaryContainer));
    // The change goes away from the page in both schemes: lighter on dark, darker on light.
    s += QStringLiteral("QPushButton[tkVariant=\"tonal\"]:hover { background-color: %1; border-color: %1; }\n")
             .arg(css(c.dark ? c.primaryContainer.lighter(115) : c.primaryContainer.darker(106)));
    s += QStringLiteral("QPushButton[tkVariant=\"tonal\"]:focus { border: 1px solid %1; }\n").arg(primary);
    s += QStringLiteral("QPushButton[tkVariant=\"tonal\"]:disabled { background-color: %1; border-color: transparent; color: %2; }\n")
             .arg(disabledFill, disabledText);
    // Outlined is the buttons' own look; a frame takes it as a thin outline, in the primary colour when it stands out.
    s += QStringLiteral("QFrame[tkVariant=\"outlined\"] { border: 1px solid %1; border-radius: 12px; }\n").arg(css(c.outlineVariant));
    s += QStringLiteral("QFrame[tkVariant=\"outlinedPrimary\"] { border: 1px solid %1; border-radius: 12px; }\n").arg(primary);
    // Large buttons (save bars): at least 160 by 48.
    s += QStringLiteral("QPushButton[tkSize=\"large\"] { min-height: 46px; min-width: 124px; }\n");
    s += QStringLiteral("QPushButton[tkVariant=\"text\"] { border: none; background-color: transparent; }\n");
    s += QStringLiteral("QPushButton[tkVariant=\"text\"]:hover { background-color: %1; }\n").arg(hover);
    // Section tabs: unfilled in the secondary text colour, filled with primary when selected.
    s += QStringLiteral("QPushButton[tkVariant=\"tab\"] { min-height: 34px; border: none; border-radius: 12px; padding: 0px 14px; color: %1; background-color: transparent; }\n").arg(variant);
    s += QStringLiteral("QPushButton[tkVariant=\"tab\"]:hover { background-color: %1; }\n").arg(neutralHover);
    // After the hover rule of equal weight, so a selected tab keeps its fill under the mouse.
    s += QStringLiteral("QPushButton[tkVariant=\"tab\"]:checked { background-color: %1; color: %2; }\n").arg(primary, onPrimary);
    // Items of the kit's own pop-up menus.
    s += QStringLiteral("QPushButton[tkVariant=\"menuItem\"] { min-height: 36px; border: none; border-radius: 8px; padding: 0px 12px;"
                        " text-align: left; font-weight: 500; color: %1; background-color: transparent; }\n").arg(onSurface);
    // The second attribute makes it outrank the item's base rule; only the text colour changes,
    // and the hover wash still applies.
    s += QStringLiteral("QPushButton[tkVariant=\"menuItem\"][tkDanger=\"true\"] { color: %1; }\n").arg(css(c.error));
    s += QStringLiteral("QPushButton[tkVariant=\"menuItem\"]:hover { background-color: %1; }\n").arg(hover);
    s += QStringLiteral("*[tkRole=\"popup\"] { background-color: %1; border: 1px solid %2; border-radius: 12px; }\n").arg(surface, css(c.outlineVariant));
    // Round at 40 pixels, twice the radius: a 24-pixel icon with 8 of padding on each side, for
    // example. The icon's size is not set here.
    s += QStringLiteral("QToolButton[tkVariant=\"icon\"] { border: none; border-radius: 20px; padding: 8px; background-color: transparent; color: %1; }\n").arg(onSurface);
    s += QStringLiteral("QToolButton[tkVariant=\"icon\"]:hover { background-color: %1; }\n").arg(neutralHover);
    s += QStringLiteral("QToolButton[tkVariant=\"icon\"]:pressed { background-color: %1; }\n").arg(pressed);

    // Without a scope, so for the fields of every widget under this sheet.
    s += tiskrelFieldRules(c);

    // Menus and tooltips.
    s += QStringLiteral("QMenu { background-color: %1; border: 1px solid %2; border-radius: 12px; padding: 6px; color: %3; }\n")
             .arg(surface, css(c.outlineVariant), onSurface);
    s += QStringLiteral("QMenu::item { padding: 8px 16px; border-radius: 8px; }\n");
    s += QStringLiteral("QMenu::item:selected { background-color: %1; }\n").arg(hover);
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: 1px solid %3; padding: 4px 8px; }\n")
             .arg(css(c.surfaceContainerHigh), onSurface, css(c.outlineVariant));
    // Thin scroll bars with rounded handles.
    s += QStringLiteral("QScrollBar:horizontal { height: 8px; background: transparent; margin: 0px; }\n"
                        "QScrollBar:vertical { width: 8px; background: transparent; margin: 0px; }\n"
                        "QScrollBar::handle:horizontal { background-color: %1; border-radius: 4px; min-width: 28px; }\n"
                        "QScrollBar::handle:vertical { background-color: %1; border-radius: 4px; min-height: 28px; }\n"
                        "QScrollBar::handle:hover { background-color: %2; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
             .arg(css(c.outlineVariant), css(c.outline));
    // "page" clears that one scroll area, "seeThrough" also the scroll areas nested in it.
    s += QStringLiteral("QScrollArea[tkRole=\"page\"], QScrollArea[tkRole=\"seeThrough\"],"
                        " QScrollArea[tkRole=\"seeThrough\"] QScrollArea { background: transparent; border: none; }\n");
    // Goes by the scheme passed in, not by the application's, so a dark subtree made with
    // wrapInScheme carries these rules in a light application too. In a light sheet the general
    // rules already give the same colours.
    if (c.dark) {
        // Surfaces drawn light in both schemes (keepLight): their texts by
        // role and their fields in the light scheme's colours.
        const QString light = QStringLiteral("*[%1=\"true\"]").arg(QLatin1String(kLightSurfaceProperty));
        // The scope adds an attribute to each selector, so these outrank the dark rules above: two
        // attributes against one for a text role.
        s += tiskrelTextRoleRules(TiskrelColors::light(), light);
        s += tiskrelFieldRules(TiskrelColors::light(), light);
    }
    return s;
}

// Chooses the weight that goes with the style and leaves the rest to the overload below.
QFont TiskrelTheme::font(TiskrelTextStyle style)
{
    switch (style) {
    case TiskrelTextStyle::displaySmall:
    case TiskrelTextStyle::headlineLarge:
        return font(style, 800);
    case TiskrelTextStyle::headlineSmall:
        return font(style, 800);
    case TiskrelTextStyle::titleMedium:
    case TiskrelTextStyle::titleSmall:
    case TiskrelTextStyle::labelLarge:
    case TiskrelTextStyle::labelMedium:
    case TiskrelTextStyle::labelSmall:
        return font(style, 500);
    // Takes in titleLarge, which is lighter than the two smaller titles, and the body styles.
    default:
        return font(style, 400);
    }
}

// Gives the style's size and letter spacing, both in pixels, with a weight of the caller's choice.
// Large styles are drawn tighter and small labels looser.
QFont TiskrelTheme::font(TiskrelTextStyle style, int weight)
{
    QFont f(sansFamily());
    // Stands for a style that the switch does not list.
    int size = 14;
    qreal spacing = 0;
    switch (style) {
    case TiskrelTextStyle::displaySmall: size = 30; spacing = -0.35; break;
    case TiskrelTextStyle::headlineLarge: size = 30; spacing = -0.35; break;
    case TiskrelTextStyle::headlineSmall: size = 25; spacing = -0.25; break;
    case TiskrelTextStyle::titleLarge: size = 22; break;
    case TiskrelTextStyle::titleMedium: size = 16; spacing = 0.15; break;
    case TiskrelTextStyle::titleSmall: size = 14; spacing = 0.1; break;
    case TiskrelTextStyle::bodyLarge: size = 16; break;
    case TiskrelTextStyle::bodyMedium: size = 14; break;
    case TiskrelTextStyle::bodySmall: size = 12; break;
    case TiskrelTextStyle::labelLarge: size = 14; spacing = 0.1; break;
    case TiskrelTextStyle::labelMedium: size = 12; spacing = 0.4; break;
    case TiskrelTextStyle::labelSmall: size = 11; spacing = 0.4; break;
    }
    f.setPixelSize(size);
    // Held to 100 to 900: 0 becomes 100 and 1000 becomes 900.
    f.setWeight(QFont::Weight(qBound(100, weight, 900)));
    // A style without spacing leaves the font's own setting alone instead of forcing an absolute
    // zero.
    if (spacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// For the tk properties that the sheet selects by: Qt does not look at its rules again when a
// property changes. An equal value returns at once, which makes repeated calls cheap; values are
// compared as text.
void TiskrelTheme::setProperty(QWidget* widget, const char* name, const QString& value)
{
    if (!widget || widget->property(name).toString() == value)
        return;
    widget->setProperty(name, value);
    // A widget not yet polished is styled with the property's value when it
    // first is (shown or measured): styling it now would be done twice.
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    // unpolish drops what was worked out for the old value, and polish then matches the rules
    // against the new one; the order cannot be turned round.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}
