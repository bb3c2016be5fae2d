#include "reminders/reminders_pages.h"

#include "core/company/company_context_gate.h"
#include "core/ui/page_registry.h"
#include "reminders/reminder_push_service.h"

void registerRemindersPages()
{
    // No page of this area is built yet: its modules open the placeholder page.
    CompanyContextGate::setPushRegistration([] { return ReminderPushService::instance().syncForActiveContext(); });
}
