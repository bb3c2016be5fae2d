#include "gestion/payments_pages.h"

#include "core/ui/page_registry.h"
#include "gestion/payments_page.h"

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
}
