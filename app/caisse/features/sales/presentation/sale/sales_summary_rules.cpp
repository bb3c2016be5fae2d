/*
 * Turns the server's JSON for the sales summary and the promotions into short French texts. The
 * two private helpers do the tolerant reading: a missing or wrongly typed field gives an empty
 * text, and an unreadable time an invalid date. The public functions then replace these with a
 * dash, a default title or an empty text, so a damaged field costs one text and not the whole
 * dialog.
 */
#include "caisse/features/sales/presentation/sale/sales_summary_rules.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/printing/ticket_payment.h"
#include "core/utils/figures.h"

#include <QDateTime>
#include <QStringList>

namespace {

QString summaryTextAt(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

// Tries the format with milliseconds, then the one without, and converts to the till's time zone.
// A time of 22:30 UTC reads 00:30 of the next day two hours further east, which also moves the day
// shown by promotionEndDate.
QDateTime summaryLocalTime(const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    QDateTime moment = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!moment.isValid())
        moment = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    return moment.isValid() ? moment.toLocalTime() : QDateTime();
}

} // namespace

QString salesCountText(qint64 count)
{
    // French uses the singular for zero as well as for one, hence the test on 1 or less.
    return QString::number(count) +
           (count <= 1 ? QStringLiteral(" vente encaissée") : QStringLiteral(" ventes encaissées"));
}

QString articlesPerSaleText(double items, qint64 count)
{
    // Avoids dividing by zero; the caller gets an empty text.
    if (count <= 0)
        return {};
    return figures::fixed(items / static_cast<double>(count), 1);
}

QString refundsLabel(qint64 count) { return count == 1 ? QStringLiteral("Retour") : QStringLiteral("Retours"); }

QString ticketTimeText(const Json& createdAt)
{
    if (!createdAt.is_string())
        return QStringLiteral("—");
    const QDateTime moment = summaryLocalTime(QString::fromStdString(createdAt.get<std::string>()));
    return moment.isValid() ? moment.toString(QStringLiteral("HH:mm")) : QStringLiteral("—");
}

QString ticketHeadline(const Json& ticket)
{
    QString number = summaryTextAt(ticket, "document_number");
    if (number.isEmpty())
        number = QStringLiteral("Ticket en attente de numéro");
    // A missing date becomes a JSON null, which ticketTimeText shows as a dash, so the headline
    // keeps its two parts.
    const Json createdAt = ticket.is_object() && ticket.contains("created_at") ? ticket["created_at"] : Json(nullptr);
    return number + QStringLiteral(" · ") + ticketTimeText(createdAt);
}

QString ticketMethodsText(const Json& ticket)
{
    QStringList labels;
    if (ticket.is_object()) {
        const auto payments = ticket.find("payments");
        if (payments != ticket.end() && payments->is_array())
            for (const Json& payment : *payments)
                if (payment.is_object() && payment.contains("method"))
                    labels << ticketPayment(caisse_json::elementText(payment["method"]));
    }
    // Payments without a method are skipped, and two payments by the same method give the label
    // twice.
    return labels.isEmpty() ? QStringLiteral("—") : labels.join(QStringLiteral(" · "));
}

QString promotionTitle(const Json& promotion)
{
    const QString label = summaryTextAt(promotion, "label");
    return label.isEmpty() ? QStringLiteral("Promotion") : label;
}

QString promotionDetails(const Json& promotion)
{
    QStringList parts;
    // The order of the keys is the order of display; a key that is absent or no text adds no
    // separator.
    for (const char* key : {"rule_summary", "selection_summary"})
        if (promotion.is_object() && promotion.contains(key) && promotion[key].is_string())
            parts << QString::fromStdString(promotion[key].get<std::string>());
    return parts.join(QStringLiteral(" · "));
}

QString promotionEndDate(const QString& endsAt)
{
    const QDateTime moment = summaryLocalTime(endsAt);
    return moment.isValid() ? moment.toString(QStringLiteral("dd/MM")) : QString();
}
