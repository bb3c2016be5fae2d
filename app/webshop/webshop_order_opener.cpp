/*
 * Pushes a new order page that takes over the service pointer, and finishes when that push
 * completes.
 */
#include "webshop/webshop_order_opener.h"

#include "core/ui/page_route.h"
#include "webshop/webshop_order_page.h"

QCoro::Task<void> openWebshopOrder(QWidget* context, std::shared_ptr<WebshopService> service, qint64 orderId)
{
    co_await pushPageForResult(context, new WebshopOrderPage(orderId, std::move(service)));
}
