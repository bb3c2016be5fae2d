#include "core/widgets/device_operation.h"

#include "core/ui/focus_dialog.h"
#include "core/widgets/busy_action.h"

DeviceOperation::DeviceOperation(FocusRoute* route) : _route(route), _state(route ? route->state() : nullptr) {}

DeviceOperation::~DeviceOperation() = default;

WriteHandle DeviceOperation::begin()
{
    if (_state && !_state->done)
        _state->dismissedValue.reset();
    if (!_hold && _state && !_state->done) {
        _hold = std::make_unique<FocusRouteHold>(_route.data());
        _counted = std::make_unique<RunningWrite>();
    }
    // With its dialog already gone, what it still sends is told as outside
    // the kit (no write runs).
    return RunningWrite().handle();
}

void DeviceOperation::_settle(std::any outcome)
{
    if (_state && !_state->done)
        _state->dismissedValue = std::move(outcome);
    _hold.reset();
    _counted.reset();
}
