/*
 * Turns a loosely typed purchase document into the French texts shown for it: titles, subtitles,
 * source, linked order, PDF name and attachment size. The functions share no state and leave their
 * input unchanged. Missing fields lead to a fixed word, a dash, a zero or an empty string. Texts
 * made of several parts collect them in a list and join them at the end, so an absent part leaves
 * no stray separator.
 */
#include "gestion/purchases/purchase_invoice_rules.h"

#include "core/utils/checked_number.h"
#include "core/utils/json.h"
#include "core/utils/received_formats.h"
#include "gestion/purchases/purchase_rules.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace purchaseInvoice {

bool isCreditNote(const Json& invoice) { return json::text(invoice, "document_type") == u"credit_note"; }

QString reviewStatus(const Json& invoice)
{
    return json::text(invoice, "status") == u"validated" ? QStringLiteral("validated") : QStringLiteral("review");
}

QString countLabel(qint64 total)
{
    // The plural starts at two, as French has it: 0 gives "0 facture", 1 gives "1 facture", 2
    // gives "2 factures".
    return QString::number(total) + QStringLiteral(" facture") + (total >= 2 ? QStringLiteral("s") : QString());
}

QString listTitle(const Json& invoice)
{
    const Json& locked = json::at(invoice, "locked");
    // The type is tested before the value is read, so a "locked" that is null, a number or a
    // string counts as unlocked.
    const QString lock = locked.is_boolean() && locked.get<bool>() ? QStringLiteral("🔒 ") : QString();
    if (purchase::filled(invoice, "supplier_name"))
        return lock + json::text(invoice, "supplier_name");
    if (purchase::filled(invoice, "original_name"))
        return lock + json::text(invoice, "original_name");
    return lock + QStringLiteral("Facture");
}

QString listSubtitle(const Json& invoice)
{
    QStringList parts;
    if (purchase::filled(invoice, "invoice_number"))
        parts.append(purchase::filledText(invoice, "invoice_number"));
    if (purchase::filled(invoice, "invoice_date"))
        parts.append(frenchDateOfIso(json::at(invoice, "invoice_date")));
    if (isCreditNote(invoice))
        parts.append(QStringLiteral("Note de crédit"));
    return parts.join(QStringLiteral(" · "));
}

QString documentFileName(const Json& invoice)
{
    // Anchored at the end, the pattern takes off one extension at most: "scan.XML" becomes
    // "scan.pdf", while "scan.xml.pdf" loses ".pdf" and gets it back.
    static const QRegularExpression extension(QStringLiteral("\\.(xml|pdf)$"), QRegularExpression::CaseInsensitiveOption);
    QString name = json::text(invoice, "original_name", QStringLiteral("facture"));
    name.remove(extension);
    return name + QStringLiteral(".pdf");
}

QString detailTitle(const Json& invoice)
{
    if (purchase::filled(invoice, "supplier_name"))
        return json::text(invoice, "supplier_name");
    if (purchase::filled(invoice, "original_name"))
        return json::text(invoice, "original_name");
    return QStringLiteral("Facture d’achat");
}

QString headingLine(const Json& invoice)
{
    QStringList parts;
    if (purchase::filled(invoice, "invoice_number"))
        parts.append(QStringLiteral("N° ") + purchase::filledText(invoice, "invoice_number"));
    // Only null is left out here, whereas listSubtitle() asks purchase::filled(); any other value
    // goes to frenchDateOfIso().
    if (!json::at(invoice, "invoice_date").is_null())
        parts.append(QStringLiteral("Du ") + frenchDateOfIso(json::at(invoice, "invoice_date")));
    return parts.join(QStringLiteral(" · "));
}

QString sourceLabel(const Json& invoice)
{
    static const QList<QPair<QString, QString>> labels{
        {QStringLiteral("upload"), QStringLiteral("Dépôt")},
        {QStringLiteral("email"), QStringLiteral("E-mail")},
        {QStringLiteral("peppol"), QStringLiteral("Peppol")},
        {QStringLiteral("supplier_api"), QStringLiteral("API fournisseur")},
        {QStringLiteral("reprise"), QStringLiteral("Reprise")},
    };
    const Json& source = json::at(invoice, "source");
    // The string test must come before get<std::string>(), which throws on another type. A code
    // outside the table ends at the dash, like a source that is no string.
    if (source.is_string())
        for (const auto& [code, label] : labels)
            if (json::qstr(source.get<std::string>()) == code)
                return label;
    return QStringLiteral("—");
}

QString linkedOrder(const Json& invoice)
{
    const Json& order = json::at(invoice, "purchase");
    if (!order.is_object())
        return {};
    QStringList parts;
    if (purchase::filled(order, "supplier_name"))
        parts.append(purchase::filledText(order, "supplier_name"));
    // One number at most follows "BC ": the external id stands in only when the order number is
    // not filled.
    if (purchase::filled(order, "purchase_order_number"))
        parts.append(QStringLiteral("BC ") + purchase::filledText(order, "purchase_order_number"));
    else if (purchase::filled(order, "external_id"))
        parts.append(QStringLiteral("BC ") + purchase::filledText(order, "external_id"));
    if (purchase::filled(order, "ordered_at"))
        parts.append(frenchDateOfIso(json::at(order, "ordered_at")));
    return parts.join(QStringLiteral(" · "));
}

QString attachmentSize(const Json& attachment)
{
    const Json& size = json::at(attachment, "size");
    const double bytes = json::doubleOf(size).value_or(0);
    // The division is made on doubles so that the fraction survives for the rounding up: 1536
    // bytes give 1.5, then "2 Ko", and a single byte gives "1 Ko".
    return QString::number(checked::truncated(std::ceil(bytes / 1024)).value_or(0)) + QStringLiteral(" Ko");
}

} // namespace purchaseInvoice
