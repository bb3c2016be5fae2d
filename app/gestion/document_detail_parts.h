#pragma once

#include "core/ui/theme.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>

// The small pieces the document view and its cards are drawn with.
namespace docview {

// A plain-text label in a text style and weight; word-wrapped unless single.
QLabel* text(const QString& content, QWidget* parent, TiskrelTextStyle style = TiskrelTextStyle::bodyMedium, int weight = -1,
             bool wrap = true);
// Gives a label a colour of the scheme that follows theme switches.
void tint(QLabel* label, TiskrelColorPick color);
void tintFixed(QLabel* label, const QColor& color);
// A vertical layout on widget with no margins and the given spacing.
QVBoxLayout* column(QWidget* widget, int spacing = 0);
// Lets the text be selected and copied.
void selectable(QLabel* label);

// A white framed box of the given size showing the picture fitted inside
// the inner size, centred; an empty frame when the picture is null.
QLabel* pictureFrame(const QImage& picture, QSize frame, QSize inner, const QString& accessibleName, const char* key);

// A rounded pill with a label (12 px, weight 800), an optional small icon or
// coloured dot before it, drawn on its background.
class Pill : public QWidget {
    Q_OBJECT
public:
    Pill(const QString& label, TiskrelColorPick background, TiskrelColorPick foreground, QWidget* parent = nullptr);
    void setIcon(const QString& icon) { _icon = icon; updateGeometry(); }
    void setDot(const QColor& color) { _dot = color; updateGeometry(); }

    QString text() const { return _label; }
    std::optional<QColor> dot() const { return _dot; }
    QColor background() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont _font() const;

    QString _label;
    TiskrelColorPick _background;
    TiskrelColorPick _foreground;
    QString _icon;
    std::optional<QColor> _dot;
};

// A widget drawn as a band (a fill with soft corners) or with a thin line
// along its top, in a scheme colour.
class Band : public QWidget {
    Q_OBJECT
public:
    enum class Look { fill, topLine, framed };
    Band(Look look, TiskrelColorPick color, QWidget* parent = nullptr, TiskrelColorPick border = {});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look _look;
    TiskrelColorPick _color;
    TiskrelColorPick _border;
};

} // namespace docview
