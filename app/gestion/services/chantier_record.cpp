/*
 * Reads work-site JSON and its linked records into labels, dates and amounts ready for display.
 * Lookups go through firstPresent or the json helpers, so a missing field yields a fallback or an
 * empty optional. linkedList first extracts the object items of a list, and linkedRow then reduces
 * one such record to a row. Nothing is kept between calls except the constant status table.
 */
#include "gestion/services/chantier_record.h"

namespace chantier {

const QList<QPair<QString, QString>>& statuses()
{
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("en_preparation"), QStringLiteral("En préparation")},
        {QStringLiteral("en_cours"), QStringLiteral("En cours")},
        {QStringLiteral("termine"), QStringLiteral("Terminé")},
        {QStringLiteral("cloture"), QStringLiteral("Clôturé")},
    };
    return table;
}

QString statusLabel(const QString& status)
{
    for (const auto& [value, label] : statuses())
        if (value == status)
            return label;
    // A status outside the table is shown as its raw value, so it stays visible.
    return status;
}

std::optional<QString> firstPresent(const Json& object, std::initializer_list<const char*> keys)
{
    // Key order is priority. A key holding an empty text still ends the search, so later keys and
    // the caller's fallback are not used.
    for (const char* key : keys)
        if (std::optional<QString> found = json::optText(object, key))
            return found;
    return std::nullopt;
}

QString title(const Json& chantier) { return json::optText(chantier, "title").value_or(QStringLiteral("Chantier")); }

QString clientName(const Json& chantier) { return json::text(json::objectAt(chantier, "client_snapshot"), "display_name"); }

QList<Json> linkedList(const Json& chantier, const char* key)
{
    Json value = json::at(chantier, key);
    // Accepts both a bare array and one wrapped as {"data": [...]}; only one level is unwrapped.
    if (value.is_object())
        value = json::at(value, "data");
    QList<Json> items;
    if (!value.is_array())
        return items;
    for (const Json& item : value)
        if (item.is_object())
            items.append(item);
    return items;
}

LinkedRow linkedRow(const Json& record)
{
    LinkedRow row;
    row.label = firstPresent(record, {"document_number", "reference", "title", "address"}).value_or(QStringLiteral("Brouillon"));
    row.date = firstPresent(record, {"document_date", "ordered_at", "scheduled_at", "date"});
    for (const char* key : {"total_minor", "total_amount_minor"}) {
        const Json& value = json::at(record, key);
        // Tests for null, not for zero: an amount of 0 is kept, while a null "total_minor" lets
        // "total_amount_minor" supply it.
        if (json::has(record, key) && !value.is_null()) {
            row.amount = value;
            break;
        }
    }
    row.status = firstPresent(record, {"status", "billing_status"});
    return row;
}

} // namespace chantier
