/*
 * Turns the backend's JSON for a technician's day and for one task into typed data, in two stages.
 * The first stage flattens the nested answer into a map with French keys, filling gaps with
 * defaults and throwing when a list or section is of the wrong kind. The second stage reads that
 * map into structs through stricter readers that accept real numbers and real booleans but not
 * their text forms. A key written by the first stage must therefore keep its name and JSON kind
 * for the second. No state is kept between calls beyond constant texts and patterns.
 */
#include "intervention/models/prestation_journaliere_models.h"

#include "core/http/backend_answer.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/utils/money.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace prestation {

// Does not return: callers rely on the throw to leave, and go on reading the value as the right
// kind without another test.
void _typeError() { throw Exception(backend::unexpectedAnswer()); }

// Reads a whole number from an integer, a float or a text. An empty result means null or
// unreadable, so each caller picks its own default with value_or.
std::optional<qint64> _asInt(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    // Unsigned first: the library counts an unsigned number as an integer too.
    if (value.is_number_unsigned()) {
        // A value above the signed maximum, such as 9223372036854775808, gives no number;
        // converting it would wrap to a negative one.
        const quint64 number = value.get<quint64>();
        if (number > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return checked::truncated(value.get<double>());
    bool ok = false;
    // The whole trimmed text must be an integer: " 42 " gives 42, while "42.5" and an empty text
    // give nothing.
    const qint64 parsed = json::textOf(value).trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// The decimal counterpart of _asInt, with the same meaning for an empty result. It does not let an
// infinite or undefined number through, so sums made from its results start from finite values.
std::optional<double> _asDouble(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    QString text = json::textOf(value).trimmed();
    // A decimal comma is accepted: "12,5" becomes 12.5. A thousands separator is not: "1,234.5"
    // becomes "1.234.5", which fails to parse and gives nothing.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    // The finiteness test is needed besides ok, because Qt also parses words such as "inf" and
    // "nan" successfully.
    if (!ok || !std::isfinite(parsed))
        return std::nullopt;
    return parsed;
}

// The lenient reading of a flag: any number but zero is true, and so are four words in any letter
// case. Everything else, null included, is false. prestationIsTrue is the strict counterpart.
bool _asBool(const Json& value)
{
    if (value.is_null())
        return false;
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    const QString text = json::textOf(value).trimmed().toLower();
    return text == u"1" || text == u"true" || text == u"yes" || text == u"oui";
}

// Null counts as an empty list, but another kind that is not an array throws. Entries that are not
// objects are dropped silently, so callers can read keys from each item without checking it.
QList<Json> _list(const Json& value)
{
    QList<Json> items;
    if (value.is_null())
        return items;
    if (!value.is_array())
        _typeError();
    for (const Json& entry : value)
        if (entry.is_object())
            items.append(entry);
    return items;
}

// Same contract as _list for a section: null becomes an empty object, whose keys then all take
// their defaults, and any other kind throws.
Json _object(const Json& value)
{
    if (value.is_null())
        return Json::object();
    if (!value.is_object())
        _typeError();
    return value;
}

namespace {

// The calendar day an ISO date or date-time text starts with.
QDate prestationCalendarDay(const QString& text)
{
    // After the date only the end, or a "T" or space followed by anything, is allowed. The time
    // part is ignored, not converted, so a zone offset cannot move the day.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{4})-(\\d{2})-(\\d{2})(?:[T ].*)?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    // Digits that form no real day, such as 2024-02-31, pass the pattern but give an invalid date;
    // callers test isValid.
    return QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
}

} // namespace

// The ISO 8601 week number, or 0 when the text holds no valid date. The Thursday of a week decides
// which year it belongs to. For 2024-05-15 that Thursday is 16 May and the first one of the year
// is 4 January, 133 days earlier, so the result is 1 + 19 = 20.
int _weekNumber(const QString& text)
{
    const QDate day = prestationCalendarDay(text);
    if (!day.isValid())
        return 0;
    // Julian day numbers count calendar days: no time zone, no daylight saving.
    const qint64 thursday = day.toJulianDay() - (day.dayOfWeek() - 1) + 3;
    // The year is taken from the Thursday, not from the day itself: Monday 2024-12-30 has its
    // Thursday on 2025-01-02 and so falls in week 1 of 2025.
    const int year = QDate::fromJulianDay(thursday).year();
    // 4 January always lies in ISO week 1, so the Thursday of its week is the one to count from.
    const QDate fourth(year, 1, 4);
    const qint64 firstThursday = fourth.toJulianDay() - (fourth.dayOfWeek() - 1) + 3;
    // Both dates are Thursdays, so their distance is a multiple of seven and the division leaves
    // no remainder.
    return int(1 + (thursday - firstThursday) / 7);
}

} // namespace prestation

using namespace prestation;

// The switch has no default label, which lets a compiler warn when an enumerator is added; the
// last return also serves any value outside the enum.
QString timelineItemTypeText(TimelineItemType type)
{
    switch (type) {
    case TimelineItemType::play:
        return QStringLiteral("TimelineItemType.play");
    case TimelineItemType::stop:
        return QStringLiteral("TimelineItemType.stop");
    case TimelineItemType::intervention:
        break;
    }
    return QStringLiteral("TimelineItemType.intervention");
}

namespace {

// The same colour is written as 0xFF4A87EE in _parseHexColor, as the result for unreadable text;
// change both together.
const QString& prestationDefaultColor()
{
    static const QString text = QStringLiteral("#4A87EE");
    return text;
}

// The value under key when present and not null, else fallback (as JSON).
Json prestationOr(const Json& object, const char* key, const Json& fallback)
{
    const Json& value = json::at(object, key);
    return value.is_null() ? fallback : value;
}

// The text form of the value under key when present and not null, else fallback.
QString prestationTextOr(const Json& object, const char* key, const QString& fallback)
{
    return json::optText(object, key).value_or(fallback);
}

// The first of the keys whose value is present and not null, as text.
std::optional<QString> prestationFirstText(const Json& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (std::optional<QString> text = json::optText(object, key))
            return text;
    return std::nullopt;
}

// Unlike prestationFirstText, this also passes over values that are present but unreadable: with
// "abc" under the first key and 30 under the second it gives 30. A zero is a value and ends the
// search.
std::optional<double> prestationFirstDouble(const Json& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (std::optional<double> number = _asDouble(json::at(object, key)))
            return number;
    return std::nullopt;
}

// Follows the same rule for whole numbers: unreadable values are skipped and a zero is accepted,
// so the order of the keys is their priority.
std::optional<qint64> prestationFirstInt(const Json& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (std::optional<qint64> number = _asInt(json::at(object, key)))
            return number;
    return std::nullopt;
}

Json prestationText(const QString& text) { return Json(json::str(text)); }

// Readers of the French maps: the map is ours, so only numbers count.
qint64 mapInt(const Json& map, const char* key)
{
    const Json& value = json::at(map, key);
    // A numeric text such as "12" gives 0 here although _asInt alone would read it as 12. A number
    // that _asInt refuses also ends as 0.
    return value.is_number() ? _asInt(value).value_or(0) : 0;
}

// The fallback replaces a value that is missing or not a number; a stored 0 is returned as 0.
double mapDouble(const Json& map, const char* key, double fallback = 0)
{
    const Json& value = json::at(map, key);
    return value.is_number() ? value.get<double>() : fallback;
}

QString mapText(const Json& map, const char* key) { return json::textOf(json::at(map, key)); }

// Only the JSON value true counts; 1 and "true" read as false. Flags must therefore be stored in
// the map as real booleans.
bool mapBool(const Json& map, const char* key) { return json::at(map, key) == Json(true); }

// A missing or wrongly typed section becomes an empty object instead of throwing, which is where
// it differs from _object.
Json mapObject(const Json& map, const char* key)
{
    const Json& value = json::at(map, key);
    return value.is_object() ? value : Json::object();
}

// Builds a typed list from a JSON array; T needs a static fromJson taking one object. It goes
// through _list, so null gives an empty list and a value that is no array throws.
template <typename T>
QList<T> mapItems(const Json& list)
{
    QList<T> items;
    for (const Json& entry : _list(list))
        items.append(T::fromJson(entry));
    return items;
}

} // namespace

// ---- technician day

Json _workerFromDailyServiceApi(const Json& worker)
{
    // With no day section the result is still complete: the hours read "--:--", the percentage is
    // 0 and the play and stop lists are empty.
    const Json day = _object(json::at(worker, "day"));
    const QString date = prestationTextOr(worker, "date", QString());

    Json details = Json::array();
    for (const Json& intervention : _list(json::at(worker, "interventions"))) {
        const qint64 id = _asInt(json::at(intervention, "id")).value_or(0);
        const Json status = _object(json::at(intervention, "status"));
        const Json workType = _object(json::at(intervention, "work_type"));
        QList<Json> presentations = _list(json::at(intervention, "presentations"));
        // An intervention without presentations would produce no row and vanish from the day. One
        // row is made up for it from its own work type and duration, with its id doubling as the
        // detail id.
        if (presentations.isEmpty()) {
            Json only = Json::object();
            only["detail_id"] = id;
            only["work_type_label"] = prestationOr(workType, "label", "Intervention");
            only["work_type_color"] = prestationOr(workType, "color", json::str(prestationDefaultColor()));
            only["minutes"] = _asInt(json::at(intervention, "duration_minutes")).value_or(0);
            presentations.append(only);
        }
        // Each presentation becomes one flat row that repeats the intervention's id, client,
        // status and hours. TechnicianDayData::fromListApi later groups the rows again by that id
        // and turns each into a badge.
        for (const Json& presentation : presentations) {
            Json row = Json::object();
            row["id"] = id;
            // Presentations without a detail id take the intervention's, so several of them in one
            // intervention share the same idDetail.
            row["idDetail"] = _asInt(json::at(presentation, "detail_id")).value_or(id);
            row["client"] = prestationText(prestationTextOr(intervention, "client", QStringLiteral("Client non renseigné")));
            row["status"] = prestationText(prestationFirstText(status, {"label", "code"}).value_or(QString()));
            row["heureDebut"] = prestationText(prestationTextOr(intervention, "started_at", QStringLiteral("--:--")));
            row["heureFin"] = prestationText(prestationTextOr(intervention, "ended_at", QStringLiteral("--:--")));
            row["typeTravail"] = prestationText(prestationTextOr(presentation, "work_type_label", QStringLiteral("Intervention")));
            row["typeTravailCouleur"] = prestationText(prestationTextOr(presentation, "work_type_color", prestationDefaultColor()));
            // The original minutes win over the plain ones when both are readable, even when they
            // are 0.
            const qint64 minutes = prestationFirstInt(presentation, {"original_minutes", "minutes"}).value_or(0);
            // The map carries milliseconds: 45 minutes are stored as 2700000, and fromListApi
            // divides by the same 60000 to get the minutes back.
            row["dureeDeteail"] = 60000 * minutes;
            details.push_back(std::move(row));
        }
    }

    Json play = Json::array();
    Json stop = Json::array();
    for (const Json& session : _list(json::at(day, "sessions"))) {
        // One session feeds both lists, its start going to play and its end to stop. A session
        // whose end reads as empty text adds only a play entry, so the two lists may differ in
        // length.
        for (const auto& [key, list] : {std::pair{"started_at", &play}, std::pair{"ended_at", &stop}}) {
            const QString time = json::textOf(json::at(session, key));
            if (!time.isEmpty())
                list->push_back(Json{{"heure", json::str(time)}});
        }
    }

    Json map = Json::object();
    map["nom"] = prestationText(prestationTextOr(worker, "name", QString()));
    map["couleur"] = prestationText(prestationTextOr(worker, "color", prestationDefaultColor()));
    map["date"] = prestationText(date);
    // Derived from the date text rather than read from the answer; a missing date gives 0.
    map["numeroSemaine"] = _weekNumber(date);
    map["heureDebut"] = prestationText(prestationTextOr(day, "started_at", QStringLiteral("--:--")));
    map["heureFin"] = prestationText(prestationTextOr(day, "ended_at", QStringLiteral("--:--")));
    map["pourcentJournee"] = _asInt(json::at(day, "progress_percent")).value_or(0);
    map["play"] = std::move(play);
    map["stop"] = std::move(stop);
    map["details"] = std::move(details);
    return map;
}

// Brings a time to hours and minutes of two digits: "8:5:30" becomes "08:05", the seconds being
// dropped. Empty text becomes "--:--", which itself passes through unchanged, and text without a
// colon is returned trimmed. The padding matters because fromListApi sorts interventions by this
// text.
QString TechnicianDayData::_formatApiTimeShort(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("--:--");
    const QString trimmed = text.trimmed();
    if (!trimmed.contains(QLatin1Char(':')))
        return trimmed;
    const QStringList parts = trimmed.split(QLatin1Char(':'));
    return parts.value(0).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':') + parts.value(1).rightJustified(2, QLatin1Char('0'));
}

// Minutes since midnight, used as a sort key: "08:30" gives 510. Text without a colon and the
// placeholder "--:--" both give 0, so unknown times sort to the start of the day.
qint64 TechnicianDayData::_timeToMinutes(const QString& time)
{
    const QStringList parts = time.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return 0;
    // Read in 32 bits and counted in 64: a stray "99999999:00" cannot overflow.
    bool ok = false;
    const qint64 hours = parts[0].toInt(&ok);
    const qint64 minutes = parts[1].toInt(&ok);
    // toInt returns 0 on failure, so unreadable hours already count as 0; ok tells only about the
    // minutes, the last part read.
    return (hours * 60) + (ok ? minutes : 0);
}

// Makes a short French label: "2024-03-15" gives "Vendredi 15/03". Text that holds no valid date
// is shown as received.
QString TechnicianDayData::_formatDateLabel(const QString& text)
{
    static const char* const names[] = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"};
    const QDate day = prestationCalendarDay(text);
    if (!day.isValid())
        return text;
    // Qt numbers the days from 1 for Monday to 7 for Sunday, hence the minus one into a table that
    // starts with Monday.
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(names[day.dayOfWeek() - 1]), day.toString(QStringLiteral("dd/MM")));
}

