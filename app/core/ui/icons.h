#pragma once

#include "core/ui/theme.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QPainter;

// Icons come from the Material Icons font, named as in its catalogue
// ("arrow_back", "chevron_right"...). An unknown name gives an empty icon.

// The icon font's family, loading the font on first use.
QString materialIconFamily();
// Reads the system's fonts and adds the icon font on a thread of their own
// (the font database may be used from any thread), for a start-up that has
// other work meanwhile; materialIconFamily() then waits for it if need be.
void loadMaterialIconFontAhead();
QFont materialIconFont(int pixelSize);
// The glyph's code point, 0 when the name is unknown.
char32_t materialCodepoint(const QString& name);

// The glyph at a pixel size, centred in rect as a text of the icon font
// would be.
void drawMaterialGlyph(QPainter& painter, const QRectF& rect, char32_t codepoint, int size, const QColor& color);
// The glyph drawn at size × size logical pixels (sharp on high-density screens).
QPixmap materialPixmap(char32_t codepoint, int size, const QColor& color, qreal devicePixelRatio = 0);
QPixmap materialPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 0);
QIcon materialIcon(char32_t codepoint, int size, const QColor& color);
QIcon materialIcon(const QString& name, int size, const QColor& color);

// Gives a button an icon in a scheme colour, redrawn after every theme switch.
void tiskrelSetButtonIcon(QAbstractButton* button, const QString& name, int size, TiskrelColorPick color);

// A glyph of the icon font as a small widget, in a scheme colour that follows
// the theme (or a fixed colour).
class TiskrelIconLabel : public QWidget {
    Q_OBJECT
public:
    explicit TiskrelIconLabel(const QString& name, int size, TiskrelColorPick color = {}, QWidget* parent = nullptr);

    QString iconName() const { return _name; }
    void setIconName(const QString& name);
    void setIconSize(int size);
    int iconSize() const { return _size; }
    void setColor(TiskrelColorPick color);
    void setFixedColor(const QColor& color);
    QColor currentColor() const;

    QSize sizeHint() const override { return {_size, _size}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _name;
    int _size;
    TiskrelColorPick _color;
};

namespace tiskrel_icons_detail {
struct IconCodepoint {
    const char* name;
    char32_t code;
};
extern const IconCodepoint kIconCodepoints[];
extern const int kIconCodepointCount;
} // namespace tiskrel_icons_detail
