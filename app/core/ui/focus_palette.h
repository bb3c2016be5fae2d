#pragma once

#include "core/ui/theme.h"

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

struct FocusShellTheme;
class QLabel;
class QScrollArea;

// The home shell's colours: one light palette, a constant.
struct FocusPalette {
    QColor ink;        // main text, titles and icons
    QColor muted;      // secondary text, hints, quiet icons, text buttons
    QColor tile;       // tiles, cards, filled fields, outcome boxes
    QColor canvas;     // page, dialog and side-panel background
    QColor line;       // dividers and borders
    QColor hover;      // hover highlight, secondary containers
    QColor accentSoft; // selected tiles, action tiles, filled buttons, snack bars
    QColor onAccent;   // text and icons on accentSoft
    QColor accent;     // badges, check marks, focused borders, progress
    QColor danger;     // urgent items and errors
    bool dark = false;

    static const FocusPalette& standard();

    // The palette of the nearest FocusPaletteTheme around widget, else the constant one.
    static const FocusPalette& of(const QWidget* widget);

    // The shell theme built over base (the application's current scheme).
    static FocusShellTheme theme(const TiskrelColors& base);
};

// The theme extension that carries the palette down a widget subtree.
class FocusPaletteTheme {
public:
    FocusPaletteTheme() = default;
    const FocusPalette& palette() const { return FocusPalette::standard(); }

    // The extension installed on widget itself, or null.
    static const FocusPaletteTheme* on(const QWidget* widget);
};

// The complete shell theme: the scheme with the palette in its colour roles,
// the widget palette and the style sheet, and the extension.
struct FocusShellTheme {
    TiskrelColors colors;
    QPalette palette;
    QString styleSheet;
    FocusPaletteTheme extension;

    // Wraps root's subtree in the theme (palette, style sheet, extension).
    void applyTo(QWidget* root) const;
};

// A 40 by 40 rounded tile with an icon: accentSoft behind onAccent when
// selected, tile behind ink otherwise.
// Lets what lies under a scroll area show through it (the area fills its
// viewport and content by default). Call after setWidget.
void focusSeeThroughScrollArea(QScrollArea* area);

// A plain-text label in the shell's sans font at a pixel size, weight and colour.
QLabel* focusPlainLabel(const QString& text, const QColor& color, int pixelSize, int weight = QFont::Normal,
                        QWidget* parent = nullptr);

class FocusSymbol : public QWidget {
    Q_OBJECT
public:
    explicit FocusSymbol(const QString& icon, bool selected = false, QWidget* parent = nullptr);

    QString icon() const { return _icon; }
    bool isSelected() const { return _selected; }
    void setIcon(const QString& icon);
    void setSelected(bool selected);

    QSize sizeHint() const override { return {kSize, kSize}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kSize = 40;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    bool _selected;
};