// Accepts the digits with or without "#". Six digits have no alpha and get FF in front, so
// "#4A87EE" becomes 0xFF4A87EE; eight digits are read as alpha, red, green, blue. Text that is not
// hexadecimal gives the default colour.
QRgb TechnicianDayData::_parseHexColor(const QString& text)
{
    // Sixteen digits are the most that fit in 64 bits. The pattern also rejects a "0x" prefix,
    // which toULongLong would accept in base 16.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,16}$"));
    QString digits = QString(text).remove(QLatin1Char('#')).trimmed();
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    if (!hex.match(digits).hasMatch())
        return 0xFF4A87EE;
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, 16);
    // The mask keeps the lowest 32 bits, so of a longer number only the last eight digits count.
    return ok ? QRgb(value & 0xFFFFFFFFu) : 0xFF4A87EE;
}

// Text made only of spaces counts as empty and the search goes on; the result is trimmed, and is
// empty when no value qualifies.
QString TechnicianDayData::_firstNonEmpty(const QList<Json>& values)
{
    for (const Json& value : values) {
        const QString text = json::textOf(value).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// The second stage for a day, reading the keys that _workerFromDailyServiceApi writes. It regroups
// the rows into interventions with badges, sorts them, then merges them with the play and stop
// times into one timeline.
TechnicianDayData TechnicianDayData::fromListApi(const Json& map)
{
    // Rows grouped by intervention id, in the order of their first row.
    QList<QList<Json>> groups;
    // Runs in step with groups: the id at an index belongs to the group at that index, so the two
    // must be appended to together. Rows without a numeric id all fall into the group of id 0.
    QList<qint64> groupIds;
    for (const Json& row : _list(json::at(map, "details"))) {
        const qint64 id = mapInt(row, "id");
        const qsizetype at = groupIds.indexOf(id);
        if (at < 0) {
            groupIds.append(id);
            groups.append(QList<Json>{row});
        } else {
            groups[at].append(row);
        }
    }

    TechnicianDayData day;
    for (const QList<Json>& rows : groups) {
        // The client, hours and status are taken from the first row alone; the first stage repeats
        // the same values on each row of an intervention.
        const Json& first = rows.first();
        InterventionData intervention;
        intervention.id = mapInt(first, "id");
        intervention.client = mapText(first, "client").trimmed();
        intervention.startTime = _formatApiTimeShort(mapText(first, "heureDebut"));
        intervention.endTime = _formatApiTimeShort(mapText(first, "heureFin"));
        const QString status = mapText(first, "status").trimmed();
        // One status is recognised in any letter case and shown in a fixed spelling. Another
        // non-empty status is shown as received, and an empty one leaves the label as the struct
        // initialises it.
        if (status.toLower() == u"my tiskrel")
            intervention.statusLabel = QStringLiteral("TIskreL");
        else if (!status.isEmpty())
            intervention.statusLabel = status;
        for (const Json& row : rows) {
            InterventionBadgeData badge;
            badge.idDetail = mapInt(row, "idDetail");
            // The two more specific keys win when a map has them; the first stage writes only
            // typeTravail.
            badge.label = _firstNonEmpty({json::at(row, "typeTravailLibelle"), json::at(row, "typeTravailLabel"), json::at(row, "typeTravail")});
            if (badge.label.isEmpty())
                badge.label = QStringLiteral("Type non défini");
            // Back from milliseconds to whole minutes: 2700000 / 60000 gives 45. A result that
            // cannot be held as a whole number counts as 0.
            badge.minutes = checked::rounded(mapDouble(row, "dureeDeteail") / 60000.0).value_or(0);
            badge.color = _parseHexColor(json::optText(row, "typeTravailCouleur").value_or(prestationDefaultColor()));
            intervention.badges.append(badge);
        }
        day.interventions.append(intervention);
    }
    // Comparing text works because the hours are padded: "08:05" sorts before "10:00", where an
    // unpadded "8:05" would not. "--:--" comes first, as a dash sorts before digits. This must
    // precede the timeline, which copies the interventions in this order.
    std::stable_sort(day.interventions.begin(), day.interventions.end(),
                     [](const InterventionData& a, const InterventionData& b) { return a.startTime < b.startTime; });

    // The filling order matters: plays, then stops, then interventions. The stable sort below
    // keeps that order for equal times, so at 08:00 the play comes before an intervention starting
    // at 08:00.
    for (const auto& [key, type] : {std::pair{"play", TimelineItemType::play}, std::pair{"stop", TimelineItemType::stop}})
        for (const Json& entry : _list(json::at(map, key)))
            day.timeline.append({type, _formatApiTimeShort(mapText(entry, "heure")), std::nullopt});
    for (const InterventionData& intervention : day.interventions)
        day.timeline.append({TimelineItemType::intervention, intervention.startTime, intervention});
    // Compares minutes instead of text. Entries with an unreadable time count as 0 and lead the
    // timeline.
    std::stable_sort(day.timeline.begin(), day.timeline.end(), [](const TimelineItemData& a, const TimelineItemData& b) {
        return _timeToMinutes(a.time) < _timeToMinutes(b.time);
    });

    day.name = mapText(map, "nom").trimmed();
    day.color = _parseHexColor(json::optText(map, "couleur").value_or(prestationDefaultColor()));
    day.weekLabel = QStringLiteral("S") + QString::number(mapInt(map, "numeroSemaine"));
    // The raw text is kept beside the label made from it, so the day can still be identified by
    // its date.
    day.date = mapText(map, "date");
    day.dateLabel = _formatDateLabel(day.date);
    day.startTime = _formatApiTimeShort(mapText(map, "heureDebut"));
    day.endTime = _formatApiTimeShort(mapText(map, "heureFin"));
    day.progressLabel = QString::number(mapInt(map, "pourcentJournee")) + QStringLiteral(" %");
    return day;
}

// ---- task under review

namespace {

// What an answer value reads as on screen: lists and objects spelt out, booleans in French.
QString _answerValueToString(const Json& value)
{
    // Works by recursion, so nested values are spelt out at any depth: [true, "", {"a": 1}] reads
    // "Oui, a: 1". Blank elements of a list are left out so that no stray comma appears.
    QStringList parts;
    if (value.is_array()) {
        for (const Json& element : value) {
            const QString text = _answerValueToString(element);
            if (!text.trimmed().isEmpty())
                parts << text;
        }
        return parts.join(QStringLiteral(", "));
    }
    if (value.is_object()) {
        for (const auto& [key, element] : value.items()) {
            // The key is part of the text, so an entry with an empty value is still listed, as its
            // key and a colon.
            const QString text = json::qstr(key) + QStringLiteral(": ") + _answerValueToString(element);
            if (!text.trimmed().isEmpty())
                parts << text;
        }
        return parts.join(QStringLiteral(", "));
    }
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("Oui") : QStringLiteral("Non");
    return json::textOf(value);
}

// Identifiers the backend always writes as numbers: any other kind is a broken answer.
void prestationStrictNumber(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    // Stricter than _asInt: the text "12" throws here. Null passes, which leaves the identifier
    // optional.
    if (!value.is_null() && !value.is_number())
        _typeError();
}

// Only the JSON value true counts, so 1 or "true" gives false, where _asBool would give true.
bool prestationIsTrue(const Json& object, const char* key) { return json::at(object, key) == Json(true); }

// An absent number is stored as null, not 0, so that DetailMetier::fromJson can tell "no value"
// from a real zero.
Json prestationOptionalNumber(std::optional<double> number) { return number ? Json(*number) : Json(nullptr); }

// An explicit mode_prix decides alone: an unknown one becomes "normal" without a look at the
// words. Only when it is absent do the words count, so a label such as "Forfait pose" gives
// "forfait". "interne" can come only from mode_prix.
QString prestationPricingMode(const Json& entry, const QString& words)
{
    const Json& mode = json::at(entry, "mode_prix");
    if (!mode.is_null()) {
        const QString normalised = json::textOf(mode).trimmed().toLower();
        return normalised == u"forfait" || normalised == u"interne" ? normalised : QStringLiteral("normal");
    }
    return words.toLower().contains(QStringLiteral("forfait")) ? QStringLiteral("forfait") : QStringLiteral("normal");
}

} // namespace

namespace prestation {

// Keeps the first item of each id, in the original order, so that a selection stored as an id
// points to one item. Items whose id is not a number count as id 0.
Json _uniqueCatalogItems(const Json& items)
{
    Json unique = Json::array();
    QList<qint64> seen;
    for (const Json& item : items) {
        const qint64 id = mapInt(item, "id");
        if (seen.contains(id))
            continue;
        seen.append(id);
        unique.push_back(item);
    }
    return unique;
}

// Builds the job types offered for a task. The result is never empty: with no entries, one
// placeholder with id 0 stands in, which leaves _validCatalogSelection something to choose.
Json _jobTypes(const Json& catalogs)
{
    QList<Json> entries = _list(json::at(catalogs, "job_types"));
    if (entries.isEmpty())
        entries.append(Json{{"id", 0}, {"label", "À compléter"}});
    Json items = Json::array();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Json& entry = entries[i];
        Json item = Json::object();
        // An entry without a readable id is given its position counted from 1, so the third gets
        // 3. If an earlier entry already has that id, the later one is dropped by
        // _uniqueCatalogItems.
        item["id"] = _asInt(json::at(entry, "id")).value_or(i + 1);
        item["label"] = prestationText(prestationFirstText(entry, {"libelle", "label", "code"}).value_or(QStringLiteral("À compléter")));
        // The choice of key rests on taux_horaire being there, not on its being readable: if it
        // holds text that is no number, the rate is 0 and prixHoraire is not tried.
        const Json& rate = json::has(entry, "taux_horaire") ? json::at(entry, "taux_horaire") : json::at(entry, "prixHoraire");
        item["prixHoraire"] = _asDouble(rate).value_or(0);
        // This rate and the threshold below stay null when absent; DetailMetier::rateFor applies
        // the conditional rate only when both are set.
        item["conditionalHourlyRate"] = prestationOptionalNumber(_asDouble(json::at(entry, "taux_horaire_conditionnel")));
        item["materialSaleThreshold"] = prestationOptionalNumber(_asDouble(json::at(entry, "seuil_vente_materiel")));
        items.push_back(std::move(item));
    }
    return _uniqueCatalogItems(items);
}

// Same build as _jobTypes, but the kind of work and its pricing mode are also worked out here,
// from explicit fields first and from words in the code and label otherwise.
Json _workTypes(const Json& catalogs)
{
    QList<Json> entries = _list(json::at(catalogs, "work_types"));
    if (entries.isEmpty())
        entries.append(Json{{"id", 0}, {"code", "intervention"}});
    Json items = Json::array();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Json& entry = entries[i];
        const Json& sav = json::at(entry, "est_sav");
        // The flag may arrive as true or as the number 1; any other number and any text count as
        // false.
        const bool isSav = sav == Json(true) || (sav.is_number() && sav.get<double>() == 1);
        // The code and the label are searched together. The space keeps the end of one and the
        // start of the other from forming a word.
        const QString words = json::textOf(json::at(entry, "code")) + QLatin1Char(' ')
            + prestationFirstText(entry, {"libelle", "label"}).value_or(QString());
        Json item = Json::object();
        item["id"] = _asInt(json::at(entry, "id")).value_or(i + 1);
        item["label"] = prestationText(prestationFirstText(entry, {"libelle", "label", "code"}).value_or(QStringLiteral("Intervention")));
        item["isSav"] = isSav;
        // Lowering the case first turns "É" into "é", so replacing the one accented letter covers
        // both: "RÉGIE" matches "regie". An entry flagged est_sav is never regie, whatever its
        // words say.
        item["isRegie"] = !isSav && words.toLower().replace(QStringLiteral("é"), QStringLiteral("e")).contains(QStringLiteral("regie"));
        item["pricingMode"] = prestationText(prestationPricingMode(entry, words));
        items.push_back(std::move(item));
    }
    return _uniqueCatalogItems(items);
}

// Here label is preferred to libelle, the reverse of the two catalogues above. The placeholder has
// no id, so it gets position 1 rather than 0.
Json _billingTargets(const Json& catalogs)
{
    QList<Json> entries = _list(json::at(catalogs, "billing_targets"));
    if (entries.isEmpty())
        entries.append(Json{{"code", "client"}, {"label", "Client"}});
    Json items = Json::array();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Json& entry = entries[i];
        Json item = Json::object();
        item["id"] = _asInt(json::at(entry, "id")).value_or(i + 1);
        item["label"] = prestationText(prestationFirstText(entry, {"label", "libelle", "code"}).value_or(QStringLiteral("Client")));
        items.push_back(std::move(item));
    }
    return _uniqueCatalogItems(items);
}

