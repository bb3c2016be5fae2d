#include "caisse/caisse_pages.h"

#include "caisse/caisse_app.h"
#include "core/ui/page_registry.h"

void registerCaissePages()
{
    PageRegistry::registerPage(QStringLiteral("CaisseApp"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new CaisseApp(context.parent);
    });
}
