/*
 * Turns loosely typed purchase order JSON into the texts, titles and amounts that screens show,
 * and turns typed field texts back into numbers. References, the mail and the PDF names read their
 * keys through filledText, so null and blank values count as missing in the same way. Editor
 * prices and the total are computed with exact::Decimal, and the total is rounded to cents once,
 * at its end. Nothing here keeps state beyond one constant list, so the functions can be called in
 * any order.
 */
#include "gestion/purchases/purchase_rules.h"

#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/utils/typed_number.h"
#include "core/utils/received_formats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace purchase {

const QList<QPair<QString, QString>>& statuses()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid
    // for callers that loop over it.
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("ordered"), QStringLiteral("Commandé")},
        {QStringLiteral("delivered"), QStringLiteral("Livré")},
        {QStringLiteral("invoiced"), QStringLiteral("Facturé")},
        {QStringLiteral("cancelled"), QStringLiteral("Annulée")},
    };
    return list;
}

QList<QPair<QString, QString>> statusChoices(const QString& current)
{
    // A current code that is not in the list removes nothing, so all four statuses are offered;
    // "ordered" leaves the other three in their usual order.
    QList<QPair<QString, QString>> choices;
    for (const auto& status : statuses())
        if (status.first != current)
            choices.append(status);
    return choices;
}

bool filled(const Json& object, const char* key) { return !filledText(object, key).isEmpty(); }

QString filledText(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    // Null is caught before textOf, and a text of spaces trims to empty, so filled() treats both
    // as missing.
    return value.is_null() ? QString() : json::textOf(value).trimmed();
}

QList<Json> maps(const Json& value) { return json::objects(value); }

QString headerReference(const Json& order)
{
    if (filled(order, "external_id"))
        return filledText(order, "external_id");
    return filledText(order, "purchase_order_number");
}

// Prefers the opposite key to headerReference: with external_id "A1" and purchase_order_number
// "B7", this gives "B7" and the header gives "A1". The mail and the PDF all use this one, so they
// name the order alike.
QString documentReference(const Json& order)
{
    if (filled(order, "purchase_order_number"))
        return filledText(order, "purchase_order_number");
    return filledText(order, "external_id");
}

double quantityOf(const Json& value)
{
    bool ok = false;
    const double number = (value.is_null() ? QString() : json::textOf(value)).trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? number : 0;
}

QString quantityText(const Json& value)
{
    // Through the kit's formatter: grouped, halves away from zero on the
    // decimal shown (2,675 is "2,68"), a whole number beyond qint64 never cast.
    const double number = quantityOf(value);
    // The whole-number test uses the unrounded value, so 1.999 shows as "2,00" and 2 shows as "2".
    return number == std::trunc(number) ? figures::number(number, 0) : figures::fixed(number, 2);
}

QString countLabel(qint64 total)
{
    return QString::number(total) + QStringLiteral(" achat") + (total >= 2 ? QStringLiteral("s") : QString());
}

QString linesLabel(const Json& order)
{
    const qint64 count = json::intOf(json::at(order, "lines_count")).value_or(0);
    return QString::number(count) + QStringLiteral(" ligne") + (count == 1 ? QString() : QStringLiteral("s"));
}

QString supplierName(const Json& order)
{
    // Falls from name to code to a generic word, so an order with neither key still has a title on
    // its card.
    if (const auto name = json::optText(order, "supplier_name"))
        return *name;
    return json::optText(order, "supplier_code").value_or(QStringLiteral("Fournisseur"));
}

QString mailSubject(const Json& order) { return QStringLiteral("Bon de commande ") + documentReference(order); }

QString mailBody(const Json& order)
{
    QString intro = QStringLiteral("Veuillez trouver ci-joint notre bon de commande ") + documentReference(order);
    // The date clause is optional; the full stop is added afterwards so the sentence closes
    // properly with or without it.
    if (filled(order, "ordered_at"))
        intro += QStringLiteral(" du ") + frenchDateOfIso(json::at(order, "ordered_at"));
    intro += QLatin1Char('.');
    return QStringLiteral("Bonjour,\n\n") + intro + QStringLiteral("\n\nMerci de confirmer la bonne réception de cette commande.\n\nBien à vous,");
}

QString pdfTitle(const Json& order) { return QStringLiteral("Bon de commande ") + documentReference(order); }

QString pdfFileName(const Json& order) { return QStringLiteral("bon-de-commande-") + documentReference(order) + QStringLiteral(".pdf"); }

QString decimalText(double value)
{
    // The exact decimal the value shows, with at least one decimal.
    const std::optional<exact::Decimal> exactValue = exact::Decimal::ofDouble(value);
    // A double without an exact decimal goes to the plain formatter, with no decimals.
    if (!exactValue)
        return figures::number(value, 0);
    return exactValue->decimals() == 0 ? figures::fixed(*exactValue, 1) : figures::number(*exactValue, 6);
}

QString priceFromMinor(const Json& minor)
{
    // Read exactly and moved two places: a double would drop cents past 2^53.
    const exact::Decimal cents = exact::Decimal::fromJson(minor).value_or(exact::Decimal::of(0));
    // of(1, 2) is 0.01, so 1234 cents become 12.34 euros. A null or unreadable amount was already
    // replaced by 0.
    const exact::Decimal euros = cents * exact::Decimal::of(1, 2);
    if (!euros.isValid())
        return figures::fixed(exact::Decimal::of(0), 1);
    // 1200 cents give 12, which has no decimals; the minimum of one makes it "12,0".
    return figures::fixed(euros, std::max(1, euros.decimals()));
}

QString fieldQuantity(const Json& value)
{
    // A null quantity leaves the field empty instead of showing a zero nobody entered.
    if (value.is_null())
        return QString();
    if (const std::optional<exact::Decimal> quantity = exact::Decimal::fromJson(value); quantity && quantity->isValid())
        return figures::number(*quantity, 6);
    return json::textOf(value);
}

std::optional<double> numberOf(const QString& text)
{
    // A sign is accepted here, unlike in kQuantityRules and kPriceRules.
    const std::optional<exact::Decimal> value = typed::number(text, {.negative = true});
    return value ? std::optional<double>(value->toDouble()) : std::nullopt;
}

qint64 totalCents(const QList<QPair<QString, QString>>& quantityAndPrice)
{
    // The exact products summed, rounded once: 12.345 is 1235 cents. A text
    // that does not read counts as 0, a line below 0 or beyond reach not at all.
    exact::Decimal sum;
    for (const auto& [quantity, price] : quantityAndPrice) {
        const exact::Decimal line =
            typed::number(quantity, kQuantityRules).value_or(exact::Decimal()) * typed::number(price, kPriceRules).value_or(exact::Decimal());
        if (!line.isValid() || line.isNegative())
            continue;
        // An addition that overflows is dropped and the sum keeps its last valid value, so later
        // lines can still be added.
        if (const exact::Decimal next = sum + line; next.isValid())
            sum = next;
    }
    // Two lines of 0.5 × 0.01 sum to 0.01 and give 1 cent; rounding each line first would give 2.
    // A total too large for qint64 becomes its maximum.
    return sum.rounded(2).value_or(std::numeric_limits<qint64>::max());
}

} // namespace purchase
