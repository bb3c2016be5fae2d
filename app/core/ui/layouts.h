#pragma once

#include <QLayout>
#include <QList>

#include <functional>

// Layouts of the kit whose arrangement depends on the width they are given.
// They only move their items: a change across a breakpoint keeps every child
// (and so its focus, caret and scroll position).

// Items left to right, wrapped onto further lines; each line's items centred vertically.
class TiskrelFlowLayout : public QLayout {
public:
    explicit TiskrelFlowLayout(QWidget* parent = nullptr, int horizontalGap = 10, int verticalGap = 10);
    ~TiskrelFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // Number of lines at the given outer width (for tests and callers).
    int lineCount(int width) const;

private:
    int _arrange(const QRect& rect, bool apply, int* lines = nullptr) const;

    QList<QLayoutItem*> _items;
    int _hGap;
    int _vGap;
};

// Items in equal columns, as many as columnsFor(available width, visible item count) gives.
// Each item is (width − gap × (columns − 1)) ÷ columns wide; rows are as high as their highest item.
class TiskrelColumnsLayout : public QLayout {
public:
    using ColumnRule = std::function<int(int width, int itemCount)>;
    TiskrelColumnsLayout(ColumnRule columnsFor, int horizontalGap, int verticalGap, QWidget* parent = nullptr);
    ~TiskrelColumnsLayout() override;

    void setColumnRule(ColumnRule columnsFor);
    int columnsAt(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QLayoutItem*> _visible() const;
    int _arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    ColumnRule _columnsFor;
    int _hGap;
    int _vGap;
};

// One item at full width up to a maximum, centred beyond it, at the top.
class TiskrelMaxWidthLayout : public QLayout {
public:
    explicit TiskrelMaxWidthLayout(int maxWidth, QWidget* parent = nullptr);
    ~TiskrelMaxWidthLayout() override;

    void setMaxWidth(int maxWidth);
    int maxWidth() const { return _maxWidth; }
    // A child that scrolls inside itself gets the area's height exactly,
    // never its content's, so that what sits at its bottom stays in view.
    void setFillsHeight(bool fills);

    void addItem(QLayoutItem* item) override;
    int count() const override { return _item ? 1 : 0; }
    QLayoutItem* itemAt(int index) const override { return index == 0 ? _item : nullptr; }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QLayoutItem* _item = nullptr;
    int _maxWidth;
    bool _fillsHeight = false;
};

// Height of an item at a given width: its height for width when it has one.
int tiskrelItemHeight(QLayoutItem* item, int width);
