/*
 * Gives each publisher an owner id and reruns its build() at once through rebuild(), or from the
 * event loop after a show or parent change, merging requests made meanwhile.
 */
#include "core/ui/publisher.h"

#include "core/ui/host_slots.h"

#include <QEvent>

TiskrelPublisher::TiskrelPublisher(QWidget* parent) : QFrame(parent), _ownerId(tiskrel::nextOwnerId()) {}

void TiskrelPublisher::rebuild()
{
    build();
}

void TiskrelPublisher::requestRebuild()
{
    if (_rebuildQueued)
        return;
    _rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before build() so that a request made during the build queues another pass
            // instead of being lost.
            _rebuildQueued = false;
            build();
        },
        Qt::QueuedConnection);
}

void TiskrelPublisher::rebuildAllBelow(QWidget* root)
{
    if (!root)
        return;
    if (auto* self = qobject_cast<TiskrelPublisher*>(root))
        self->rebuild();
    for (TiskrelPublisher* publisher : root->findChildren<TiskrelPublisher*>())
        publisher->rebuild();
}

bool TiskrelPublisher::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        requestRebuild();
        break;
    default:
        break;
    }
    return QFrame::event(event);
}
