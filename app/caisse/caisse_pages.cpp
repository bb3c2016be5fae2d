/*
 * Registers the till and the quick order entry with the page registry, the latter opening blank or
 * on an order passed in the arguments.
 */
#include "caisse/caisse_pages.h"

#include "caisse/caisse_app.h"
#include "caisse/quick_order/quick_order_app.h"
#include "core/ui/page_registry.h"

void registerCaissePages()
{
    PageRegistry::registerPage(QStringLiteral("CaisseApp"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new CaisseApp(context.parent);
    });
    // The home module, and the documents' and store orders' "Modifier" and "Dupliquer" on an order.
    PageRegistry::registerPage(QStringLiteral("QuickOrderApp"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        const QVariant order = args.value(QStringLiteral("order"));
        std::optional<Json> initial;
        // An absent or unreadable order leaves initial unset, so the entry starts without one; an
        // absent "duplicate" reads as false.
        if (order.canConvert<Json>())
            initial = order.value<Json>();
        return new QuickOrderApp(initial, args.value(QStringLiteral("duplicate")).toBool(), context.parent);
    });
}
