#pragma once

#include <QLayout>
#include <QList>
#include <QWidget>

// Two elements side by side from a width on (the first takes the free width,
// the second its own width at the end, 16 apart), else the second under the
// first at the start, 12 apart. Only moves them: a switch keeps both.
class GestionSplitLayout : public QLayout {
public:
    GestionSplitLayout(int breakpoint, QWidget* parent = nullptr);
    ~GestionSplitLayout() override;

    bool besideAt(int width) const { return width >= _breakpoint; }
    bool isBeside() const { return besideAt(contentsRect().width()); }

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

    static constexpr int kBesideGap = 16;
    static constexpr int kStackGap = 12;

private:
    int _arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    int _breakpoint;
};

// One of two forms of the same content by the width it is given: the wide
// one from the breakpoint on, else the narrow one; the other is hidden.
class GestionWidthSwitch : public QWidget {
    Q_OBJECT
public:
    GestionWidthSwitch(QWidget* wide, QWidget* narrow, int breakpoint, QWidget* parent = nullptr);

    bool isWide() const { return _wideShown; }
    QWidget* wideForm() const { return _wide; }
    QWidget* narrowForm() const { return _narrow; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _choose(int width);

    QWidget* _wide;
    QWidget* _narrow;
    int _breakpoint;
    bool _wideShown = false;
};
