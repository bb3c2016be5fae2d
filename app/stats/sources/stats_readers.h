#pragma once

// Lenient readers of a statistics answer shared by the report sources:
// wrong kinds read as empty and unparsable numbers as 0, except where a
// source insists on a kind (statsStrict*), which fails in French.

#include "core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace stats_read {

// The text shown when an answer has a key of the wrong kind.
QString unexpectedAnswer();

QString text(const Json& value);
// A number as it is, else its text parsed (a point for decimals), else 0.
double number(const Json& value);
// The value when it is an object, else an empty object.
Json object(const Json& value);
// The elements of a list; anything but a list gives none.
QList<Json> elements(const Json& value);

// Null and objects pass; anything else fails with a FormatException.
Json strictObject(const Json& value);
// Null gives none; a list gives its objects; anything else fails.
QList<Json> strictObjects(const Json& value);
// Null gives none; a list gives all its elements; anything else fails.
QList<Json> strictElements(const Json& value);

// "2024-03-05" of a local day.
QString isoDay(const QDateTime& day);
// An ISO date (or date-time) as "05/03/2024"; "—" when missing or not a date.
QString dateCell(const Json& value);

} // namespace stats_read
