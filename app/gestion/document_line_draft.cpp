/*
 * Turns the texts typed in the editor's line fields into cents, VAT totals and the JSON that is
 * sent. A stored line enters through fromStored, is edited as text and leaves through toPayload.
 * In between, totalExcl gives each line's rounded amount, and both subtotals and totals add up
 * those same amounts, so the figures agree with the lines. Typed text is read under two sets of
 * rules, one for prices and one for the other numbers, and refused text counts as 0 in the
 * arithmetic. Nothing here keeps state between calls; tax rates come from the rule list or lookup
 * passed in.
 */
#include "gestion/document_line_draft.h"

#include "core/utils/typed_number.h"
#include "core/utils/received_formats.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace docedit {

namespace {

// Spaces alone count as blank, so a field holding only spaces is treated as not filled in.
bool draftBlank(const QString& text) { return text.trimmed().isEmpty(); }

// The id or code of a rule as text; "" when absent or null.
QString ruleText(const Json& rule, const char* key) { return json::text(rule, key); }

// The lines' net in cents, and the part of it at each VAT rate, in the
// order the rates first come.
struct NetByRate {
    // Also holds the amounts at rate 0, since it is the base of the global discount and not only
    // of the VAT.
    qint64 net = 0;
    QList<std::pair<exact::Decimal, qint64>> bases;
};

// Groups by the rate's value and not by rule id: two rules at 21 share one base and their VAT is
// rounded once together. Option lines are left out; discount lines come in negative and lower the
// base of their own rate.
NetByRate netByRate(const QList<LineDraft>& lines, const RateLookup& rateOf)
{
    NetByRate sum;
    for (const LineDraft& line : lines) {
        if (line.isOption())
            continue;
        const qint64 amount = line.totalExcl();
        sum.net += amount;
        // An unreadable rate becomes 0, so the line still counts in the net but bears no VAT.
        // Comparing exact decimals below avoids splitting a rate over a binary rounding
        // difference.
        const exact::Decimal rate = exact::Decimal::ofDouble(rateOf(line.taxRuleId)).value_or(exact::Decimal());
        const auto same = std::find_if(sum.bases.begin(), sum.bases.end(), [&rate](const auto& base) { return base.first == rate; });
        if (same == sum.bases.end())
            sum.bases.append({rate, amount});
        else
            same->second += amount;
    }
    return sum;
}

// The global discount in cents: the rate's share of the net, rounded, plus
// the fixed amount, within 0..net; a rate or amount that is not finite (a
// NaN the more so) takes the whole net, one of -infinity nothing.
qint64 globalDiscount(qint64 net, double globalRate, double globalFixed)
{
    // Leaving here also protects the clamp at the end, which needs its upper bound not to be below
    // 0.
    if (net <= 0)
        return 0;
    if (std::isnan(globalRate) || std::isnan(globalFixed))
        return net;
    if (std::isinf(globalRate) || std::isinf(globalFixed)) {
        // The sum of two infinities of opposite signs is not a number either.
        const double sign = (std::isinf(globalRate) ? globalRate : 0.0) + (std::isinf(globalFixed) ? globalFixed : 0.0);
        return std::isnan(sign) || sign > 0 ? net : 0;
    }
    // Example: a net of 10000 with a rate of 10 and 5 euros fixed gives 1000 + 500 = 1500. A
    // negative rate or amount can lower the sum, but the clamp stops it from becoming a surcharge.
    const qint64 byRate = exact::percentOf(net, exact::Decimal::ofDouble(globalRate).value_or(exact::Decimal()));
    const qint64 discount = byRate + cents(globalFixed);
    return std::clamp(discount, qint64(0), net);
}

} // namespace

namespace {

// Every number field of a line: the kit's reader of typed numbers, a sign
// allowed (a line checks its own ranges), every decimal kept.
const typed::Rules kLineNumber{.negative = true, .decimals = 18};
// The unit price is sent in cents: more decimals would show one amount and
// save another (10 × 0,125 € shown 1,25 € and saved 10 × 0,13 €).
const typed::Rules kLinePrice{.negative = true, .decimals = 2};

} // namespace

qint64 cents(double euros)
{
    // Past nine thousand billion euros either way the result drops to 0 instead of being capped at
    // the limit, so a huge fixed discount takes nothing off.
    const qint64 result = exact::units(euros, 2);
    return result > 900000000000000 || result < -900000000000000 ? 0 : result;
}

namespace {

// Cents as the price field holds them: two decimals, a comma, no grouping: 12,50.
QString priceText(qint64 cents)
{
    return exact::decimalText(cents).replace(u'.', u',');
}

} // namespace

