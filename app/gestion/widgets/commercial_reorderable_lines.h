#pragma once

#include "core/utils/clock.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

// Auto-scroll while a line is dragged near an edge of the page.
inline Tunable kReorderAutoScrollTick{std::chrono::milliseconds(16)};

// A vertical list of line widgets the user reorders by dragging a handle or
// through a small menu. It has no scrolling of its own and scrolls the
// enclosing QScrollArea while dragging near its edges. It reports moves
// only; the owner moves the line and calls setLines with the new order.
// The new index counts the moved line still in place: one up is i - 1, one
// down is i + 2.
class CommercialReorderableLines : public QWidget {
    Q_OBJECT
public:
    static constexpr int autoScrollEdge = 64;
    static constexpr int autoScrollStep = 10;

    explicit CommercialReorderableLines(QWidget* parent = nullptr);
    ~CommercialReorderableLines() override;

    std::function<void(int, int)> onReorder;

    // The line widgets in order; widgets already shown are kept as they are
    // (their focus and caret survive), the others are taken over.
    void setLines(const QList<QWidget*>& lines);
    int count() const { return int(_entries.size()); }

    // The menu's moves of the entry at index; false when not offered.
    bool moveUp(int index);
    bool moveDown(int index);

    // Drag steps, also reached from the handle's mouse events.
    void startDrag(int index, int globalY);
    void dragTo(int globalY);
    void endDrag();
    void cancelDrag();
    bool autoScrolling() const { return _autoScroll.isActive(); }
    // One tick of the auto-scroll, given the last pointer position.
    void autoScrollTick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QWidget* frame = nullptr;
        QWidget* line = nullptr;
        QWidget* handle = nullptr;
        QWidget* title = nullptr;
        QWidget* menu = nullptr;
    };
    Entry makeEntry(QWidget* line);
    void refreshHeaders();
    int targetIndex(int globalY) const;
    QScrollArea* scrollArea() const;

    QVBoxLayout* _column;
    QList<Entry> _entries;
    QTimer _autoScroll;
    int _pointerY = 0;
    int _dragIndex = -1;
};
