#include "products/products_pages.h"

#include "core/ui/page_registry.h"

void registerProductsPages()
{
    // No page of this area is built yet: its modules open the placeholder page.
}
