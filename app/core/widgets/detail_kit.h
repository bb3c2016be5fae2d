#pragma once

#include "core/ui/theme.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QVariantAnimation;
class QVBoxLayout;
class TiskrelColumnsLayout;
class TiskrelElidedLabel;
class TiskrelIconLabel;

// The meanings the detail pages colour their elements with, in this order.
enum class DetailTone { primary, secondary, accent, success, warning, danger };

struct DetailToneColors {
    QColor background; // the foreground at 14 % (28 % in a dark theme)
    QColor foreground;
};

DetailToneColors detailToneColors(DetailTone tone, const TiskrelColors& colors = TiskrelTheme::colors());

// A circle in the tone's background with the icon at half the size in its foreground.
class DetailIconBadge : public QWidget {
    Q_OBJECT
public:
    DetailIconBadge(const QString& icon, DetailTone tone, int size, QWidget* parent = nullptr);

    void setTone(DetailTone tone);
    DetailTone tone() const { return _tone; }
    QString iconName() const { return _icon; }
    QSize sizeHint() const override { return {_size, _size}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    DetailTone _tone;
    int _size;
};

struct DetailSectionMargins {
    int left = 16;
    int top = 4;
    int right = 16;
    int bottom = 16;
};

// A titled card of a detail page. A collapsible one opens and closes on a tap
// of its header (faint fill while open); its child is left out while closed.
class DetailSection : public QWidget {
    Q_OBJECT
public:
    DetailSection(const QString& title, const QString& icon, QWidget* child, DetailTone tone = DetailTone::primary,
                  QWidget* trailing = nullptr, bool collapsible = false, bool initiallyOpen = true,
                  DetailSectionMargins contentMargin = {}, QWidget* parent = nullptr);

    bool isOpen() const { return _open; }
    bool isCollapsible() const { return _collapsible; }
    void toggle();
    QWidget* header() const { return _header; }
    QWidget* child() const { return _child; }
    QString expandIconName() const;

signals:
    void toggled(bool open);

private:
    friend class DetailSectionHeader;
    void _apply();

    bool _collapsible;
    bool _open;
    QFrame* _card;
    QWidget* _header;
    QWidget* _content;
    QPointer<QWidget> _child;
    TiskrelIconLabel* _expand = nullptr;
    QVariantAnimation* _fill = nullptr;
};

// A card with a badge, a small label and a heavy value, each on one line.
class DetailStatTile : public QFrame {
    Q_OBJECT
public:
    DetailStatTile(const QString& icon, const QString& label, const QString& value, DetailTone tone = DetailTone::primary,
                   bool emphasised = false, QWidget* parent = nullptr);

    TiskrelElidedLabel* valueLabel() const { return _value; }
    // As wide as its label and value need to show whole.
    QSize sizeHint() const override;

private:
    TiskrelElidedLabel* _label;
    TiskrelElidedLabel* _value;
};

// Tiles in equal columns, 10 pixels apart: as many as hold the minimum tile
// width with their gaps (at least 1, at most the number of tiles), fewer while
// a column would be too narrow for a tile's label and value to show whole.
class DetailStatRow : public QWidget {
    Q_OBJECT
public:
    explicit DetailStatRow(const QList<QWidget*>& tiles, int minTileWidth = 190, QWidget* parent = nullptr);

    int columnsAt(int width) const;
    static int columnsFor(int width, int tileCount, int minTileWidth);
    // columnsFor, then fewer while a column is narrower than the widest tile needs.
    static int columnsFitting(int width, int tileCount, int minTileWidth, int widestTile);

    static constexpr int kGap = 10;

private:
    int _widestTile() const;

    TiskrelColumnsLayout* _layout;
};

// Label and value pairs in a grid; entries whose value is blank are left out.
// Two columns from 520 pixels, else one, unless a column count is given.
class DetailInfoGrid : public QWidget {
    Q_OBJECT
public:
    explicit DetailInfoGrid(const QList<QPair<QString, QString>>& entries, std::optional<int> columns = std::nullopt,
                            QWidget* parent = nullptr);

    int columnsAt(int width) const;
    int entryCount() const { return _count; }
    static int columnsFor(int width, std::optional<int> columns);

    static constexpr int kTwoColumnsFrom = 520;

private:
    TiskrelColumnsLayout* _layout;
    int _count = 0;
};

// Main and side columns side by side from the breakpoint (main takes the rest,
// side its width, 16 apart, top-aligned); narrower, main then side in one column.
class DetailColumns : public QWidget {
    Q_OBJECT
public:
    DetailColumns(const QList<QWidget*>& mainChildren, const QList<QWidget*>& sideChildren, int breakpoint = 980, int sideWidth = 360,
                  QWidget* parent = nullptr);

    bool isSideBySide() const;
    QWidget* mainColumn() const { return _main; }
    QWidget* sideColumn() const { return _side; }

private:
    QWidget* _main;
    QWidget* _side;
    int _breakpoint;
};
