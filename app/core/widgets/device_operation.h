#pragma once

#include "core/utils/write_handle.h"

#include <QPointer>

#include <any>
#include <memory>

class FocusRoute;
class FocusRouteHold;
class RunningWrite;
struct FocusRouteState;

// A device operation run from a dialog: a card terminal's payment, a gift
// card's debit, a cash machine's movement. From begin() until its outcome is
// known, its unknown phase included (an answer lost, the device still
// working, a debit that may have gone through), the dialog's route is held:
// Escape, a tap on the barrier and the close tile do nothing, and the window
// is not closed (it counts as a running write). Once the outcome is known
// the hold ends. An outcome that took something (a payment made) is what
// the route then gives when it is dismissed, so that a dialog left by
// Escape, the barrier or its tile still hands the payment to its opener.
//
// Owned by the dialog's content for its whole length; it may go with the
// route as the route is torn down.
class DeviceOperation {
public:
    explicit DeviceOperation(FocusRoute* route);
    ~DeviceOperation();
    DeviceOperation(const DeviceOperation&) = delete;
    DeviceOperation& operator=(const DeviceOperation&) = delete;

    // The operation runs, or runs again under the same key: held. An
    // outcome kept from an earlier run is dropped. What the operation sends
    // goes with the handle given.
    WriteHandle begin();
    // Its outcome is known and nothing was taken: the dialog may be left.
    void settle() { _settle({}); }
    // Its outcome is known and took something: the dialog may be left, and
    // leaving it gives outcome.
    template <typename T>
    void settleWith(T outcome)
    {
        _settle(std::any(std::move(outcome)));
    }

    bool isRunning() const { return _hold != nullptr; }

private:
    void _settle(std::any outcome);

    QPointer<FocusRoute> _route;
    // Read instead of the route, which may be half torn down when its
    // content goes.
    std::shared_ptr<FocusRouteState> _state;
    std::unique_ptr<FocusRouteHold> _hold;
    std::unique_ptr<RunningWrite> _counted;
};
