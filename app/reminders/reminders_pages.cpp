#include "reminders/reminders_pages.h"

#include "core/company/company_context_gate.h"
#include "core/ui/page_registry.h"
#include "reminders/reminder_preferences_page.h"
#include "reminders/services/reminder_push_service.h"
#include "reminders/reminder_rules_page.h"
#include "reminders/reminder_templates_page.h"

void registerRemindersPages()
{
    // Its variant is the section shown: "notifications", else the dashboard.
    PageRegistry::registerPage(QStringLiteral("ReminderPreferencesPage"), [](const PageArgs& args, const PageContext& context) {
        return new ReminderPreferencesPage(args.value(PageArg::variant).toString(), context.parent);
    });
    // The module opens it on its recurring tab ("recurring"), the create entry also with its form open.
    PageRegistry::registerPage(QStringLiteral("ReminderRulesPage"), [](const PageArgs& args, const PageContext& context) {
        return new ReminderRulesPage(args.value(PageArg::create).toBool(), args.value(PageArg::variant).toString() == u"recurring",
                                     context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("ReminderTemplatesPage"), [](const PageArgs&, const PageContext& context) {
        return new ReminderTemplatesPage(context.parent);
    });
    registerReminderPushRegistration();
}

void registerReminderPushRegistration()
{
    CompanyContextGate::setPushRegistration([] { return ReminderPushService::instance().syncForActiveContext(); });
}