// Returns an id that exists in items: the selected one if present, else the first item's. With 9
// selected and items 3 and 5 the result is 3. Only a list without any integer id gives 0.
qint64 _validCatalogSelection(const Json& selected, const Json& items)
{
    const std::optional<qint64> id = _asInt(selected);
    for (const Json& item : items)
        if (id && json::at(item, "id").is_number_integer() && json::at(item, "id").get<qint64>() == *id)
            return *id;
    for (const Json& item : items)
        if (json::at(item, "id").is_number_integer())
            return json::at(item, "id").get<qint64>();
    return 0;
}

} // namespace prestation

// The first stage for a task: flattens its sections into the map that
// PrestationDetailData::fromJson reads. Most values are converted here; supplementary, complements
// and merge are passed on with their backend keys, after their lists have been checked.
Json _detailFromDailyServiceApi(const Json& task)
{
    // Each section is checked before anything is built, so a wrongly typed one throws at once,
    // while an absent one becomes empty and yields defaults.
    const Json client = _object(json::at(task, "client"));
    const Json schedule = _object(json::at(task, "schedule"));
    const Json work = _object(json::at(task, "work"));
    const Json travel = _object(json::at(task, "travel"));
    const Json pricing = _object(json::at(task, "pricing"));
    const Json pause = _object(json::at(task, "pause"));
    const Json selection = _object(json::at(task, "selection"));
    const Json merge = _object(json::at(task, "merge"));
    const Json materials = _object(json::at(task, "materials"));
    const Json catalogs = _object(json::at(task, "catalogs"));
    const Json assistant = _object(json::at(task, "assistant"));
    const Json supplementary = _object(json::at(task, "supplementary"));
    const Json complements = _object(json::at(task, "complements"));
    const Json originalSelection = _object(json::at(task, "original_selection"));
    (void)_object(json::at(task, "billing_record"));
    // A task counts as billed when a billing record exists, whatever it contains; the check above
    // has already thrown for a record that is neither null nor an object.
    const bool billed = json::at(task, "billing_record").is_object();

    Json m = Json::object();
    // A task without its own detail id is identified by its intervention's id.
    m["idDetail"] = prestationFirstInt(task, {"detail_id", "intervention_id"}).value_or(0);
    m["idIntervention"] = _asInt(json::at(task, "intervention_id")).value_or(0);
    m["taskIndex"] = _asInt(json::at(task, "task_index")).value_or(0);
    m["date"] = prestationText(json::textOf(json::at(task, "date")));
    m["prixKm"] = _asDouble(json::at(pricing, "km_rate")).value_or(0);
    m["prixKmParDefaut"] = prestationFirstDouble(pricing, {"default_km_rate", "km_rate"}).value_or(0);
    // A pause without minutes counts as 30 here. The encodage section further down reads the same
    // field with 0 as its default.
    const double pauseMinutes = _asDouble(json::at(pause, "minutes")).value_or(30);
    m["tempsPauseMidi"] = pauseMinutes;
    m["tempsPauseMidiParDefaut"] = prestationFirstDouble(pause, {"original_minutes", "minutes"}).value_or(30);
    // Being enabled is not enough: a pause of 0 minutes is never deducted by default.
    m["deduirePauseMidiParDefaut"] = _asBool(json::at(pause, "enabled")) && pauseMinutes > 0;
    // The measured time comes first and the billable one is only a fallback; encodage uses the
    // reverse order. With 95 original and 90 billable minutes, tempsTravail is 95 here and 90 in
    // encodage.
    const double workMinutes = prestationFirstDouble(work, {"original_minutes", "billable_minutes"}).value_or(0);
    const double travelMinutes = prestationFirstDouble(travel, {"actual_minutes", "billable_minutes"}).value_or(0);
    m["tempsTravail"] = workMinutes;
    m["tempsDeplacement"] = travelMinutes;
    m["distanceDeplacement"] = _asDouble(json::at(travel, "distance_km")).value_or(0);
    m["prixDeplacement"] = _asDouble(json::at(pricing, "travel_amount")).value_or(0);
    m["prixMo"] = _asDouble(json::at(pricing, "labor_amount")).value_or(0);
    // Adds the two times chosen above, not the billable ones when the others exist: 95 minutes of
    // work and 20 of travel give 115.
    m["dureeTotale"] = workMinutes + travelMinutes;
    m["prixTotalMoDepla"] = _asDouble(json::at(pricing, "total_amount")).value_or(0);
    m["tarifHoraire"] = _asDouble(json::at(pricing, "hourly_rate")).value_or(0);
    m["tarifHoraireManuel"] = prestationIsTrue(pricing, "hourly_rate_manual");
    // The edited description takes precedence over the assistant's; the latter is also kept on its
    // own as travailOriginal in encodage. The material text below follows the same pattern.
    m["travailRealise"] = prestationText(prestationFirstText(work, {"description_edited", "description_from_assistant"}).value_or(QString()));
    m["materiel"] = prestationText(prestationFirstText(materials, {"edited_text", "assistant_text"}).value_or(QString()));
    m["pa"] = _asDouble(json::at(materials, "purchase_amount")).value_or(0);
    m["pv"] = _asDouble(json::at(materials, "sale_amount")).value_or(0);
    m["prixMaterielACalculer"] = prestationIsTrue(materials, "price_pending");

    m["client"] = Json{{"id", _asInt(json::at(client, "id")).value_or(0)},
                       {"nom", json::str(prestationTextOr(client, "name", QStringLiteral("Client non renseigné")))},
                       {"adresse", json::str(prestationTextOr(client, "address", QString()))},
                       {"idAdresse", 0},
                       {"aConfirmer", prestationIsTrue(client, "needs_confirmation")}};
    m["horaire"] = Json{{"heureDebut", json::str(prestationTextOr(schedule, "started_at", QStringLiteral("--:--")))},
                        {"heureFin", json::str(prestationTextOr(schedule, "ended_at", QStringLiteral("--:--")))}};

    // The catalogues must exist before the selection, because each selected id is validated
    // against the very items that are stored in listes.
    const Json metiers = _jobTypes(catalogs);
    const Json typesTravail = _workTypes(catalogs);
    const Json encoderDans = _billingTargets(catalogs);
    m["selection"] = Json{{"typeTache", _validCatalogSelection(json::at(selection, "job_type_id"), metiers)},
                          {"typeTravail", _validCatalogSelection(json::at(selection, "work_type_id"), typesTravail)},
                          {"encoderDansId", _validCatalogSelection(json::at(selection, "billing_target_id"), encoderDans)},
                          {"savInvoice", prestationIsTrue(selection, "sav_invoice")},
                          {"savChantier", prestationIsTrue(selection, "sav_chantier")}};
    m["listes"] = Json{{"metiers", metiers}, {"typeTravail", typesTravail}, {"encoderDans", encoderDans}};

    // Task photos carry no group; their id is not kept.
    Json photos = Json::array();
    for (const Json& photo : _list(json::at(task, "photos")))
        photos.push_back(Json{{"url", json::str(json::textOf(json::at(photo, "url")))},
                              {"label", json::str(prestationTextOr(photo, "label", QStringLiteral("Photo")))},
                              {"caption", json::str(json::textOf(json::at(photo, "caption")))},
                              {"group", ""},
                              {"path", json::str(json::textOf(json::at(photo, "path")))}});
    m["photos"] = std::move(photos);

    // Called only for the check: a value that is not an array throws here. The section itself is
    // stored unchanged, so its items keep the backend's keys.
    for (const char* key : {"photos", "notes", "answers"})
        (void)_list(json::at(supplementary, key));
    // Checked although DetailPhoto does not read the id, so a malformed photo rejects the whole
    // task.
    for (const Json& photo : _list(json::at(supplementary, "photos")))
        prestationStrictNumber(photo, "id");
    m["supplementary"] = supplementary;

    Json answers = Json::array();
    for (const Json& answer : _list(json::at(assistant, "answers"))) {
        // A ready-made display value wins. Only when it is null is the raw value spelt out, so
        // true reads "Oui".
        const Json& shown = json::at(answer, "display_value");
        answers.push_back(Json{{"code", json::str(json::textOf(json::at(answer, "code")))},
                               {"label", json::str(prestationFirstText(answer, {"label", "code"}).value_or(QStringLiteral("Question")))},
                               {"displayValue", json::str(shown.is_null() ? _answerValueToString(json::at(answer, "value")) : json::textOf(shown))},
                               {"key", json::str(json::textOf(json::at(answer, "key")))},
                               {"negative", prestationIsTrue(answer, "negative")}});
    }
    m["assistantAnswers"] = std::move(answers);

    for (const Json& photo : _list(json::at(complements, "photos")))
        prestationStrictNumber(photo, "id");
    m["complements"] = complements;

    // The sheet is optional. Unlike the sections at the top, a value of another kind does not
    // throw but counts as no sheet; the null stored then leaves jobSheet unset in the final data.
    const Json& sheet = json::at(assistant, "job_sheet");
    if (sheet.is_object()) {
        prestationStrictNumber(sheet, "id");
        Json sheetAnswers = Json::array();
        for (const Json& answer : _list(json::at(sheet, "answers"))) {
            const Json& shown = json::at(answer, "display_value");
            sheetAnswers.push_back(Json{{"label", json::str(prestationTextOr(answer, "label", QStringLiteral("Question")))},
                                        {"displayValue", json::str(shown.is_null() ? _answerValueToString(json::at(answer, "value")) : json::textOf(shown))}});
        }
        m["jobSheet"] = Json{{"label", json::str(prestationTextOr(sheet, "label", QStringLiteral("Fiche métier")))},
                             {"description", json::str(prestationTextOr(sheet, "description", QString()))},
                             {"answers", std::move(sheetAnswers)}};
    } else {
        m["jobSheet"] = nullptr;
    }

    // A check only, ahead of storing merge as it came; the sources are turned into structs by
    // DetailMergeSource::fromJson.
    for (const Json& source : _list(json::at(merge, "sources"))) {
        prestationStrictNumber(source, "id");
        prestationStrictNumber(source, "duration_minutes");
    }
    m["merge"] = merge;

    // Missing minutes count as 0 here. Once billed, the minutes alone decide pauseDeduite; before
    // that, the pause must also be enabled. So 30 minutes with the pause disabled give true for a
    // billed task and false for an unbilled one.
    const double pauseOrZero = _asDouble(json::at(pause, "minutes")).value_or(0);
    const bool pauseEnabled = _asBool(json::at(pause, "enabled"));
    // The figures for billing: billable values come first and the measured ones fill in. The
    // original texts and selections are kept beside them, unvalidated against the catalogues, so
    // an absent original id stays 0.
    m["encodage"] = Json{
        {"enregistree", billed},
        {"tempsTravail", prestationFirstDouble(work, {"billable_minutes", "original_minutes"}).value_or(0)},
        {"tempsDeplacement", prestationFirstDouble(travel, {"billable_minutes", "actual_minutes"}).value_or(0)},
        {"distanceOriginale", prestationFirstDouble(travel, {"original_distance_km", "distance_km"}).value_or(0)},
        {"dureeFacturee", _asDouble(json::at(pricing, "labor_minutes")).value_or(0)},
        {"pauseDeduite", billed ? pauseOrZero > 0 : pauseEnabled && pauseOrZero > 0},
        {"pauseParDefaut", pauseEnabled},
        {"travailOriginal", json::str(prestationTextOr(work, "description_from_assistant", QString()))},
        {"materielOriginal", json::str(prestationTextOr(materials, "assistant_text", QString()))},
        {"metierOriginal", _asInt(json::at(originalSelection, "job_type_id")).value_or(0)},
        {"typeTravailOriginal", _asInt(json::at(originalSelection, "work_type_id")).value_or(0)},
        {"encoderDansOriginal", _asInt(json::at(originalSelection, "billing_target_id")).value_or(0)},
        {"tarifHoraireModifie", prestationIsTrue(pricing, "hourly_rate_manual")},
    };
    return m;
}

