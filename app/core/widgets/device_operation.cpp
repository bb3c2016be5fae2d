#include "core/widgets/device_operation.h"

#include "core/ui/focus_dialog.h"
#include "core/widgets/busy_action.h"

DeviceOperation::DeviceOperation(FocusRoute* route) : _route(route), _state(route ? route->state() : nullptr) {}

DeviceOperation::~DeviceOperation() = default;

void DeviceOperation::begin()
{
    if (_state && !_state->done)
        _state->dismissedValue.reset();
    if (_hold || !_state || _state->done)
        return;
    _hold = std::make_unique<FocusRouteHold>(_route.data());
    _counted = std::make_unique<RunningWrite>();
}

void DeviceOperation::_settle(std::any outcome)
{
    if (_state && !_state->done)
        _state->dismissedValue = std::move(outcome);
    _hold.reset();
    _counted.reset();
}
