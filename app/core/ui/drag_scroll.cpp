/*
 * Turns wheel turns and left-button drags over a scroll area into sideways scrolling. An event
 * filter on the viewport, the row and each widget given to watch() records the press, starts a
 * drag once the pointer has moved far enough, and swallows the moves and the release of that drag.
 * A shorter move stays an ordinary click, since the press itself is passed on.
 */
#include "core/ui/drag_scroll.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

// The row is watched only if the area already has its widget, so setWidget comes before this
// object is made.
TiskrelSidewaysScroll::TiskrelSidewaysScroll(QScrollArea* area) : QObject(area), _area(area)
{
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->installEventFilter(this);
    if (QWidget* row = area->widget())
        row->installEventFilter(this);
}

void TiskrelSidewaysScroll::watch(QWidget* widget)
{
    if (widget)
        widget->installEventFilter(this);
}

QScrollBar* TiskrelSidewaysScroll::_bar() const { return _area->horizontalScrollBar(); }

bool TiskrelSidewaysScroll::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        if (watched == _area->viewport()) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const QPoint delta = !wheel->pixelDelta().isNull() ? wheel->pixelDelta() : wheel->angleDelta();
            // The larger axis wins, so an upright wheel scrolls sideways too: with the bar at 100,
            // a y of -120 asks for 220, kept within the bar's range.
            const int amount = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
            emit wheelTurned();
            QScrollBar* bar = _bar();
            bar->setValue(std::clamp(bar->value() - amount, bar->minimum(), bar->maximum()));
            event->accept();
            return true;
        }
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            _pressTarget = qobject_cast<QWidget*>(watched);
            _pressGlobal = mouse->globalPosition().toPoint();
            _pressValue = _bar()->value();
            _dragging = false;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!(mouse->buttons() & Qt::LeftButton) || !_pressTarget)
            break;
        const int dx = mouse->globalPosition().toPoint().x() - _pressGlobal.x();
        if (!_dragging && std::abs(dx) >= QApplication::startDragDistance()) {
            _dragging = true;
            // The button under the pointer lets go: its release is no tap.
            if (auto* button = qobject_cast<QAbstractButton*>(_pressTarget.data()))
                button->setDown(false);
            emit dragStarted(_pressTarget.data());
        }
        if (_dragging) {
            QScrollBar* bar = _bar();
            // Counted from the bar's value at the press, not step by step: pressed at 80 and
            // dragged 30 to the left, it stands at 110.
            bar->setValue(std::clamp(_pressValue - dx, bar->minimum(), bar->maximum()));
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Kept before the state is reset for the next press. Swallowing the release after a
            // drag keeps the button from seeing it and emitting a click.
            const bool dragged = _dragging;
            _dragging = false;
            _pressTarget = nullptr;
            if (dragged) {
                if (auto* button = qobject_cast<QAbstractButton*>(watched))
                    button->setDown(false);
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
