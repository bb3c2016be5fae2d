#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

// Texts the inbox, the message view and the compose page share.

// A folder's display name: "Boîte de réception" for INBOX in any case, else
// the non-empty "name" of the folder listed under that path, else the last
// piece of the path cut at "." and "/".
QString mailFolderName(const QString& path, const QList<Json>& folders);
// The trimmed "name", else the "email", else "Expéditeur inconnu".
QString mailSender(const Json& from);
// HH:mm today, dd/MM this year, else dd/MM/yyyy; "" when absent or unreadable.
QString mailShortDate(const Json& date);
// dd/MM/yyyy à HH:mm; "" when absent or unreadable.
QString mailFullDate(const Json& date);
// The part of a MIME text before ";", trimmed, in lower case.
QString mailAttachmentType(const Json& mime);
// Addresses typed in one field: cut at runs of commas, semicolons and
// blanks, empty pieces and exact repeats dropped, in the typed order.
QStringList mailAddresses(const QString& text);
// "12 Ko" below 1 Mio (rounded up), else "1,5 Mo".
QString mailSizeText(qint64 bytes);
// True only for JSON true / false.
inline bool mailIsFalse(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    return value.is_boolean() && !value.get<bool>();
}
