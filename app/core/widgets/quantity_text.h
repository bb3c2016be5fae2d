#pragma once

#include "core/utils/json.h"

#include <QString>

#include <optional>

// A stock quantity as the stock screens write it: no decimals when whole,
// else two with a decimal comma, no grouping; what does not read is 0.
QString stockQuantityText(const Json& quantity);
QString stockQuantityText(double quantity);
// A typed quantity: trimmed, every "," read as the decimal point, a sign and
// an exponent allowed; none when it does not read as a finite number.
std::optional<double> readStockQuantity(const QString& typed);
