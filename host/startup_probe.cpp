#include "host/startup_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMetaObject>

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace host {

void StartupProbe::install(QtPlatform& platform)
{
    auto* probe = new StartupProbe(&platform);
    QObject::connect(&platform, &QtPlatform::windowShown, probe, [probe](QWidget* window) {
        if (probe->_window)
            return;
        probe->_window = window;
        qApp->installEventFilter(probe);
    });
}

StartupProbe::StartupProbe(QObject* parent) : QObject(parent) {}

bool StartupProbe::eventFilter(QObject* watched, QEvent* event)
{
    // The first paint of the shown window, or of anything inside it.
    if (!_reported && event->type() == QEvent::Paint && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (_window && widget->window() == _window) {
            _reported = true;
            QMetaObject::invokeMethod(this, &StartupProbe::report, Qt::QueuedConnection);
        }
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

double millisecondsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // starttime is field 22 of the line, the 20th after the command name.
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields.at(19).toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

} // namespace host
