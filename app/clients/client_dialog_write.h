#pragma once

#include "core/ui/focus_dialog.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The write of a record dialog that saves itself: busy while it runs, then
// closed with what was saved, or kept open with the failure's text and
// everything typed; nothing else closes it meanwhile. The flags belong to
// the dialog; a dialog gone meanwhile ends the write without touching them.
template <typename T>
QCoro::Task<void> clientDialogWrite(QWidget* dialog, FocusRoute* route, QCoro::Task<T> write, bool& saving,
                                    std::optional<QString>& error, std::function<void()> redraw)
{
    // Open until the write ends: its refusal shows here, its success closes.
    const FocusRouteHold hold(route);
    saving = true;
    error.reset();
    redraw();
    try {
        T saved = co_await guarded(dialog, std::move(write));
        if (route)
            route->closeWith(std::move(saved));
        co_return;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        error = stripExceptionPrefix(errorText(failure));
    }
    saving = false;
    redraw();
}
