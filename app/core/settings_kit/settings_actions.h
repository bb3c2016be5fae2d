#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <type_traits>

// Awaits one settings write, then tells its success text (when given) in a
// snack bar while context still exists. A failure is not caught: it goes on
// to the press or dialog save step that runs the write, which tells it once
// and, when no answer came, runs what its unknown outcome does before the
// control is offered again.
QCoro::Task<void> settingsWritten(QWidget* context, QCoro::Task<void> write, QString success = {});

namespace settings_detail {
template <typename T>
QCoro::Task<void> settingsDiscardResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}
} // namespace settings_detail

// The same for a write with a result, which is dropped.
template <typename T>
    requires(!std::is_void_v<T>)
QCoro::Task<void> settingsWritten(QWidget* context, QCoro::Task<T> write, QString success = {})
{
    return settingsWritten(context, settings_detail::settingsDiscardResult(std::move(write)), std::move(success));
}
