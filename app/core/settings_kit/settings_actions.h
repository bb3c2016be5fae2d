#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <type_traits>

// Runs one settings write and tells the user: the success text (when given)
// or the failure as tellFailure tells it, in a 4-second snack bar, while
// context still exists. Gives true on success, false on failure; the failure goes
// no further and is not logged.
QCoro::Task<bool> runSettingsAction(QWidget* context, QCoro::Task<void> action, QString success = {});

namespace settings_detail {
template <typename T>
QCoro::Task<void> settingsDiscardResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}
} // namespace settings_detail

// The same for an action with a result, which is dropped.
template <typename T>
    requires(!std::is_void_v<T>)
QCoro::Task<bool> runSettingsAction(QWidget* context, QCoro::Task<T> action, QString success = {})
{
    return runSettingsAction(context, settings_detail::settingsDiscardResult(std::move(action)), std::move(success));
}
