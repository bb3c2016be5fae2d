#include "gestion/payments_pages.h"

#include "core/ui/page_registry.h"
#include "gestion/payments_page.h"
#include "gestion/recurring_invoices_page.h"
#include "gestion/recurring_orders_page.h"

void registerPaymentsPages()
{
    // With "create" (the create entry), the new payment form opens at once.
    PageRegistry::registerPage(QStringLiteral("PaymentsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new PaymentsPage(args.value(PageArg::create).toBool(), GestionService(), context.parent);
    });
    // One payment by its id ("id": a number or its text), with a service of its own.
    PageRegistry::registerPage(QStringLiteral("PaymentDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new PaymentDetailPage(args.value(PageArg::id).toString(), std::nullopt, context.parent);
    });
    // The recurring invoice templates; with "create", the editor of a new one opens at once.
    PageRegistry::registerPage(QStringLiteral("RecurringInvoicesPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new RecurringInvoicesPage(args.value(PageArg::create).toBool(), GestionService(), context.parent);
    });
    // The standing orders; with "create", the editor of a new one opens at once.
    PageRegistry::registerPage(QStringLiteral("RecurringOrdersPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new RecurringOrdersPage(args.value(PageArg::create).toBool(), GestionService(), context.parent);
    });
}