// Here and in the similar readers below, the braces fill the result by position. The order must
// follow the struct's declaration, since two swapped texts or numbers would still compile.
DetailClient DetailClient::fromJson(const Json& map)
{
    return {mapInt(map, "id"), mapText(map, "nom"), mapText(map, "adresse"), mapInt(map, "idAdresse"), mapBool(map, "aConfirmer")};
}

DetailHoraire DetailHoraire::fromJson(const Json& map) { return {mapText(map, "heureDebut"), mapText(map, "heureFin")}; }

DetailSelection DetailSelection::fromJson(const Json& map)
{
    return {mapInt(map, "typeTache"), mapInt(map, "typeTravail"), mapInt(map, "encoderDansId"), mapBool(map, "savInvoice"),
            mapBool(map, "savChantier")};
}

DetailMetier DetailMetier::fromJson(const Json& map)
{
    // Keeps null apart from 0: a threshold of 0 is a set value, while null leaves the optional
    // empty.
    const auto optional = [&](const char* key) {
        const Json& value = json::at(map, key);
        return value.is_number() ? std::optional<double>(value.get<double>()) : std::nullopt;
    };
    return {mapInt(map, "id"), mapText(map, "label"), mapDouble(map, "prixHoraire"), optional("conditionalHourlyRate"),
            optional("materialSaleThreshold")};
}

