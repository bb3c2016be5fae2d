#include "webshop/webshop_pages.h"

#include "core/ui/page_registry.h"
#include "webshop/webshop_page.h"

void registerWebshopPages()
{
    // The four modules of the family open the same page on their tab.
    PageRegistry::registerPage(QStringLiteral("WebshopPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new WebshopPage(args.value(PageArg::tab, 0).toInt(), context.parent);
    });
}
