#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// How the work-site screens read the work-site object and its linked records.
namespace chantier {

// The four status values with their labels, in the order offered.
const QList<QPair<QString, QString>>& statuses();
// The label of a status value; the value itself outside the table.
QString statusLabel(const QString& status);

// The work site's "title", or "Chantier".
QString title(const Json& chantier);
// The "display_name" of "client_snapshot" ("" when absent).
QString clientName(const Json& chantier);

// The text of the first key present (in the object with a value other than
// null, even an empty text); none when none is.
std::optional<QString> firstPresent(const Json& object, std::initializer_list<const char*> keys);

// A linked list: the value under key, its "data" when it is an object; its
// object items only; anything else is empty.
QList<Json> linkedList(const Json& chantier, const char* key);

// The fields a linked record's row reads, with their fallbacks.
struct LinkedRow {
    QString label;                   // "Brouillon" when no label field
    std::optional<QString> date;     // the raw date text
    std::optional<Json> amount;      // cents
    std::optional<QString> status;
};
LinkedRow linkedRow(const Json& record);

} // namespace chantier