// Picks the hourly rate. The conditional rate needs regie work, both optional fields and a
// material sale strictly below the threshold. With 60 as normal rate, 75 as conditional and a
// threshold of 100, a sale of 99.99 gives 75 and a sale of 100 gives 60.
double DetailMetier::rateFor(bool isRegie, double materialSale) const
{
    if (!isRegie || !conditionalHourlyRate || !materialSaleThreshold)
        return prixHoraire;
    // Amounts are compared as whole cents, so a tiny binary error in a double cannot tip a sale
    // that equals the threshold. An amount that cannot be converted counts as 0.
    const auto cents = [](double euros) -> qint64 {
        const std::optional<exact::Decimal> value = exact::Decimal::ofDouble(euros);
        return value ? value->rounded(2).value_or(0) : 0;
    };
    return cents(materialSale) < cents(*materialSaleThreshold) ? *conditionalHourlyRate : prixHoraire;
}

DetailTypeTravail DetailTypeTravail::fromJson(const Json& map)
{
    // The mode is narrowed again on reading, so code using the struct meets only "forfait",
    // "interne" or "normal".
    const QString mode = mapText(map, "pricingMode");
    return {mapInt(map, "id"), mapText(map, "label"), mapBool(map, "isSav"), mapBool(map, "isRegie"),
            mode == u"forfait" || mode == u"interne" ? mode : QStringLiteral("normal")};
}

