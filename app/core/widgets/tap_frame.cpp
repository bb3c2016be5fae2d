#include "core/widgets/tap_frame.h"

#include <QMouseEvent>

TapFrame::TapFrame(std::function<void()> onTap, QWidget* parent) : QFrame(parent), _onTap(std::move(onTap))
{
    if (_onTap)
        setCursor(Qt::PointingHandCursor);
}

void TapFrame::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
        // The action may replace this frame's owner: it runs on a copy.
        const std::function<void()> tap = _onTap;
        tap();
    }
}
