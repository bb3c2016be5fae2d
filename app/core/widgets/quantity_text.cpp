/*
 * Converts stock quantities between numbers and text in both directions. Display text is rounded
 * for reading, whereas field text keeps the exact decimal so that it can be read back. The typed
 * readers share stockQuantityRules, so the exact, double and refusal-giving forms accept the same
 * input.
 */
#include "core/widgets/quantity_text.h"

#include "core/utils/figures.h"
#include "core/utils/typed_number.h"

#include <QLocale>

#include <cmath>

QString stockQuantityText(double quantity)
{
    // NaN and infinities are caught first; past this point a whole 12 gets no decimals and 12.5
    // gets two.
    if (!std::isfinite(quantity))
        return QStringLiteral("0");
    // The kit's figures: grouped, halves away from zero on the decimal shown.
    return quantity == std::floor(quantity) ? figures::number(quantity, 0) : figures::fixed(quantity, 2);
}

QString stockQuantityFieldText(double quantity)
{
    const std::optional<exact::Decimal> exact = std::isfinite(quantity) ? exact::Decimal::ofDouble(quantity) : std::nullopt;
    return exact && exact->isValid() ? exact::frenchText(*exact) : QStringLiteral("0");
}

QString stockQuantityText(const Json& quantity) { return stockQuantityText(json::doubleOf(quantity).value_or(0)); }

typed::Rules stockQuantityRules()
{
    // Every caller counts, moves or debits: below zero means nothing.
    typed::Rules rules;
    rules.negative = false;
    // Three decimals let "0,125" through and refuse "1,2345" instead of rounding it.
    rules.decimals = 3;
    return rules;
}

std::optional<exact::Decimal> readStockQuantityExact(const QString& typed) { return typed::number(typed, stockQuantityRules()); }

typed::Reading readStockQuantityTyped(const QString& typed, const QString& label) { return typed::read(typed, label, stockQuantityRules()); }

std::optional<double> readStockQuantity(const QString& typed)
{
    const std::optional<exact::Decimal> value = readStockQuantityExact(typed);
    return value ? std::optional<double>(value->toDouble()) : std::nullopt;
}