DetailEncoderDans DetailEncoderDans::fromJson(const Json& map) { return {mapInt(map, "id"), mapText(map, "label")}; }

DetailListes DetailListes::fromJson(const Json& map)
{
    return {mapItems<DetailMetier>(json::at(map, "metiers")), mapItems<DetailTypeTravail>(json::at(map, "typeTravail")),
            mapItems<DetailEncoderDans>(json::at(map, "encoderDans"))};
}

// Serves both the photos rebuilt in the first stage and the supplementary and complement photos
// passed on as received. The latter may lack a label, hence the default here too.
DetailPhoto DetailPhoto::fromJson(const Json& map)
{
    return {mapText(map, "url"), prestationTextOr(map, "label", QStringLiteral("Photo")), mapText(map, "caption"),
            mapText(map, "group"), mapText(map, "path")};
}

DetailAssistantAnswer DetailAssistantAnswer::fromJson(const Json& map)
{
    return {mapText(map, "code"), mapText(map, "label"), mapText(map, "displayValue"), mapText(map, "key"), mapBool(map, "negative")};
}

DetailJobSheetAnswer DetailJobSheetAnswer::fromJson(const Json& map) { return {mapText(map, "label"), mapText(map, "displayValue")}; }

DetailJobSheet DetailJobSheet::fromJson(const Json& map)
{
    return {mapText(map, "label"), mapText(map, "description"), mapItems<DetailJobSheetAnswer>(json::at(map, "answers"))};
}

