#pragma once

#include "core/utils/json.h"
#include "core/utils/money.h"

#include <QString>

#include <optional>

// A stock quantity as the stock screens write it: no decimals when whole,
// else two with a decimal comma, no grouping; what does not read is 0.
QString stockQuantityText(const Json& quantity);
QString stockQuantityText(double quantity);
// A typed quantity, read by the kit's reader of typed numbers: a decimal
// comma or point, never below zero; none for anything else ("-2", "1e2",
// "3 pièces").
std::optional<double> readStockQuantity(const QString& typed);
// The same reading kept exact, for a write.
std::optional<exact::Decimal> readStockQuantityExact(const QString& typed);
