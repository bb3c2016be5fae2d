/*
 * Gives list rows a left-click callback with a painted tint, and tells a page when its window is
 * resized. A tile repaints itself only when its selection really changes. The watcher reports
 * nothing until follow() has put its filter on the window, and follow() moves that filter when the
 * page changes windows.
 */
#include "communication/communication_list_elements.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

CommunicationTile::CommunicationTile(std::function<void()> onTap, bool selected, std::function<QColor()> tint, QMargins inset,
                                     QWidget* parent)
    : QFrame(parent), _onTap(std::move(onTap)), _selected(selected), _tint(std::move(tint)), _inset(inset)
{
    setCursor(Qt::PointingHandCursor);
}

void CommunicationTile::setSelected(bool selected)
{
    if (_selected == selected)
        return;
    _selected = selected;
    update();
}

void CommunicationTile::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // A press dragged off the tile and let go outside doesn't count as a tap. The callback comes
    // last: no member is touched after it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

void CommunicationTile::paintEvent(QPaintEvent* event)
{
    if (_selected) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_tint());
        painter.drawRoundedRect(QRectF(rect().marginsRemoved(_inset)), 12, 12);
    }
    QFrame::paintEvent(event);
}

CommunicationWindowWatch::CommunicationWindowWatch(QWidget* page, std::function<void()> onResize)
    : QObject(page), _page(page), _onResize(std::move(onResize))
{
}

void CommunicationWindowWatch::follow()
{
    QWidget* window = _page->window();
    if (window == _window)
        return;
    // The QPointer is null once the old window is destroyed, so only a living window has its
    // filter removed.
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    _window->installEventFilter(this);
}

bool CommunicationWindowWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Resize && _onResize)
        _onResize();
    return QObject::eventFilter(watched, event);
}
