/*
 * Both ways of opening meet in one push: a page asked for by class is made without a parent, given
 * a frame if it is only a placeholder, then awaited like a page the caller made.
 */
#include "products/products_route.h"

#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_route.h"
#include "core/ui/screen_scaffold.h"

QCoro::Task<void> productsPushRoute(QWidget* from, QWidget* page) { co_await pushPageForResult(from, page); }

QCoro::Task<void> productsOpenRoute(QWidget* from, QString pageClass, PageArgs args, QString title)
{
    QWidget* page = PageRegistry::pageOrPlaceholder(pageClass, args, PageContext{title, nullptr});
    // A bare placeholder gets a header, whose back button closes the route.
    if (qobject_cast<ModulePlaceholderPage*>(page))
        page = new TiskrelScreenScaffold(title, page);
    co_await productsPushRoute(from, page);
}
