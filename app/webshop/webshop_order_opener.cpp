#include "webshop/webshop_order_opener.h"

#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_route.h"
#include "core/ui/screen_scaffold.h"

QCoro::Task<void> openWebshopOrder(QWidget* context, std::shared_ptr<WebshopService> service, qint64 orderId)
{
    (void)service;
    (void)orderId;
    const QString title = QStringLiteral("Commande webshop");
    // A header of its own: its back button closes the route.
    QWidget* page = new TiskrelScreenScaffold(title, new ModulePlaceholderPage(title));
    page->setObjectName(QStringLiteral("webshop-order-placeholder"));
    co_await pushPageForResult(context, page);
}
