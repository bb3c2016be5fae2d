#pragma once

#include "host/platform/platform_qt.h"

#include <QObject>
#include <QPointer>

namespace host {

// Prints the time from process start to the first frame painted on screen,
// then ends the program. Used by the start-up benchmark.
class StartupProbe : public QObject {
    Q_OBJECT
public:
    static void install(QtPlatform& platform);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit StartupProbe(QObject* parent);
    void report();

    QPointer<QWidget> _window;
    bool _reported = false;
};

// Milliseconds since the process was started, from the kernel's start time.
double millisecondsSinceProcessStart();

} // namespace host
