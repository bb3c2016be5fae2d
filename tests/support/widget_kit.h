#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

// Helpers for widget tests on the offscreen platform.
namespace kit {

// Runs the event loop until condition holds or the deadline passes.
// How long a wait lasts before it fails: a bound for a loaded two-core
// machine running a sanitized build, never a delay (a wait ends as soon as
// its condition holds).
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(30);

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kPatience);
// Lets queued calls and timers due now run.
void settle(int rounds = 3);
// Runs the deletions already asked for (deleteLater) and nothing else, so that
// a look-up finds only the widgets that stay: a control drawn again is found
// as its new self, never as the old one on its way out.
void dropDeleted();
// Delivers the events already posted (the shows, layouts and deletions a redraw
// made in the same call queued) and nothing still to come: no timer, no
// network. What it leaves done does not depend on the machine's speed.
void deliverPosted();

// A widget by its key (objectName) below root, or null. Only visible ones when visibleOnly.
template <typename T = QWidget>
T* byKey(QWidget* root, const QString& key, bool visibleOnly = false)
{
    if (!root)
        return nullptr;
    if (root->objectName() == key && qobject_cast<T*>(root) && (!visibleOnly || root->isVisible()))
        return qobject_cast<T*>(root);
    for (T* child : root->findChildren<T*>(key))
        if (!visibleOnly || child->isVisible())
            return child;
    return nullptr;
}

// The widget with that key below root once it shows and is enabled (drawn
// again, as its new self); null when none does before the deadline.
QWidget* waitForControl(QWidget* root, const QString& key, std::chrono::milliseconds deadline = kPatience);

// The first label, button or line edit below root whose text (or
// placeholder) equals text; null when none.
QWidget* byText(QWidget* root, const QString& text, bool visibleOnly = true);
// Every text shown by labels and buttons below root, for failure messages.
QStringList visibleTexts(QWidget* root);

void click(QWidget* widget);
void typeText(QWidget* widget, const QString& text);

namespace detail {
template <typename T>
struct AwaitState {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value = true;
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}
} // namespace detail

// Waits for a coroutine's result with a deadline; rethrows its failure.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    auto state = std::make_shared<detail::AwaitState<T>>();
    auto running = detail::drive<T>(std::move(task), state);
    if (!waitUntil([state] { return state->done; }, deadline))
        throw std::runtime_error("task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

} // namespace kit
