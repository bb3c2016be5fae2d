#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>

// Dotted paths into JSON settings documents ("settings.shop_color"). A path
// is split on every "." with no escaping: "" is one empty step, "a..b" holds
// an empty step between a and b. Numeric steps are object keys only.

// The value at path, or null when a step meets something that is not an
// object (lists are never entered) or a missing key.
Json readPath(const Json& root, const QString& path);

// Stores value at path inside map (an object), creating the parents; a
// parent that is not an object is replaced by an empty one. A null value
// leaves the key present, holding null.
void writePath(Json& map, const QString& path, Json value);

// A copy of an object, or a new empty object for anything else.
Json settingsMap(const Json& value);

// The objects of a list, copied, in order (other items skipped); null gives
// an empty list. Anything else is refused with a FormatException.
QList<Json> settingsList(const Json& value);

// The "data" object of an answer; anything else is refused with a FormatException.
Json settingsDataObject(const Json& answer);
