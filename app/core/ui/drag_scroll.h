#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QScrollArea;
class QScrollBar;
class QWheelEvent;
class QWidget;

// A row inside a scroll area that moves sideways without a scroll bar over
// it: a wheel turn in either direction scrolls it (the larger component
// wins), and so does dragging it with the pointer. A drag that starts on a
// button of the row does not tap it. Owned by the area.
class TiskrelSidewaysScroll : public QObject {
    Q_OBJECT
public:
    explicit TiskrelSidewaysScroll(QScrollArea* area);

    // A widget of the row (a button...) on which a drag may start.
    void watch(QWidget* widget);
    bool isDragging() const { return _dragging; }

signals:
    // Just before the row moves by hand: a drag began on the widget pressed
    // (the row, the viewport or a watched widget), or the wheel turned. An
    // owner stops its own animation there, or a press of its own.
    void dragStarted(QWidget* pressed);
    void wheelTurned();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollBar* _bar() const;

    QScrollArea* _area;
    QPointer<QWidget> _pressTarget;
    QPoint _pressGlobal;
    int _pressValue = 0;
    bool _dragging = false;
};
