/*
 * Reads the values of a recurring invoice template and turns them into numbers, cents and French
 * display text. Stored values are read from their JSON text form and typed text through the kit's
 * reader, and both give none rather than a guess when they do not read. Money and editable
 * quantities pass through exact decimals, so that binary floating point does not shift a cent or
 * alter a quantity saved again. The functions keep no state beyond constant tables and patterns
 * built once.
 */
#include "gestion/services/recurring_invoice_record.h"

#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/utils/typed_number.h"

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
    // The pattern does not bound the size: "1e999" matches it but overflows a double, and is
    // refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> number(const Json& value)
{
    // Only strings and numbers go on to the text form, so true is never taken for a quantity or an
    // amount.
    if (value.is_null() || value.is_object() || value.is_array() || value.is_boolean())
        return std::nullopt;
    return recurringDecimal(json::textOf(value).trimmed());
}

std::optional<double> typedNumber(const QString& text)
{
    const std::optional<exact::Decimal> value = typed::number(text, {.negative = true, .decimals = 18});
    return value ? std::optional<double>(value->toDouble()) : std::nullopt;
}

std::optional<qint64> typedInteger(const QString& text)
{
    const std::optional<exact::Decimal> value = typed::number(text, {.negative = true, .decimals = 0});
    return value ? value->exactly(0) : std::nullopt;
}

qint64 cents(double amount) { return exact::units(amount, 2); }

qint64 lineCents(double quantity, double unitPrice)
{
    const std::optional<exact::Decimal> count = exact::Decimal::ofDouble(quantity);
    const std::optional<exact::Decimal> price = exact::Decimal::ofDouble(unitPrice);
    if (!count || !price)
        return 0;
    // Rounding comes once, after the product: 3 × 0.333 is 0.999 and gives 100 cents, where
    // rounding the price to 0.33 first would give 99. A result that cannot be given in cents
    // counts as 0, like an unreadable factor.
    return (*count * *price).rounded(2).value_or(0);
}

QString quantityText(double quantity)
{
    // Through the kit's formatter: halves away from zero on the decimal shown.
    return quantity == std::floor(quantity) ? figures::number(quantity, 0) : figures::fixed(quantity, 2);
}

QString quantityField(const Json& value)
{
    if (value.is_null() || value.is_object() || value.is_array() || value.is_boolean())
        return QStringLiteral("0");
    // Read as number() reads it: a JSON number, or its text trimmed.
    const std::optional<exact::Decimal> quantity = value.is_string() ? exact::Decimal::read(json::textOf(value).trimmed())
                                                                     : exact::Decimal::fromJson(value);
    // number() must accept the value too, so the field never starts with a quantity that the rest
    // of the page treats as unreadable.
    return quantity && quantity->isValid() && number(value) ? exact::frenchText(*quantity) : QStringLiteral("0");
}

// Only an absent or unreadable count becomes 1; a stored 0 or negative number is returned as it
// is.
double intervalCount(const Json& record) { return number(json::at(record, "interval_count")).value_or(1); }

} // namespace recurring_invoice
