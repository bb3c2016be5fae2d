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
// The exact quantity a field starts from, which its reader takes back
// unchanged: 0.125 is "0,125", never the "0,13" shown in a list, so that
// a field left as it was never sends another quantity.
QString stockQuantityFieldText(double quantity);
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
