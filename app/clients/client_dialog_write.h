#pragma once

#include "core/widgets/dialog_save.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The write of a record dialog that saves itself, on the kit's save step:
// busy while it runs, then closed with what was saved, or kept open with the
// failure's text and everything typed; nothing else closes it meanwhile. The
// flags belong to the dialog; a dialog gone meanwhile ends the write without
// touching them.
template <typename T>
QCoro::Task<void> clientDialogWrite(QWidget* dialog, QCoro::Task<T> write, bool& saving, std::optional<QString>& error,
                                    std::function<void()> redraw, AfterUnknown unknown)
{
    auto pending = std::make_shared<QCoro::Task<T>>(std::move(write));
    std::function<QCoro::Task<T>()> step = [pending] { return std::move(*pending); };
    DialogSaveSteps steps = dialogSaveFlags(saving, error, std::move(redraw), std::move(unknown));
    co_await dialogWriteThenClose<T>(dialog, std::move(step), std::move(steps));
}
