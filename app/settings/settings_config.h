#pragma once

#include "core/utils/json.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The lenient readers of the field-service settings and of the mobile
// configuration lists: stored values come from several app versions, so a
// value of the wrong type falls back instead of failing.
namespace settings_config {

// A boolean itself; a number true unless 0; a text (trimmed, lower-cased)
// "1"/"true"/"yes"/"oui"/"actif" or "0"/"false"/"no"/"non"/"inactif";
// anything else the fallback.
bool _boolSetting(const Json& value, bool fallback);
// A number cut to its whole part; a text that parses as a whole number;
// anything else the fallback.
qint64 _intSetting(const Json& value, qint64 fallback);
// A number as a decimal; a text with "," read as "." that parses; else 0.
double _doubleSetting(const Json& value);
// The value's text, trimmed, when it is two digits, ":" and two digits; else the fallback.
QString _timeSetting(const Json& value, const QString& fallback);

// For each key in order, the value's text form, trimmed, when it exists
// and is not blank; "" when no key gives one.
QString _first(const Json& object, const QStringList& keys);

// The objects of the list under key: a list, or an object's "data" list.
QList<Json> _configList(const Json& config, const char* key);
// The objects of a member list of an item ("sub_types", "questions").
QList<Json> _memberList(const Json& item, const char* key);
// The first non-blank of "label", "name", "nom", "title", "titre", "question", "code".
QString _configLabel(const Json& item);
// The trimmed "description", else code • type (by its label) • Actif/Inactif.
QString _configSubtitle(const Json& item);
// The answer types of a sheet's questions, word and French label, in the
// order the editor offers them.
const QList<QPair<QString, QString>>& _responseTypes();
// A type's label ("oui_non" is "Oui / non"); an unknown word as it came.
QString _responseTypeLabel(const QString& type);
// The item's "id": a number cut, a text parsed; none otherwise.
std::optional<qint64> _rowId(const Json& item);
// The opaque colour of six hexadecimal digits ("#" removed, trimmed), else 0xFF4D79E6.
QColor _colorFromHex(const QString& text);

// The start time plus the tolerance (clamped to 0 … 240), past midnight
// starting again from 00:00.
QString _lateThresholdLabel(const QString& start, int tolerance);

inline constexpr QRgb kFallbackRowColor = 0xFF4D79E6;

} // namespace settings_config
