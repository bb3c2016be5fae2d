// The test hooks of the field service (see testing_hooks_core.cpp).
#include "intervention/services/complement_follow_up_service.h"

void FollowUpInstant::setMicrosecondsForTesting(std::optional<int> micros) { _fixedMicroseconds() = micros; }
