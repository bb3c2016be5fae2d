#pragma once

#include "webshop/services/webshop_service.h"

#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

// Opens a web order as a full-screen page over context, with the screen's
// service; completes once that page is closed.
QCoro::Task<void> openWebshopOrder(QWidget* context, std::shared_ptr<WebshopService> service, qint64 orderId);