// Reads the backend's own keys, because supplementary is passed on unconverted. The display value
// is preferred, and the raw value's text is used without it.
DetailSupplementaryItem DetailSupplementaryItem::fromJson(const Json& map)
{
    return {mapText(map, "code"), mapText(map, "label"), prestationFirstText(map, {"display_value", "value"}).value_or(QString())};
}

DetailMergeSource DetailMergeSource::fromJson(const Json& map)
{
    // Must come before the values are read: mapInt would turn an id sent as text into 0 without a
    // word, while this throws.
    prestationStrictNumber(map, "id");
    prestationStrictNumber(map, "duration_minutes");
    return {mapInt(map, "id"), mapText(map, "started_at"), mapText(map, "ended_at"), mapInt(map, "duration_minutes"),
            mapText(map, "address")};
}

// An empty map is valid input and gives zeros, false flags and empty texts, which is what a map
// without an encodage section leads to.
DetailEncodage DetailEncodage::fromJson(const Json& map)
{
    DetailEncodage encodage;
    encodage.enregistree = mapBool(map, "enregistree");
    encodage.tempsTravail = mapDouble(map, "tempsTravail");
    encodage.tempsDeplacement = mapDouble(map, "tempsDeplacement");
    encodage.distanceOriginale = mapDouble(map, "distanceOriginale");
    encodage.dureeFacturee = mapDouble(map, "dureeFacturee");
    encodage.pauseDeduite = mapBool(map, "pauseDeduite");
    encodage.pauseParDefaut = mapBool(map, "pauseParDefaut");
    encodage.travailOriginal = mapText(map, "travailOriginal");
    encodage.materielOriginal = mapText(map, "materielOriginal");
    encodage.metierOriginal = mapInt(map, "metierOriginal");
    encodage.typeTravailOriginal = mapInt(map, "typeTravailOriginal");
    encodage.encoderDansOriginal = mapInt(map, "encoderDansOriginal");
    encodage.tarifHoraireModifie = mapBool(map, "tarifHoraireModifie");
    return encodage;
}

