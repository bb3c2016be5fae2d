#include "factures/factures_pages.h"

#include "core/ui/page_registry.h"
#include "factures/facture_detail_page.h"
#include "factures/factures_page.h"

void registerFacturesPages()
{
    // With "create", the editor opens at once on a new invoice (the create entry).
    PageRegistry::registerPage(QStringLiteral("FacturesPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new FacturesPage(args.value(PageArg::create).toBool(), std::nullopt, context.parent);
    });
    // One invoice, by its id.
    PageRegistry::registerPage(QStringLiteral("FactureDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new FactureDetailPage(args.value(PageArg::id).toString(), std::nullopt, context.parent);
    });
}
