/*
 * Shows short messages at the bottom of a window, either at once in place of the bar showing, or
 * in turn through a queue object that belongs to the window. The queue moves on when a bar is
 * destroyed, so it depends on bars deleting themselves, which their timer does.
 */
#include "core/ui/snack_bar.h"
#include "core/ui/snack_queue.h"

#include "core/ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QTimer>

namespace {

// Later, once the bar that went is gone from the window.
constexpr auto kSnackQueueConnection = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);

// The messages waiting in one window, shown one by one as each bar goes.
class SnackBarQueue : public QObject {
public:
    explicit SnackBarQueue(QWidget* window) : QObject(window), _window(window) { setObjectName(QStringLiteral("tiskrel-snack-queue")); }

    static SnackBarQueue* of(QWidget* window)
    {
        // SnackBarQueue has no Q_OBJECT macro, so the type alone would match any QObject child;
        // the object name is what finds the queue.
        if (auto* queue = window->findChild<SnackBarQueue*>(QStringLiteral("tiskrel-snack-queue"), Qt::FindDirectChildrenOnly))
            return queue;
        return new SnackBarQueue(window);
    }

    void add(const QString& text)
    {
        _pending.append(text);
        next();
    }

    void next()
    {
        if (_pending.isEmpty())
            return;
        // Wait for the bar showing, whoever showed it.
        for (TiskrelSnackBar* bar : _window->findChildren<TiskrelSnackBar*>(QString(), Qt::FindDirectChildrenOnly))
            if (bar->isVisible()) {
                // The connection is unique: three messages added during one bar still cause a
                // single next() when it goes.
                QObject::connect(bar, &QObject::destroyed, this, &SnackBarQueue::next, kSnackQueueConnection);
                return;
            }
        TiskrelSnackBar* shown = showSnackBar(_window, _pending.takeFirst());
        // If showSnackBar() replaces this bar early, its destruction runs next(), which then waits
        // for the replacement.
        QObject::connect(shown, &QObject::destroyed, this, &SnackBarQueue::next, kSnackQueueConnection);
    }

private:
    QWidget* _window;
    QStringList _pending;
};

} // namespace

TiskrelSnackBar* showSnackBar(QWidget* anyWidgetInWindow, const QString& text)
{
    if (!anyWidgetInWindow)
        return nullptr;
    QWidget* window = anyWidgetInWindow->window();
    for (TiskrelSnackBar* old : window->findChildren<TiskrelSnackBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hiding takes effect at once, so next() no longer counts the old bar as showing while its
        // deletion is pending.
        old->hide();
        old->deleteLater();
    }
    return new TiskrelSnackBar(window, text);
}

void queueSnackBar(QWidget* anyWidgetInWindow, const QString& text)
{
    if (!anyWidgetInWindow)
        return;
    SnackBarQueue::of(anyWidgetInWindow->window())->add(text);
}

TiskrelSnackBar::TiskrelSnackBar(QWidget* window, const QString& text) : QFrame(window), _window(window)
{
    setObjectName(QStringLiteral("tiskrel-snack-bar"));
    TiskrelTheme::setRole(this, QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    _label = new QLabel(text, this);
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    TiskrelTheme::setTextRole(_label, QStringLiteral("snackBar"));
    layout->addWidget(_label);
    window->installEventFilter(this);
    _place();
    show();
    raise();
    // With this as context, the timer does nothing if the bar was replaced and deleted earlier.
    QTimer::singleShot(kSnackBarDuration.ms(), this, [this] {
        hide();
        deleteLater();
    });
}

QString TiskrelSnackBar::text() const
{
    return _label->text();
}

bool TiskrelSnackBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Resize)
        _place();
    return QFrame::eventFilter(watched, event);
}

void TiskrelSnackBar::_place()
{
    if (!_window)
        return;
    const int available = _window->width() - 32;
    // A window 1000 wide gives a bar of 560 at x 220; one 400 wide gives 368 at x 16. The floor of
    // 120 applies below 152.
    const int width = std::max(120, std::min(available, 560));
    // The label wraps, so the height must be asked for this width.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((_window->width() - width) / 2, _window->height() - height - 20, width, height);
}
