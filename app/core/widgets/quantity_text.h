#pragma once

#include "core/utils/json.h"
#include "core/utils/money.h"
#include "core/utils/typed_number.h"

#include <QString>

#include <optional>

// A stock quantity as the stock screens write it: no decimals when whole,
// else two with a decimal comma, no grouping; what does not read is 0.
QString stockQuantityText(const Json& quantity);
QString stockQuantityText(double quantity);
// What a typed stock quantity may be: never below zero, and no finer than
// the thousandths a stock movement keeps. A screen adds its own bound.
typed::Rules stockQuantityRules();
// A typed quantity, read by the kit's reader of typed numbers with those
// rules: a decimal comma or point; none for anything else ("-2", "1e2",
// "3 pièces", "1,2345").
std::optional<double> readStockQuantity(const QString& typed);
// The same reading kept exact, for a write.
std::optional<exact::Decimal> readStockQuantityExact(const QString& typed);
// The same reading with its refusal in the words of the field named label.
typed::Reading readStockQuantityTyped(const QString& typed, const QString& label);
