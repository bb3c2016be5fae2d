#pragma once

#include "core/ui/focus_dialog.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The card of a till dialog: its content on the shell's canvas, corners of 18.
class CaisseDialogSurface : public QWidget {
    Q_OBJECT
public:
    explicit CaisseDialogSurface(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

namespace caisse_dialog_detail {
// Opens the route; the content is built under the till's container found
// above context, when there is one, and in the till's look.
FocusRoute* open(QWidget* context, std::function<QWidget*(FocusRoute*)> builder, bool barrierDismissible);
} // namespace caisse_dialog_detail

// What a till dialog that may be left by a tap on the barrier passes, by
// name: one that only shows something (a report, a ticket, a list to pick
// from) or asks a question whose dismissal is its safe answer. Any other
// dialog, one with typed input or a write above all, stays under a tap.
inline constexpr bool kCaisseBarrierDismisses = true;

// A modal dialog of the till above the whole window; completes with the
// value it is closed with (FocusRoute::closeWith), none when dismissed. A tap
// outside it does nothing unless barrierDismissible is kCaisseBarrierDismisses.
// A dialog opened from a till screen reads the same container as the screen;
// opened elsewhere it works without one.
template <typename T>
QCoro::Task<std::optional<T>> showCaisseDialog(std::function<QWidget*(FocusRoute*)> builder, QWidget* context,
                                               bool barrierDismissible = false)
{
    FocusRoute* route = caisse_dialog_detail::open(context, std::move(builder), barrierDismissible);
    FocusRouteAwaiter waiter{route ? route->state() : nullptr};
    std::any value = co_await waiter;
    if (const T* found = std::any_cast<T>(&value))
        co_return *found;
    co_return std::nullopt;
}
