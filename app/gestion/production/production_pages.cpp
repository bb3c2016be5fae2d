#include "gestion/production/production_pages.h"

#include "core/ui/page_registry.h"
#include "gestion/production/production_plan_page.h"
#include "gestion/production/production_sheet_page.h"
#include "gestion/production/store_orders_page.h"

void registerProductionPages()
{
    // The standard week of production, opened without arguments.
    PageRegistry::registerPage(QStringLiteral("ProductionPlanPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new ProductionPlanPage(GestionService(), context.parent);
    });
    // The day's production sheet, opened on tomorrow.
    PageRegistry::registerPage(QStringLiteral("ProductionSheetPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new ProductionSheetPage(GestionService(), context.parent);
    });
    // The stores' orders for a day or a period, opened on tomorrow.
    PageRegistry::registerPage(QStringLiteral("StoreOrdersPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new StoreOrdersPage(GestionService(), context.parent);
    });
}
