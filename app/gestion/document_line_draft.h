#pragma once

#include "core/utils/json.h"
#include "core/utils/money.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The editable lines of the document editor and the arithmetic over them.
// Amounts are cents excluding VAT, worked out on the exact decimals typed:
// each line rounded once, totals the sums of what is shown.
namespace docedit {

// Euros to whole cents, on the decimal the double shows, halves away from
// zero. An amount that is not finite (or beyond any real amount) gives 0, so
// it shows as 0,00 €.
qint64 cents(double euros);

// One editable line. The four texts are what its fields hold.
struct LineDraft {
    QString description;
    QString quantity = QStringLiteral("1");
    QString price;
    QString discount = QStringLiteral("0");
    // The stored fields of a line read from a document; empty for a new one.
    Json data = Json::object();
    std::optional<int> sectionIndex;
    std::optional<QString> productUuid;
    std::optional<QString> taxRuleId;

    // A line made in the editor; the price is written "12,50".
    static LineDraft make(const QString& description, std::optional<double> price,
                          std::optional<QString> productUuid = std::nullopt,
                          std::optional<QString> taxRuleId = std::nullopt);
    // A line read from a stored document line, placed in the first of the
    // sections whose "id" equals its section id as stored.
    static LineDraft fromStored(const Json& line, const QList<Json>& sections);

    // A typed number as the kit's reader takes it (comma or point,
    // thousands spaces, a sign; no exponent, unit or word); 0 when refused.
    static double number(const QString& text);
    // The same text as an exact decimal; none when refused.
    static std::optional<exact::Decimal> decimal(const QString& text);
    // A typed unit price as an exact decimal: at most the two decimals of
    // the cents it is sent as ("0,125" is refused); none when refused.
    static std::optional<exact::Decimal> typedPrice(const QString& text);
    // The kit's refusal of a typed quantity, price or discount of the line
    // ("Qté : nombre attendu."); none when they read or are left blank.
    std::optional<QString> refusal() const;

    QString type() const;
    bool isLayout() const;
    bool isOption() const;
    bool hasContent() const;
    bool isFilled() const;
    double quantityValue() const { return number(quantity); }
    double priceValue() const;
    double discountValue() const;
    // The unit price in cents, as typed ("4,51" is 451); 0 when refused.
    qint64 priceCents() const;
    // The line's amount excluding VAT in cents: quantity × price × (100 -
    // discount) / 100 on the exact decimals, rounded once; the price is the
    // cents that are sent, so the amount shown is the one the backend works
    // out. A discount line is negative, a layout or text line 0.
    qint64 totalExcl() const;

    // The line as sent, its stored fields first in their order.
    Json toPayload(int position) const;
};

// The rate of a tax rule in percent ("21,0" does not read: 0).
double rate(const Json& rule);
// The rate of the rule with that id; 0 when none matches.
double rateOf(const QList<Json>& rules, const std::optional<QString>& id);
// The first 21 % rule, else the first rule; none without rules.
std::optional<QString> defaultTaxRule(const QList<Json>& rules);
// The rules the client's billing codes allow, plus the line's own rule;
// every rule when the client sets no codes or none passes.
QList<Json> taxRulesFor(const QList<Json>& rules, const Json& clientSnapshot, const LineDraft& line);

// The running net in cents of each subtotal line (by index) since the
// previous one: the sum of the line amounts shown; option lines count for
// nothing.
QHash<int, qint64> subtotals(const QList<LineDraft>& lines);

// The total including VAT of the save bar, in cents; the global discount
// texts are read as globalValue() reads them.
qint64 previewTotal(const QList<LineDraft>& lines, const QList<Json>& rules, const QString& globalRate,
                    const QString& globalFixed);

// A global discount text as the totals take it: read as a line's numbers, 0 when refused.
double globalValue(const QString& text);

// A stored number as an editor's field starts with it: the decimal comma,
// every decimal kept ("12,5"); a text that is no number as it is, the
// fallback when there is none.
QString fieldTextOf(const Json& value, const QString& fallback);
// Stored cents as an amount field starts with it: 1250 is "12,50".
QString amountFieldText(qint64 cents);

// In cents, each as shown: incl is excl + vat.
struct Totals {
    qint64 excl = 0;
    qint64 vat = 0;
    qint64 incl = 0;
};
using RateLookup = std::function<double(const std::optional<QString>&)>;
// The summary card's totals. The net is the sum of the line amounts; the
// global discount (the rate's share of the net rounded, plus the fixed
// amount; a rate or amount that is not finite takes the whole net) is
// clamped to 0..net, and a net of 0 or less takes none. The VAT is, rate by
// rate, the lines' net at that rate lowered in proportion to the discount,
// times the rate, rounded once; its total is the sum of those, and the total
// with VAT the total without it plus that VAT. The rates and the global
// texts are read back on the decimals their doubles show (12,5 is 12.5).
Totals totals(const QList<LineDraft>& lines, const RateLookup& rateOf, double globalRate, double globalFixed);

// "Brouillon · 84,70 € TVAC".
QString saveBarText(qint64 previewTotal);

} // namespace docedit
