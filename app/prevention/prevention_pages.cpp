#include "prevention/prevention_pages.h"

#include "core/ui/page_registry.h"
#include "prevention/prevention_page.h"
#include "prevention/safety_flows.h"

void registerPreventionPages()
{
    // The module's entries open the same page on their tab.
    PageRegistry::registerPage(QStringLiteral("PreventionPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new PreventionPage(args.value(PageArg::tab, 0).toInt(), context.parent);
    });
    // The guided flows.
    registerSafetyFlowPages();
}
