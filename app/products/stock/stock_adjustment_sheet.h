#pragma once

#include "core/utils/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// The "Ajuster le stock" sheet for one product in one depot (a row of the
// stock levels answer); true when the stock was changed.
QCoro::Task<bool> showStockAdjustment(QWidget* context, qint64 productId, QString productName, Json depot);
