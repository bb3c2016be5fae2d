#include "prevention/prevention_pages.h"

#include "core/ui/page_registry.h"
#include "prevention/prevention_page.h"
#include "prevention/safety_resources.h"
#include "prevention/safety_settings_more.h"

void registerPreventionPages()
{
    // The module's entries open the same page on their tab.
    PageRegistry::registerPage(QStringLiteral("PreventionPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new PreventionPage(args.value(PageArg::tab, 0).toInt(), context.parent);
    });
    // The settings panel opens these two by name; each closes with true once something changed.
    PageRegistry::registerPage(QStringLiteral("SafetyRemindersPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new SafetyRemindersPage(safetyServiceOf(args), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("SafetyResourcesSettingsPage"),
                               [](const PageArgs& args, const PageContext& context) -> QWidget* {
                                   return new SafetyResourcesSettingsPage(safetyServiceOf(args), {}, context.parent);
                               });
}
