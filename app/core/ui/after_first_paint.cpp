#include "core/ui/after_first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

const QEvent::Type kPainted = QEvent::Type(QEvent::registerEventType());

class FirstPaintWait : public QObject {
public:
    FirstPaintWait(QWidget* widget, std::function<void()> then, std::chrono::milliseconds atTheLatest)
        : QObject(widget), _widget(widget), _then(std::move(then))
    {
        widget->installEventFilter(this);
        QTimer::singleShot(0, this, [this, atTheLatest] {
            const QWindow* shown = _widget->isVisible() ? _widget->window()->windowHandle() : nullptr;
            if (_painted || !shown || !shown->isExposed()) {
                _run();
                return;
            }
            QTimer::singleShot(atTheLatest, this, [this] { _run(); });
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _widget && event->type() == QEvent::Paint && !std::exchange(_painted, true))
            QCoreApplication::postEvent(this, new QEvent(kPainted), Qt::LowEventPriority);
        return false;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != kPainted)
            return QObject::event(event);
        _run();
        return true;
    }

private:
    void _run()
    {
        if (!_then)
            return;
        const std::function<void()> then = std::exchange(_then, {});
        _widget->removeEventFilter(this);
        deleteLater();
        then();
    }

    QWidget* _widget;
    std::function<void()> _then;
    bool _painted = false;
};

} // namespace

void afterFirstPaint(QWidget* widget, std::function<void()> then, std::chrono::milliseconds atTheLatest)
{
    if (widget && then)
        new FirstPaintWait(widget, std::move(then), atTheLatest);
}
