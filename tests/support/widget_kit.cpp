/*
 * Turns the event loop by hand on the test's own thread, and finds, reads and operates widgets
 * between the turns. Deferred deletions are sent explicitly throughout, because processEvents does
 * not run them when no event loop is active.
 */
#include "support/widget_kit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

namespace kit {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    QDeadlineTimer timer(deadline);
    while (!condition()) {
        // Checked after the condition, so a condition that already holds passes even with a zero
        // deadline, and the last round of events still gets its look.
        if (timer.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

void settle(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void dropDeleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void deliverPosted()
{
    // This call leaves deferred deletions queued, hence the separate step after it.
    QCoreApplication::sendPostedEvents();
    dropDeleted();
}

QWidget* waitForControl(QWidget* root, const QString& key, std::chrono::milliseconds deadline)
{
    QWidget* found = nullptr;
    waitUntil(
        [&] {
            dropDeleted();
            found = byKey<QWidget>(root, key, true);
            return found && found->isEnabled();
        },
        deadline);
    // On a timeout found may hold a control that shows but is disabled, so it is tested again. No
    // event runs after the last look-up, so the pointer is still good.
    return found && found->isEnabled() ? found : nullptr;
}

static QString textOf(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    // A field with content answers with that content alone, and can't be found by its placeholder.
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    return {};
}

QWidget* byText(QWidget* root, const QString& text, bool visibleOnly)
{
    if (!root)
        return nullptr;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    // findChildren leaves the root out; put first, it also wins over a child with the same text.
    all.prepend(root);
    for (QWidget* widget : all)
        if ((!visibleOnly || widget->isVisible()) && textOf(widget) == text)
            return widget;
    return nullptr;
}

QStringList visibleTexts(QWidget* root)
{
    QStringList out;
    if (!root)
        return out;
    for (QWidget* widget : root->findChildren<QWidget*>())
        if (widget->isVisible() && !textOf(widget).isEmpty())
            out << textOf(widget);
    return out;
}

void click(QWidget* widget)
{
    if (!widget)
        throw std::runtime_error("click: no widget");
    // A button is clicked through its own method, which does nothing when it is disabled; other
    // widgets get a mouse click at their centre.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->click();
        return;
    }
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void typeText(QWidget* widget, const QString& text)
{
    if (!widget)
        throw std::runtime_error("typeText: no widget");
    // Nothing is cleared first: the keys add to what the widget already holds.
    widget->setFocus();
    QTest::keyClicks(widget, text);
}

} // namespace kit
