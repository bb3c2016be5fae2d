#include "core/widgets/quantity_text.h"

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

std::optional<double> readStockQuantity(const QString& typed)
{
    QString text = typed.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
