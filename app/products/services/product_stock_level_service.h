#pragma once

#include "core/utils/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// The management backend's stock levels of one product (its reservations and
// the document each one belongs to). That client belongs to the documents
// area, which stands on this one and registers its reader here at start-up.
using ProductStockLevelReader = std::function<QCoro::Task<Json>(QString productId)>;

// Registers the reader (an empty one removes it).
void setProductStockLevelReader(ProductStockLevelReader reader);
// The answer for the product id as text; fails while no reader is registered.
QCoro::Task<Json> readProductStockLevel(QString productId);