// The price is rounded to cents before it is written, because typedPrice would refuse a third
// decimal. Quantity and discount keep their defaults of "1" and "0", and without a price the field
// stays blank.
LineDraft LineDraft::make(const QString& description, std::optional<double> price, std::optional<QString> productUuid,
                          std::optional<QString> taxRuleId)
{
    LineDraft line;
    line.description = description;
    if (price)
        line.price = priceText(cents(*price));
    line.productUuid = std::move(productUuid);
    line.taxRuleId = std::move(taxRuleId);
    return line;
}

// A discount line's price is shown without its sign: -500 becomes "5,00", and toPayload puts the
// minus back. Cents that cannot be read as a whole number give 0,00.
LineDraft LineDraft::fromStored(const Json& stored, const QList<Json>& sections)
{
    const Json& minor = json::at(stored, "unit_price_minor");
    qint64 unitPrice = exact::wholeCentsOfJson(minor).value_or(0);
    if (json::text(stored, "line_type") == QStringLiteral("discount") && !json::at(stored, "line_type").is_null())
        unitPrice = unitPrice < 0 ? -unitPrice : unitPrice;
    LineDraft line = make(json::text(stored, "description"), std::nullopt, json::optText(stored, "product_uuid"),
                          json::optText(stored, "tax_rule_uuid"));
    // Written straight from the stored cents, so the price never passes through a double.
    line.price = priceText(unitPrice);
    line.quantity = fieldTextOf(json::at(stored, "quantity"), QStringLiteral("1"));
    line.discount = fieldTextOf(json::at(stored, "discount_rate"), QStringLiteral("0"));
    // The whole stored object is kept because toPayload starts from it; fields the editor does not
    // know are sent back unchanged.
    line.data = stored.is_object() ? stored : Json::object();
    Json sectionId = json::at(stored, "commercial_document_section_id");
    if (sectionId.is_null())
        sectionId = json::at(stored, "section_id");
    if (!sectionId.is_null()) {
        for (int i = 0; i < sections.size(); ++i) {
            const Json& id = json::at(sections.at(i), "id");
            // As stored: 3 never equals "3".
            if (!id.is_null() && id.is_string() == sectionId.is_string() && id == sectionId) {
                // The place in the list is kept, not the id, and it is sent as section_position.
                // Without a match the index stays unset and null is sent, so the index must follow
                // when sections are moved or removed.
                line.sectionIndex = i;
                break;
            }
        }
    }
    return line;
}

double LineDraft::number(const QString& text)
{
    const std::optional<exact::Decimal> value = decimal(text);
    return value ? value->toDouble() : 0.0;
}

std::optional<exact::Decimal> LineDraft::decimal(const QString& text) { return typed::number(text, kLineNumber); }

std::optional<exact::Decimal> LineDraft::typedPrice(const QString& text) { return typed::number(text, kLinePrice); }

double LineDraft::priceValue() const
{
    const std::optional<exact::Decimal> value = typedPrice(price);
    return value ? value->toDouble() : 0.0;
}

// Returns the first refusal in the order quantity, price, discount. Layout and text lines are
// passed over because their numbers enter no amount.
std::optional<QString> LineDraft::refusal() const
{
    if (isLayout() || type() == QStringLiteral("text"))
        return std::nullopt;
    const std::tuple<const QString*, QString, const typed::Rules*> fields[] = {
        {&quantity, QStringLiteral("Qté"), &kLineNumber},
        {&price, QStringLiteral("Prix HT"), &kLinePrice},
        {&discount, QStringLiteral("Remise %"), &kLineNumber}};
    for (const auto& [text, label, rules] : fields) {
        // A blank field is the "Complétez…" of the form, or a discount of 0.
        if (draftBlank(*text))
            continue;
        if (const typed::Reading reading = typed::read(*text, label, *rules); !reading.ok())
            return reading.refusal();
    }
    return std::nullopt;
}

// A stored line_type wins over the product link; only a line without one is told apart by its
// productUuid.
QString LineDraft::type() const
{
    if (const std::optional<QString> stored = json::optText(data, "line_type"))
        return *stored;
    return productUuid ? QStringLiteral("product") : QStringLiteral("service");
}

bool LineDraft::isLayout() const
{
    const QString t = type();
    return t == QStringLiteral("title") || t == QStringLiteral("subtotal") || t == QStringLiteral("page_break");
}

// The flag may come as true, 1 or "1"; everything else means a normal line. totalExcl still gives
// an option line its own amount, and it is subtotals and netByRate that leave it out.
bool LineDraft::isOption() const
{
    const Json& metadata = json::at(data, "metadata");
    if (!metadata.is_object())
        return false;
    const Json& flag = json::at(metadata, "is_option");
    return (flag.is_boolean() && flag.get<bool>()) || (flag.is_number() && flag == 1)
        || (flag.is_string() && flag.get<std::string>() == "1");
}

