#include "core/widgets/quantity_text.h"

#include "core/utils/typed_number.h"

#include <QLocale>

#include <cmath>

QString stockQuantityText(double quantity)
{
    if (!std::isfinite(quantity))
        return QStringLiteral("0");
    if (quantity == std::floor(quantity))
        return QString::number(quantity, 'f', 0);
    return QString::number(quantity, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString stockQuantityText(const Json& quantity) { return stockQuantityText(json::doubleOf(quantity).value_or(0)); }

typed::Rules stockQuantityRules()
{
    // Every caller counts, moves or debits: below zero means nothing.
    typed::Rules rules;
    rules.negative = false;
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
