#include "products/stock/stock_adjustment_sheet.h"

// Until the stock screens exist the sheet changes nothing.
QCoro::Task<bool> showStockAdjustment(QWidget*, qint64, QString, Json) { co_return false; }
