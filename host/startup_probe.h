#pragma once

#include "host/platform/platform_qt.h"

#include <QObject>
#include <QPointer>

namespace host {

// Prints the time from process start to the first frame painted on screen,
// then ends the program. Used by the start-up benchmark. With a key, the
// frame counted is the first one that paints the widget of that object name
// (or something inside it), e.g. the home shell's dock.
class StartupProbe : public QObject {
    Q_OBJECT
public:
    static void install(QtPlatform& platform, const QString& key = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StartupProbe(QObject* parent, const QString& key);
    bool _isAwaited(QWidget* widget) const;
    void report();

    QString _key;
    QPointer<QWidget> _window;
    bool _reported = false;
};

} // namespace host
