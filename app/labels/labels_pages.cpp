/*
 * Registers by name a factory that builds the label page under the context's parent, ignoring page
 * arguments.
 */
#include "labels/labels_pages.h"

#include "core/ui/page_registry.h"
#include "labels/product_label_page.h"

void registerLabelsPages()
{
    PageRegistry::registerPage(QStringLiteral("ProductLabelPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new ProductLabelPage(context.parent);
    });
}
