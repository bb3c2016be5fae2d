/*
 * Delays a callback until a widget's first on-screen paint by means of a helper object owned by
 * that widget. An event filter notices the paint and posts an event back to the helper, a zero
 * timer handles widgets that will not be drawn, and a second timer sets the limit. All three end
 * in _run, which empties _then so the callback runs once.
 */
#include "core/ui/after_first_paint.h"

#include "engine/engine.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

const QEvent::Type kPainted = QEvent::Type(QEvent::registerEventType());

bool onScreen(const QWidget* widget)
{
    const QWindow* window = widget->window()->windowHandle();
    return window && window->isExposed();
}

// Whether widget is painted in the window's first frame, still to come: the
// window is shown, and exposed, only once that frame is drawn.
bool inComingFirstFrame(const QWidget* widget)
{
    const engine::Engine* engine = engine::Engine::current();
    const QWidget* view = engine ? engine->view() : nullptr;
    return view && view->isAncestorOf(widget) && widget->isVisibleTo(view) && engine->firstFrameToCome();
}

class FirstPaintWait : public QObject {
public:
    FirstPaintWait(QWidget* widget, std::function<void()> then, std::chrono::milliseconds atTheLatest)
        : QObject(widget), _widget(widget), _then(std::move(then))
    {
        widget->installEventFilter(this);
        // Waiting one turn lets the caller finish placing and showing the widget. The limit is
        // counted from that turn, not from the call.
        QTimer::singleShot(0, this, [this, atTheLatest] {
            const bool shown = _widget->isVisible() && onScreen(_widget);
            if (_painted || (!shown && !inComingFirstFrame(_widget))) {
                _run();
                return;
            }
            QTimer::singleShot(atTheLatest, this, [this] { _run(); });
        });
    }

protected:
    // The filter sees the paint before the widget draws, so the callback cannot run here. The
    // low-priority event is handled after the paint and the normal events already queued.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Painted on screen: a render off screen (a grab) is no frame.
        if (watched == _widget && event->type() == QEvent::Paint && onScreen(_widget) && !std::exchange(_painted, true))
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
        // Taken out first, so a second call finds nothing to run. The callback may delete the
        // widget and this object with it, so no member is touched after then().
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