// Quantity and discount are not looked at: they start as "1" and "0", so they would make an
// untouched line look used.
bool LineDraft::hasContent() const
{
    return isLayout() || !draftBlank(description) || !draftBlank(price) || productUuid.has_value();
}

// A price of 0 is accepted, a negative one is not, and the quantity must be above 0. The refusal
// check comes before the values are read, since refused text reads as 0 and a bad price would pass
// for a free line.
bool LineDraft::isFilled() const
{
    if (isLayout()) {
        if (type() != QStringLiteral("title"))
            return true;
        if (!draftBlank(description))
            return true;
    }
    // A title with no text also gets here and fails on its description.
    if (draftBlank(description) || draftBlank(price))
        return false;
    if (refusal())
        return false;
    const double unit = priceValue();
    if (!std::isfinite(unit) || unit < 0)
        return false;
    const double count = quantityValue();
    return std::isfinite(count) && count > 0;
}

// Limited to 0..100 just as in totalExcl, so that the rate sent is the one behind the amount
// shown: "150" counts as 100.
double LineDraft::discountValue() const
{
    const double value = number(discount);
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 100.0);
}

qint64 LineDraft::priceCents() const
{
    const std::optional<exact::Decimal> value = typedPrice(price);
    return value ? value->exactly(2).value_or(0) : 0;
}

// Example: quantity 3, price "4,51" and discount "10" give 3 × 4.51 × 90 = 1217.7, so 1218 cents.
// Rounding any factor earlier could move the result by a cent.
qint64 LineDraft::totalExcl() const
{
    if (isLayout() || type() == QStringLiteral("text"))
        return 0;
    const exact::Decimal none;
    const exact::Decimal count = decimal(quantity).value_or(none);
    const exact::Decimal unit = typedPrice(price).value_or(none);
    exact::Decimal off = decimal(discount).value_or(none);
    if (off < none)
        off = none;
    if (off > exact::Decimal::of(100))
        off = exact::Decimal::of(100);
    // Euros × (100 - discount) is hundredths of euros: cents.
    const qint64 amount = (count * unit * (exact::Decimal::of(100) - off)).rounded(0).value_or(0);
    // The sign typed does not matter for a discount line: an amount of 500 or -500 comes out as
    // -500.
    return type() == QStringLiteral("discount") ? -(amount < 0 ? -amount : amount) : amount;
}

// Works on a copy of the stored object and overwrites the edited keys. An unset product or tax
// rule id leaves the stored key as it was, while section_position is always written, as null when
// there is no section.
Json LineDraft::toPayload(int position) const
{
    Json payload = data.is_object() ? data : Json::object();
    payload["section_position"] = sectionIndex ? Json(*sectionIndex) : Json(nullptr);
    payload["line_type"] = json::str(type());
    const std::string trimmedDescription = json::str(description.trimmed());
    if (isLayout()) {
        payload["description"] = trimmedDescription;
        // Layout lines get fixed neutral numbers, whatever their hidden fields hold, so they
        // cannot carry a price or a tax rule.
        payload["quantity"] = 1;
        payload["unit_price_minor"] = 0;
        payload["discount_rate"] = 0;
        payload["tax_rule_uuid"] = nullptr;
    } else {
        const bool isDiscount = type() == QStringLiteral("discount");
        if (productUuid)
            payload["product_uuid"] = json::str(*productUuid);
        payload["description"] = trimmedDescription;
        payload["quantity"] = isDiscount ? Json(1) : Json(quantityValue());
        const qint64 unitCents = priceCents();
        // Restores the minus that fromStored removed; taking the absolute value first keeps a
        // price typed with a minus from turning positive.
        payload["unit_price_minor"] = isDiscount ? -(unitCents < 0 ? -unitCents : unitCents) : unitCents;
        payload["discount_rate"] = isDiscount ? Json(0) : Json(discountValue());
        if (taxRuleId)
            payload["tax_rule_uuid"] = json::str(*taxRuleId);
    }
    payload["position"] = position;
    return payload;
}

double rate(const Json& rule)
{
    const Json& value = json::at(rule, "rate");
    // A received rate: a JSON number, or its machine text.
    const std::optional<exact::Decimal> read = value.is_null() ? exact::Decimal::of(0) : exact::Decimal::fromJson(value);
    return read ? read->toDouble() : 0.0;
}

// The first rule with the id wins. Rules with a null id are skipped because ruleText gives "" for
// them, which would match an empty id.
double rateOf(const QList<Json>& rules, const std::optional<QString>& id)
{
    if (!id)
        return 0;
    for (const Json& rule : rules)
        if (!json::at(rule, "id").is_null() && ruleText(rule, "id") == *id)
            return rate(rule);
    return 0;
}

