/*
 * Gives the fixed choices for template frequency and status, and turns received JSON values and
 * typed text into numbers, cents and quantity text. Received and typed decimals end in the same
 * strict reader, so both follow one rule for what counts as a number. Readers that can fail return
 * no value and leave the fallback to the caller.
 */
#include "gestion/recurring_invoice_record.h"

#include "core/utils/money.h"

#include <QRegularExpression>

#include <cmath>

namespace recurring_invoice {

const QList<QPair<QString, QString>>& frequencies()
{
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("weekly"), QStringLiteral("Chaque semaine")},   {QStringLiteral("monthly"), QStringLiteral("Chaque mois")},
        {QStringLiteral("quarterly"), QStringLiteral("Chaque trimestre")}, {QStringLiteral("semiannual"), QStringLiteral("Chaque semestre")},
        {QStringLiteral("yearly"), QStringLiteral("Chaque année")},
    };
    return table;
}

QList<QPair<QString, QString>> statusFilters()
{
    return {{QString(), QStringLiteral("Tous")},
            {QStringLiteral("active"), QStringLiteral("Actives")},
            {QStringLiteral("paused"), QStringLiteral("En pause")},
            {QStringLiteral("ended"), QStringLiteral("Terminées")}};
}

bool filled(const Json& record, const char* key)
{
    const std::optional<QString> text = json::optText(record, key);
    return text && !text->trimmed().isEmpty();
}

namespace {

std::optional<double> recurringDecimal(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> number(const Json& value)
{
    // A boolean is refused here too, so true never counts as 1.
    if (value.is_null() || value.is_object() || value.is_array() || value.is_boolean())
        return std::nullopt;
    return recurringDecimal(json::textOf(value).trimmed());
}

// "2,5" reads as 2.5, while "1,234.5" becomes "1.234.5" and is refused.
std::optional<double> typedNumber(const QString& text) { return recurringDecimal(QString(text).replace(QLatin1Char(','), QLatin1Char('.')).trimmed()); }

std::optional<qint64> typedInteger(const QString& text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    // Digits beyond the qint64 range, such as 9223372036854775808, pass the pattern but fail here
    // and give no value.
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

qint64 cents(double amount) { return exact::units(amount, 2); }

qint64 lineCents(double quantity, double unitPrice)
{
    const std::optional<exact::Decimal> count = exact::Decimal::ofDouble(quantity);
    const std::optional<exact::Decimal> price = exact::Decimal::ofDouble(unitPrice);
    if (!count || !price)
        return 0;
    // Rounding once, after the product, matters: 3 × 0.333 is 0.999 and gives 100 cents, where
    // rounding the price first would give 99.
    return (*count * *price).rounded(2).value_or(0);
}

QString quantityText(double quantity)
{
    // The bound keeps the cast within qint64. 2.0 shows as "2" and 1.5 as "1,50".
    if (quantity == std::floor(quantity) && std::fabs(quantity) < 1e15)
        return QString::number(qint64(quantity));
    return QString::number(quantity, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

// A missing or unreadable count becomes 1; a received 0 stays 0.
double intervalCount(const Json& record) { return number(json::at(record, "interval_count")).value_or(1); }

} // namespace recurring_invoice