// The second stage for a task. Scalars that are missing or of the wrong kind take neutral values;
// lists of the wrong kind still throw through mapItems.
PrestationDetailData PrestationDetailData::fromJson(const Json& map)
{
    // Falls back only when the first key is null: with prixKmParDefaut null and prixKm 0.45 the
    // default is 0.45, but a stored default of 0 stays 0.
    const auto withFallback = [&](const char* key, const char* fallback) {
        return json::at(map, key).is_null() ? mapDouble(map, fallback) : mapDouble(map, key);
    };
    PrestationDetailData d;
    d.idDetail = mapInt(map, "idDetail");
    d.idIntervention = mapInt(map, "idIntervention");
    d.taskIndex = mapInt(map, "taskIndex");
    d.date = mapText(map, "date");
    d.prixKm = mapDouble(map, "prixKm");
    d.prixKmParDefaut = withFallback("prixKmParDefaut", "prixKm");
    d.tempsPauseMidi = mapDouble(map, "tempsPauseMidi");
    d.tempsPauseMidiParDefaut = withFallback("tempsPauseMidiParDefaut", "tempsPauseMidi");
    d.deduirePauseMidiParDefaut = mapBool(map, "deduirePauseMidiParDefaut");
    d.tempsTravail = mapDouble(map, "tempsTravail");
    d.tempsDeplacement = mapDouble(map, "tempsDeplacement");
    d.distanceDeplacement = mapDouble(map, "distanceDeplacement");
    d.prixDeplacement = mapDouble(map, "prixDeplacement");
    d.prixMo = mapDouble(map, "prixMo");
    d.dureeTotale = mapDouble(map, "dureeTotale");
    d.prixTotalMoDepla = mapDouble(map, "prixTotalMoDepla");
    d.tarifHoraire = mapDouble(map, "tarifHoraire");
    d.tarifHoraireManuel = mapBool(map, "tarifHoraireManuel");
    d.travailRealise = mapText(map, "travailRealise");
    d.materiel = mapText(map, "materiel");
    d.pa = mapDouble(map, "pa");
    d.pv = mapDouble(map, "pv");
    d.prixMaterielACalculer = mapBool(map, "prixMaterielACalculer");
    d.client = DetailClient::fromJson(mapObject(map, "client"));
    d.horaire = DetailHoraire::fromJson(mapObject(map, "horaire"));
    d.selection = DetailSelection::fromJson(mapObject(map, "selection"));
    d.listes = DetailListes::fromJson(mapObject(map, "listes"));
    d.photos = mapItems<DetailPhoto>(json::at(map, "photos"));
    const Json supplementary = mapObject(map, "supplementary");
    d.supplementaryPhotos = mapItems<DetailPhoto>(json::at(supplementary, "photos"));
    d.supplementaryNotes = mapItems<DetailSupplementaryItem>(json::at(supplementary, "notes"));
    d.supplementaryAnswers = mapItems<DetailSupplementaryItem>(json::at(supplementary, "answers"));
    d.assistantAnswers = mapItems<DetailAssistantAnswer>(json::at(map, "assistantAnswers"));
    const Json complements = mapObject(map, "complements");
    d.complementText = mapText(complements, "text").trimmed();
    d.complementPhotos = mapItems<DetailPhoto>(json::at(complements, "photos"));
    // The optional stays empty when there is no sheet, so its presence alone tells whether one was
    // filled in.
    if (const Json& sheet = json::at(map, "jobSheet"); sheet.is_object())
        d.jobSheet = DetailJobSheet::fromJson(sheet);
    d.mergeSources = mapItems<DetailMergeSource>(json::at(mapObject(map, "merge"), "sources"));
    d.encodage = DetailEncodage::fromJson(mapObject(map, "encodage"));
    return d;
}

// Chains the two stages. An answer with a wrongly typed part makes it throw, so a caller gets
// either a complete result or the exception.
PrestationDetailData prestationDetailFromDailyService(const Json& task)
{
    return PrestationDetailData::fromJson(_detailFromDailyServiceApi(task));
}
