/*
 * Reads loosely typed JSON settings into plain values and display texts, giving a fallback or an
 * empty result where a value cannot be used. The scalar readers each take one value; _first picks
 * a text among several keys, and the labels and subtitles of list rows are built on it. Nothing is
 * kept between calls except constant tables and patterns, so the functions can be called in any
 * order.
 */
#include "settings/settings_config.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace settings_config {

// The fallback also covers null, lists, objects and words in neither list, so a blank text keeps
// the caller's default.
bool _boolSetting(const Json& value, bool fallback)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        const QString text = json::qstr(value.get<std::string>()).trimmed().toLower();
        static const QStringList yes{"1", "true", "yes", "oui", "actif"};
        static const QStringList no{"0", "false", "no", "non", "inactif"};
        if (yes.contains(text))
            return true;
        if (no.contains(text))
            return false;
    }
    return fallback;
}

qint64 _intSetting(const Json& value, qint64 fallback) { return json::intOf(value).value_or(fallback); }

double _doubleSetting(const Json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double number = json::qstr(value.get<std::string>()).replace(',', '.').trimmed().toDouble(&ok);
        if (ok && std::isfinite(number))
            return number;
    }
    return 0;
}

QString _timeSetting(const Json& value, const QString& fallback)
{
    if (value.is_null())
        return fallback;
    // Both parts need two digits: "08:00" is kept, "8:00" gives the fallback.
    static const QRegularExpression time(QStringLiteral("^\\d{2}:\\d{2}$"));
    const QString text = json::textOf(value).trimmed();
    return time.match(text).hasMatch() ? text : fallback;
}

QString _first(const Json& object, const QStringList& keys)
{
    if (!object.is_object())
        return {};
    for (const QString& key : keys) {
        const Json& value = json::at(object, key.toUtf8().constData());
        if (value.is_null())
            continue;
        const QString text = json::textOf(value).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// The result holds copies, so it may outlive item. Elements that are not objects are dropped, and
// a missing or differently shaped member gives an empty list.
QList<Json> _memberList(const Json& item, const char* key)
{
    const Json& value = json::at(item, key);
    const Json* list = &value;
    if (value.is_object() && value.contains("data"))
        list = &value["data"];
    QList<Json> objects;
    if (!list->is_array())
        return objects;
    for (const Json& element : *list)
        if (element.is_object())
            objects.append(element);
    return objects;
}

QList<Json> _configList(const Json& config, const char* key) { return _memberList(config, key); }

QString _configLabel(const Json& item)
{
    return _first(item, {"label", "name", "nom", "title", "titre", "question", "code"});
}

QString _configSubtitle(const Json& item)
{
    const QString description = _first(item, {"description"});
    if (!description.isEmpty())
        return description;
    QStringList parts;
    const QString code = _first(item, {"code"});
    if (!code.isEmpty())
        parts << code;
    const QString type = _first(item, {"type", "response_type"});
    if (!type.isEmpty())
        parts << _responseTypeLabel(type);
    // A null flag says nothing: neither "Actif" (the fallback) nor "Inactif".
    const Json& active = json::at(item, "active");
    const Json& flag = active.is_null() ? json::at(item, "enabled") : active;
    // The flag is judged by its text form, so the word lists of _boolSetting decide; a word in
    // neither list counts as "Actif".
    if (!flag.is_null())
        parts << (_boolSetting(Json(json::str(json::textOf(flag))), true) ? QStringLiteral("Actif") : QStringLiteral("Inactif"));
    return parts.join(QStringLiteral(" • "));
}

const QList<QPair<QString, QString>>& _responseTypes()
{
    static const QList<QPair<QString, QString>> types{{QStringLiteral("texte"), QStringLiteral("Texte")},
                                                      {QStringLiteral("texte_long"), QStringLiteral("Texte long")},
                                                      {QStringLiteral("oui_non"), QStringLiteral("Oui / non")},
                                                      {QStringLiteral("choix_unique"), QStringLiteral("Choix unique")},
                                                      {QStringLiteral("photos"), QStringLiteral("Photos")}};
    return types;
}

QString _responseTypeLabel(const QString& type)
{
    for (const auto& [word, label] : _responseTypes())
        if (word == type)
            return label;
    return type;
}

std::optional<qint64> _rowId(const Json& item) { return json::intOf(json::at(item, "id")); }

QColor _colorFromHex(const QString& text)
{
    static const QRegularExpression six(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    // Trimming comes after the "#" is removed, so "# 3157A4" still reads. The pattern then
    // guarantees that toUInt gets six hexadecimal digits.
    const QString digits = QString(text).remove('#').trimmed();
    if (six.match(digits).hasMatch())
        return QColor(QRgb(0xFF000000u | digits.toUInt(nullptr, 16)));
    return QColor(kFallbackRowColor);
}

// "23:50" with a tolerance of 30 gives 1430 + 30 = 1460 minutes, 20 past midnight, so "00:20". A
// start without exactly one ":" comes back unchanged; unreadable hours count as 8 and unreadable
// minutes as 0.
QString _lateThresholdLabel(const QString& start, int tolerance)
{
    const QStringList parts = start.split(':');
    if (parts.size() != 2)
        return start;
    bool ok = false;
    int hours = parts[0].toInt(&ok);
    if (!ok)
        hours = 8;
    int minutes = parts[1].toInt(&ok);
    if (!ok)
        minutes = 0;
    // The second modulo keeps a negative start within the day: "-1:00" with no tolerance is -60,
    // then 1380, so "23:00".
    const int total = ((hours * 60 + minutes + std::clamp(tolerance, 0, 240)) % 1440 + 1440) % 1440;
    return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
}

} // namespace settings_config