std::optional<QString> defaultTaxRule(const QList<Json>& rules)
{
    if (rules.isEmpty())
        return std::nullopt;
    for (const Json& rule : rules)
        if (rate(rule) == 21)
            return ruleText(rule, "id");
    return ruleText(rules.first(), "id");
}

// Codes in a billing object take precedence, and when that object exists the top level is not
// consulted even if billing has no codes. The order of the rules is kept.
QList<Json> taxRulesFor(const QList<Json>& rules, const Json& clientSnapshot, const LineDraft& line)
{
    const Json& billing = json::at(clientSnapshot, "billing");
    const Json& allowed = billing.is_object() ? json::at(billing, "allowed_vat_rule_codes")
                                              : json::at(clientSnapshot, "allowed_vat_rule_codes");
    if (!allowed.is_array() || allowed.empty())
        return rules;
    QList<QString> codes;
    for (const Json& code : allowed)
        codes.append(json::textOf(code));
    QList<Json> offered;
    for (const Json& rule : rules) {
        const bool codeAllowed = !json::at(rule, "code").is_null() && codes.contains(ruleText(rule, "code"));
        // Keeps the rule a line already has on offer even if the client's codes exclude it, so its
        // current choice does not vanish from the list.
        const bool ownRule = line.taxRuleId && !json::at(rule, "id").is_null() && ruleText(rule, "id") == *line.taxRuleId;
        if (codeAllowed || ownRule)
            offered.append(rule);
    }
    return offered.isEmpty() ? rules : offered;
}

// Example: amounts 1000 and 500, a subtotal, 200, a subtotal give {2: 1500, 4: 200}. Lines after
// the last subtotal appear in no entry.
QHash<int, qint64> subtotals(const QList<LineDraft>& lines)
{
    QHash<int, qint64> amounts;
    qint64 running = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const LineDraft& line = lines.at(i);
        if (line.type() == QStringLiteral("subtotal")) {
            amounts.insert(i, running);
            running = 0;
        } else if (!line.isOption()) {
            running += line.totalExcl();
        }
    }
    return amounts;
}

double globalValue(const QString& text) { return LineDraft::number(text); }

QString fieldTextOf(const Json& value, const QString& fallback)
{
    if (value.is_null())
        return fallback;
    // Booleans are kept out of the number branch and go on as text.
    if (const std::optional<exact::Decimal> number = exact::Decimal::fromJson(value); number && !value.is_boolean())
        return exact::frenchText(*number);
    return json::textOf(value);
}

QString amountFieldText(qint64 cents) { return priceText(cents); }

qint64 previewTotal(const QList<LineDraft>& lines, const QList<Json>& rules, const QString& globalRate,
                    const QString& globalFixed)
{
    // In totals a discount that is not finite takes the whole net; here it is made 0 first, so the
    // save bar ignores it.
    const auto finiteOrZero = [](double value) { return std::isfinite(value) ? value : 0.0; };
    const RateLookup lookup = [&rules](const std::optional<QString>& id) { return rateOf(rules, id); };
    return totals(lines, lookup, finiteOrZero(globalValue(globalRate)), finiteOrZero(globalValue(globalFixed))).incl;
}

// Example: 6000 at 21 and 4000 at 6 with a 10 % discount give excl 9000. VAT is 6000 × 9000 × 21 /
// 1000000 = 1134 plus 4000 × 9000 × 6 / 1000000 = 216, so 1350, and incl is 10350.
Totals totals(const QList<LineDraft>& lines, const RateLookup& rateOf, double globalRate, double globalFixed)
{
    const NetByRate sum = netByRate(lines, rateOf);
    Totals result;
    result.excl = sum.net - globalDiscount(sum.net, globalRate, globalFixed);
    for (const auto& [rate, base] : sum.bases) {
        // base × (excl / net) × rate / 100, rounded once; the whole base when nothing is off.
        const exact::Decimal lowered = exact::Decimal::of(base) * exact::Decimal::of(result.excl) * rate;
        // A net of 0 can still hold bases that cancel out, such as 1000 at 21 and -1000 at 6.
        // Dividing by the net is impossible then, so each base is taxed whole: 210 - 60 = 150.
        const exact::Decimal whole = exact::Decimal::of(sum.net == 0 ? 1 : sum.net) * exact::Decimal::of(100);
        const exact::Decimal numerator = sum.net == 0 ? exact::Decimal::of(base) * rate : lowered;
        result.vat += numerator.dividedBy(whole).value_or(0);
    }
    result.incl = result.excl + result.vat;
    return result;
}

QString saveBarText(qint64 total)
{
    return QStringLiteral("Brouillon · ") + figures::amount(total) + QStringLiteral(" TVAC");
}

} // namespace docedit
