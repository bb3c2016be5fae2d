/*
 * Measures how long the program takes to paint its first awaited frame. The probe waits for the
 * platform to announce a shown window, then filters the application's events until a matching
 * widget paints, prints the elapsed time and closes that window. One probe reports once, however
 * many paints follow.
 */
#include "host/startup_probe.h"

#include "host/process_clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <cstdio>

namespace host {

void StartupProbe::install(QtPlatform& platform, const QString& key)
{
    // The platform is the parent, so it owns the probe and deletes it.
    auto* probe = new StartupProbe(&platform, key);
    QObject::connect(&platform, &QtPlatform::windowShown, probe, [probe](QWidget* window) {
        if (probe->_window)
            return;
        probe->_window = window;
        qApp->installEventFilter(probe);
    });
}

StartupProbe::StartupProbe(QObject* parent, const QString& key) : QObject(parent), _key(key) {}

bool StartupProbe::_isAwaited(QWidget* widget) const
{
    if (!_window || widget->window() != _window)
        return false;
    if (_key.isEmpty())
        return true;
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->objectName() == _key)
            return true;
    }
    return false;
}

bool StartupProbe::eventFilter(QObject* watched, QEvent* event)
{
    // The first paint of the shown window, or of anything inside it.
    if (!_reported && event->type() == QEvent::Paint && watched->isWidgetType() &&
        _isAwaited(static_cast<QWidget*>(watched))) {
        _reported = true;
        // Queued, so the time is read after this paint event has been handled, not before the
        // widget has drawn.
        QMetaObject::invokeMethod(this, &StartupProbe::report, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void StartupProbe::report()
{
    std::printf("first-frame-ms %.1f\n", millisecondsSinceProcessStart());
    std::fflush(stdout);
    qApp->removeEventFilter(this);
    if (_window)
        _window->close();
}

} // namespace host
