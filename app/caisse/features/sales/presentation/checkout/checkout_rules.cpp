/*
 * Turns client, loyalty and tax rule records, plus a priced quote, into what the checkout step
 * shows and sends: summary rows, labels, an invoice check and the body of a pricing request. The
 * functions keep no state and leave their inputs unchanged, so they can be called in any order.
 * Text and number fields are read through small tolerant readers, so an absent or wrongly typed
 * field counts as "not given" instead of throwing. Row amounts stay integers; turning them into
 * text is left to the caller.
 */
#include "caisse/features/sales/presentation/checkout/checkout_rules.h"

#include "caisse/services/json_fields.h"
#include "core/utils/checked_number.h"
#include "core/utils/figures.h"

#include <cmath>

namespace {

// An absent key, a null, a number or a record that is not an object all give an empty text, so
// callers need only test isEmpty().
QString checkoutTextOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

// Integers and decimals are both accepted. A number sent as text is not parsed and reads as 0.0,
// the same as an absent one.
double checkoutNumberOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return 0.0;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return 0.0;
    return found->get<double>();
}

qint64 checkoutWholeOf(const Json& object, const char* key)
{
    // A number that cannot be truncated to a whole one gives 0, like an absent field.
    return checked::truncated(checkoutNumberOf(object, key)).value_or(0);
}

} // namespace

// One address is chosen as a whole and fields are never merged. An incomplete "default_address"
// therefore wins over a complete first entry of "addresses".
Json billingAddressOf(const Json& client)
{
    if (client.is_object()) {
        const auto address = client.find("default_address");
        if (address != client.end() && address->is_object())
            return *address;
        const auto list = client.find("addresses");
        if (list != client.end() && list->is_array() && !list->empty() && list->front().is_object())
            return list->front();
    }
    return Json::object();
}

// Entries in missing block the invoice, entries in warnings do not. Without a client the check
// stops at once, so that single phrase is not followed by complaints about each absent field.
InvoiceCheck checkInvoiceDetails(const std::optional<Json>& client)
{
    InvoiceCheck check;
    if (!client || !client->is_object()) {
        check.missing << QStringLiteral("une fiche client (une facture est nominative)");
        return check;
    }
    const Json& record = *client;
    const QString company = checkoutTextOf(record, "company_name").trimmed();
    const QString display = checkoutTextOf(record, "display_name").trimmed();
    // Either sign is enough to require a VAT number: a record typed "entreprise" with only a
    // display name needs one, and so does a record of another type with a company name.
    const bool isCompany = checkoutTextOf(record, "type") == u"entreprise" || !company.isEmpty();
    if (display.isEmpty() && company.isEmpty())
        check.missing << QStringLiteral("un nom ou une raison sociale");
    if (isCompany && checkoutTextOf(record, "vat_number").trimmed().isEmpty())
        check.missing << QStringLiteral("un n° de TVA (facture d’entreprise)");
    const Json address = billingAddressOf(record);
    QStringList street;
    for (const char* key : {"street", "number"}) {
        // Trimming makes a field that holds only spaces count as absent, as for the other fields
        // checked here.
        const QString part = checkoutTextOf(address, key).trimmed();
        if (!part.isEmpty())
            street << part;
    }
    if (street.isEmpty() || checkoutTextOf(address, "postal_code").trimmed().isEmpty() ||
        checkoutTextOf(address, "city").trimmed().isEmpty())
        check.missing << QStringLiteral("une adresse de facturation (rue, code postal, ville)");
    if (checkoutTextOf(record, "email").trimmed().isEmpty())
        check.warnings << QStringLiteral("une adresse e-mail (envoi de la facture)");
    return check;
}

QString summaryRateText(double rate)
{
    return figures::number(rate, 2);
}

QString plainRateText(double rate)
{
    return figures::number(rate, 6);
}

QString percentText(double percent)
{
    // The finite test matters because infinity equals its own truncation and would pass as whole.
    // 5.0 is shown with no decimal, 7.5 with one.
    const bool whole = std::isfinite(percent) && percent == std::trunc(percent);
    return figures::fixed(percent, whole ? 0 : 1);
}

