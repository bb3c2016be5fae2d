#include "banque/banque_pages.h"

#include "banque/banque_page.h"
#include "core/ui/page_registry.h"

void registerBanquePages()
{
    // One page for the three modules of the family, each on its tab ("tab").
    PageRegistry::registerPage(QStringLiteral("BanquePage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new BanquePage(args.value(PageArg::tab, 0).toInt(), BanqueService(), context.parent);
    });
}
