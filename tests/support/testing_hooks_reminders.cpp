// The test hooks of the reminders (see testing_hooks_core.cpp).
#include "reminders/services/reminder_push_service.h"

void ReminderPushService::resetForTesting()
{
    _status.reset();
    _initializing = false;
    _firebaseReady = false;
    _registeredCompany.reset();
}
