#pragma once

// The conversions the agenda's records are read with, shared by the board's
// and the settings' records. A value of the wrong kind where a number, a
// list or an object is required throws FormatException(backend::unexpectedAnswer()).

#include "core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace agenda::readers {

[[noreturn]] void agendaModelWrongKind();
// The value under key; null when absent.
const Json& agendaModelAt(const Json& object, const char* key);
// A string unchanged, any other value its text; absent or null gives
// fallback, and without one nothing: "null" is no text for a user.
QString agendaTextOf(const Json& object, const char* key, std::optional<QString> fallback = std::nullopt);
// A string, none when absent or null; any other kind throws.
std::optional<QString> agendaTextOrNone(const Json& object, const char* key);
bool agendaTrueOnlyIfTrue(const Json& object, const char* key);
bool agendaFalseOnlyIfFalse(const Json& object, const char* key);
std::optional<qint64> agendaIntOrNone(const Json& object, const char* key);
qint64 agendaIntOf(const Json& object, const char* key, qint64 fallback);
// The object under key, or an empty one when absent or not an object.
Json agendaInnerObject(const Json& object, const char* key);
// The objects of the list under key, in order; absent or null is empty.
QList<Json> agendaObjects(const Json& object, const char* key);
// An ISO date-time in local time; none when it does not read.
std::optional<QDateTime> agendaLocalTime(const Json& object, const char* key);
// The text of the value read as a whole decimal number ("17" and 17 alike).
std::optional<qint64> agendaWholeNumber(const Json& object, const char* key);

template <typename T, typename Read>
QList<T> agendaListOf(const Json& object, const char* key, Read read)
{
    QList<T> records;
    for (const Json& item : agendaObjects(object, key))
        records.append(read(item));
    return records;
}

} // namespace agenda::readers
