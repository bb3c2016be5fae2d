#include "products/products_pages.h"

#include "core/ui/page_registry.h"
#include "products/product_order_page.h"
#include "products/products_page.h"

void registerProductsPages()
{
    // The catalogue: the search text it starts with (the global search's
    // "Voir tous"), and the creation form opened at once (the create entry).
    PageRegistry::registerPage(QStringLiteral("ProductsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        const QString text = args.contains(PageArg::query) ? args.value(PageArg::query).toString() : args.value(PageArg::variant).toString();
        return new ProductsPage(text.trimmed(), args.value(PageArg::create).toBool(), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("ProductOrderPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new ProductOrderPage(context.parent);
    });
}
