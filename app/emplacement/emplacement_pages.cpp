#include "emplacement/emplacement_pages.h"

#include "core/ui/page_registry.h"
#include "emplacement/emplacement_page.h"

void registerEmplacementPages()
{
    // The module "Historique emplacements" of the agenda family.
    PageRegistry::registerPage(QStringLiteral("EmplacementPage"),
                               [](const PageArgs&, const PageContext& context) -> QWidget* { return new EmplacementPage(context.parent); });
}
