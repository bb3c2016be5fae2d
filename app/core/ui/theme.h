#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

#include <functional>

class QWidget;

// The colours of one scheme (light or dark). Widgets that paint themselves
// read them from TiskrelTheme::colors() and repaint on TiskrelThemeNotifier::changed.
struct TiskrelColors {
    bool dark = false;

    QColor primary, onPrimary;
    QColor primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary;
    // No tertiary colour of its own: the secondary one stands in.
    QColor tertiary, onTertiary;
    QColor error, onError;
    QColor errorContainer, onErrorContainer;
    QColor surface, onSurface;
    // Secondary text colour.
    QColor onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh;
    QColor outline, outlineVariant;
    QColor inputBorder, inputFill;
    QColor hint;
    QColor shadow;

    // Outline of flat cards: outline-variant at 55 %.
    QColor cardOutline() const;
    // The schemes have no tertiary container of their own: derived here from
    // the tertiary colour, a soft tint of it on the surface, and text of the
    // same hue dark enough (light enough in a dark scheme) to read on it.
    QColor tertiaryContainer() const;
    QColor onTertiaryContainer() const;

    static TiskrelColors light();
    static TiskrelColors darkScheme();
};

// A colour taken from the current scheme, so it follows a theme switch.
using TiskrelColorPick = std::function<QColor(const TiskrelColors&)>;

// The border colour of the kit's cards and bars: primary at the given opacity.
QColor tiskrelSoftBorder(const TiskrelColors& colors, qreal opacity = 0.14);

// Text styles of the theme (sizes in logical pixels).
enum class TiskrelTextStyle {
    displaySmall,  // 30, weight 800
    headlineLarge, // 30, weight 800
    headlineSmall, // 25, weight 800 (app bar titles)
    titleLarge,    // 22
    titleMedium,   // 16, medium
    titleSmall,    // 14, medium
    bodyLarge,     // 16
    bodyMedium,    // 14
    bodySmall,     // 12
    labelLarge,    // 14, medium
    labelMedium,   // 12, medium
    labelSmall,    // 11, medium
};

// Emits changed() after every switch of the theme.
class TiskrelThemeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// The application's one style: a palette and a style sheet generated from the
// colour table, applied to the whole application. Widgets choose their look
// through dynamic properties read by the style sheet:
//   tkRole    = card | softCard | panel | formCard | dialog | appBar | tabBar | snackBar
//               | noticeInfo | noticeError | iconTile | badge
//   tkText    = primary | onPrimary | secondary | error | hint | label | onErrorContainer
//   tkVariant = filled | outlined | text | icon | tab   (buttons)
// The switch itself is immediate; the application root fades the old look out.
class TiskrelTheme {
public:
    static void apply(bool dark);
    static bool isDark();
    static const TiskrelColors& colors();
    // The colours in force for a widget: those of the nearest ancestor with
    // colours of its own (the home shell is always light), else colors().
    static const TiskrelColors& colors(const QWidget* context);
    // The colours of the page that context stands on: those of colors(context)
    // but for the light surfaces of keepLight, which hold only their own area.
    static const TiskrelColors& pageColors(const QWidget* context);
    // Gives root's subtree colours of its own, until root goes.
    static void setScopedColors(QWidget* root, const TiskrelColors& colors);
    // root's subtree takes the colours around root again.
    static void clearScopedColors(QWidget* root);
    // Gives root's subtree the whole look of a scheme: its colours, its
    // palette and the kit's style sheet for it, extraSheet laid over that.
    static void wrapInScheme(QWidget* root, const TiskrelColors& colors, const QString& extraSheet = {});
    // For a surface drawn light in both schemes: while the colours around it
    // are dark, its subtree takes the light scheme's colours and palette, and
    // the dark style sheet's rules for such surfaces draw its texts by role
    // and its fields for a light ground. sheet gives the surface's own rules
    // (told whether the light scheme is laid on it); asked again when that
    // changes. The hook returned is surface's child.
    static QObject* keepLight(QWidget* surface, std::function<QString(bool lit)> sheet = {});
    // Runs refresh now, after every theme switch, and each time widget is
    // shown (it may have moved under other colours); for looks built ahead
    // of painting, like icons and palettes. The hook returned is widget's child.
    static QObject* keepFresh(QWidget* widget, std::function<void()> refresh);
    static TiskrelThemeNotifier* notifier();

    static QPalette palette(const TiskrelColors& colors);
    static QString styleSheet(const TiskrelColors& colors);

    // The theme's font for a text style, on the system sans family.
    static QFont font(TiskrelTextStyle style);
    static QFont font(TiskrelTextStyle style, int weight);

    // Sets a dynamic property and re-polishes the widget so the style sheet sees it.
    static void setProperty(QWidget* widget, const char* name, const QString& value);
    static void setRole(QWidget* widget, const QString& role) { setProperty(widget, "tkRole", role); }
    static void setTextRole(QWidget* widget, const QString& role) { setProperty(widget, "tkText", role); }
    static void setVariant(QWidget* widget, const QString& variant) { setProperty(widget, "tkVariant", variant); }

    static constexpr int kAppBarHeight = 64;
    static constexpr int kCardRadius = 18;
    static constexpr int kDialogRadius = 22;
    static constexpr int kButtonRadius = 14;
    static constexpr int kButtonMinHeight = 44;
    static constexpr int kInputRadius = 13;
};