// The order of the rows is the order on screen. Amounts come from the quote and are not added up
// again, except "Total HT": a subtotal of 10000 with a discount of 1000 gives 9000. The "dont"
// rows only detail a total, so nothing is subtracted for them.
QList<QuoteSummaryRow> quoteSummaryRows(const PosQuote& quote)
{
    QList<QuoteSummaryRow> rows;
    for (const QuotePromotion& promotion : quote.promotions)
        rows.append({promotion.label, -promotion.discountMinor, true, false});
    const QuoteTotals& totals = quote.totals;
    rows.append({QStringLiteral("Total HT"), totals.subtotalMinor - totals.discountMinor, false, false});
    if (totals.promoMinor > 0)
        rows.append({QStringLiteral("Dont promotions"), -totals.promoMinor, true, false});
    rows.append({QStringLiteral("TVA"), totals.taxMinor, false, false});
    for (const QuoteVatLine& vat : totals.taxBreakdown)
        rows.append({QStringLiteral("dont TVA ") + summaryRateText(vat.rate) + QLatin1Char('%'), vat.taxMinor, true, false});
    rows.append({QStringLiteral("Net à payer"), totals.totalMinor, false, true});
    return rows;
}

int defaultTaxRuleIndex(const QList<Json>& rules)
{
    int best = -1;
    double bestGap = 0.0;
    for (int i = 0; i < rules.size(); ++i) {
        const double gap = std::abs(checkoutNumberOf(rules[i], "rate") - 21.0);
        // The first rule is taken whatever its gap, then only a strictly smaller gap replaces it.
        // Rates 6, 12, 21 have gaps 15, 9, 0 and give index 2; rates 20 and 22 tie at 1 and keep
        // index 0.
        if (best < 0 || gap < bestGap) {
            best = i;
            bestGap = gap;
        }
    }
    return best;
}

QString taxRuleEntryText(const Json& rule)
{
    return checkoutTextOf(rule, "name") + QStringLiteral(" · ") + plainRateText(checkoutNumberOf(rule, "rate")) +
           QStringLiteral(" %");
}

Json checkoutQuoteBody(const Json& lines, const std::optional<QString>& taxRuleUuid, const std::optional<Json>& client)
{
    Json body = Json::object();
    body["lines"] = lines;
    body["tax_rule_uuid"] = taxRuleUuid ? Json(taxRuleUuid->toStdString()) : Json(nullptr);
    if (client && client->is_object()) {
        const auto id = client->find("id");
        // A client without an "id" sends null here, whereas no client at all leaves the key out.
        body["customer_id"] = id != client->end() ? *id : Json(nullptr);
    }
    return body;
}

QString loyaltySubtitle(const Json& loyalty)
{
    QStringList parts;
    QString points = QString::number(checkoutWholeOf(loyalty, "points")) + QStringLiteral(" points");
    // A threshold of 0 or an absent one drops the " / 200" part, leaving "120 points". Stamps and
    // the member discount below follow the same rule.
    if (const qint64 threshold = checkoutWholeOf(loyalty, "points_reward_threshold"); threshold > 0)
        points += QStringLiteral(" / ") + QString::number(threshold);
    parts << points;
    if (const qint64 required = checkoutWholeOf(loyalty, "stamps_required"); required > 0)
        parts << QStringLiteral("tampons %1 / %2").arg(checkoutWholeOf(loyalty, "stamps")).arg(required);
    if (const double discount = checkoutNumberOf(loyalty, "member_discount_percent"); discount > 0)
        parts << QStringLiteral("remise membre ") + percentText(discount) + QStringLiteral(" %");
    return parts.join(QStringLiteral(" · "));
}

QString enrolButtonLabel(const Json& loyalty)
{
    const double discount = checkoutNumberOf(loyalty, "member_discount_percent");
    if (discount > 0)
        return QStringLiteral("Inscrire à la fidélité (\u2212") + percentText(discount) +
               QStringLiteral(" % dès maintenant)");
    return QStringLiteral("Inscrire à la fidélité");
}

QString clientSubtitle(const Json& client)
{
    QStringList parts;
    if (const QString email = checkoutTextOf(client, "email"); !email.isEmpty())
        parts << email;
    if (const QString vat = checkoutTextOf(client, "vat_number").trimmed(); !vat.isEmpty())
        parts << QStringLiteral("TVA ") + vat;
    if (const QString phone = checkoutTextOf(client, "phone"); !phone.isEmpty())
        parts << phone;
    // Only the blocking entries count, so a client without an e-mail address can still be marked
    // complete.
    if (checkInvoiceDetails(client).missing.isEmpty())
        parts << QStringLiteral("Coordonnées complètes");
    return parts.join(QStringLiteral(" · "));
}

// Expects at least one missing entry, since the phrases are joined straight after "il manque".
QString invoiceBlockedMessage(const InvoiceCheck& check)
{
    return QStringLiteral("Facture impossible : il manque ") + check.missing.join(QStringLiteral(", ")) +
           QStringLiteral(". Complète la fiche client ou choisis « Non ».");
}
