/*
 * Links the page's name to a factory that passes the query and the context's parent to the
 * constructor.
 */
#include "search/search_pages.h"

#include "core/ui/page_registry.h"
#include "search/global_search_page.h"

void registerSearchPages()
{
    PageRegistry::registerPage(QStringLiteral("GlobalSearchPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new GlobalSearchPage(args.value(PageArg::query).toString(), context.parent);
    });
}
