#include "reminders/reminders_pages.h"

#include "core/company/company_context_gate.h"
#include "core/ui/page_registry.h"
#include "reminders/reminder_preferences_page.h"
#include "reminders/reminder_push_service.h"

void registerRemindersPages()
{
    // Its variant is the section shown: "notifications", else the dashboard.
    PageRegistry::registerPage(QStringLiteral("ReminderPreferencesPage"), [](const PageArgs& args, const PageContext& context) {
        return new ReminderPreferencesPage(args.value(PageArg::variant).toString(), context.parent);
    });
    CompanyContextGate::setPushRegistration([] { return ReminderPushService::instance().syncForActiveContext(); });
}
