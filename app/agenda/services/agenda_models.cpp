/*
 * Decodes the agenda's JSON answers into plain value records. Small readers at the bottom each
 * look up one key and decide what an absent, null or wrong-kind value gives: a fallback, an empty
 * optional or an exception. The fromJson methods build the records from them field by field, and
 * AgendaBoard::fromJson assembles a whole period out of two objects, the data and its meta.
 * Nothing here catches the exception, so one bad required value abandons the entire record. Two
 * helpers convert colours and days between their text and Qt forms.
 */
#include "agenda/services/agenda_models.h"
#include "agenda/services/agenda_readers.h"

#include "core/http/backend_answer.h"
#include "core/utils/exceptions.h"

#include <QRegularExpression>

#include <cmath>

namespace agenda::readers {

// The shared exit for wrong kinds. As it never returns, the line after a call may rely on the kind
// just tested.
[[noreturn]] void agendaModelWrongKind() { throw FormatException(backend::unexpectedAnswer()); }

// The value under key; null when absent.
const Json& agendaModelAt(const Json& object, const char* key) { return json::at(object, key); }

// A string unchanged, any other value its text; absent or null gives
// fallback, and without one nothing: "null" is no text for a user.
QString agendaTextOf(const Json& object, const char* key, std::optional<QString> fallback)
{
    const Json& value = agendaModelAt(object, key);
    if (value.is_null())
        return fallback.value_or(QString());
    if (value.is_string())
        return json::qstr(value.get<std::string>());
    // Numbers, booleans, lists and objects end up here. An id sent as 17 therefore reads the same
    // as "17", and this reader has no wrong-kind exit.
    return json::textOf(value);
}

std::optional<QString> agendaTextOrNone(const Json& object, const char* key)
{
    const Json& value = agendaModelAt(object, key);
    if (value.is_null())
        return std::nullopt;
    // Stricter than agendaTextOf: a number where a text is expected fails the decode instead of
    // being converted.
    if (!value.is_string())
        agendaModelWrongKind();
    return json::qstr(value.get<std::string>());
}

bool agendaTrueOnlyIfTrue(const Json& object, const char* key)
{
    const Json& value = agendaModelAt(object, key);
    // The kind is tested first, so 1, "true" and null all give false without asking a non-boolean
    // for a bool.
    return value.is_boolean() && value.get<bool>();
}

bool agendaFalseOnlyIfFalse(const Json& object, const char* key)
{
    const Json& value = agendaModelAt(object, key);
    // The mirror of agendaTrueOnlyIfTrue, for flags that are on by default: absent, null, 0 and
    // "false" all give true.
    return !(value.is_boolean() && !value.get<bool>());
}

// A number cut towards zero.
qint64 agendaCut(const Json& value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_unsigned())
        return qint64(value.get<quint64>());
    // Fractions are dropped, not rounded: 45.9 gives 45 and -2.7 gives -2. The range test below is
    // written as a negated "less than" so that NaN, for which the comparison is false, is refused
    // too.
    const double number = std::trunc(value.get<double>());
    // Beyond what a count of minutes or an id can be: no conversion overflows.
    if (!(std::abs(number) < 9.0e18))
        agendaModelWrongKind();
    return qint64(number);
}

std::optional<qint64> agendaIntOrNone(const Json& object, const char* key)
{
    const Json& value = agendaModelAt(object, key);
    if (value.is_null())
        return std::nullopt;
    // Numeric text such as "30" is a wrong kind here; agendaWholeNumber is the reader that accepts
    // it.
    if (!value.is_number())
        agendaModelWrongKind();
    return agendaCut(value);
}

// The fallback covers absent and null only. A wrong kind has already thrown before value_or is
// reached.
qint64 agendaIntOf(const Json& object, const char* key, qint64 fallback) { return agendaIntOrNone(object, key).value_or(fallback); }

// The object under key, or an empty one when absent or not an object.
Json agendaInnerObject(const Json& object, const char* key)
{
    const Json& value = agendaModelAt(object, key);
    // Returns a copy, which callers hold by value. With the empty object, later lookups find their
    // keys absent: a "client" sent as plain text leaves name, phone and id none instead of
    // failing.
    return value.is_object() ? value : Json::object();
}

// The objects of the list under key, in order; absent or null is empty.
QList<Json> agendaObjects(const Json& object, const char* key)
{
    const Json& value = agendaModelAt(object, key);
    QList<Json> items;
    if (value.is_null())
        return items;
    // Only the list itself must have the right kind. Items that are not objects are skipped below,
    // so the result can be shorter than the array.
    if (!value.is_array())
        agendaModelWrongKind();
    for (const Json& item : value)
        if (item.is_object())
            items.append(item);
    return items;
}

std::optional<QDateTime> agendaLocalTime(const Json& object, const char* key)
{
    QString text = agendaTextOf(object, key);
    // Puts the ISO separator at index 10, just after yyyy-MM-dd: "2025-03-07 09:30:00" becomes
    // "2025-03-07T09:30:00". The size test keeps at(10) within the text when only a date, or
    // nothing, was sent.
    if (text.size() > 10 && text.at(10) == u' ')
        text[10] = u'T';
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    // A moment with an offset or Z is shifted to local time: 09:00Z shows as 10:00 where the clock
    // is one hour ahead. Text without an offset is already taken as local.
    return moment.toLocalTime();
}

// The text of the value read as a whole decimal number ("17" and 17 alike).
std::optional<qint64> agendaWholeNumber(const Json& object, const char* key)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = agendaTextOf(object, key).trimmed();
    // Both ends are anchored, so "17.5", "17a" and an absent value give none. Unlike
    // agendaIntOrNone, this reader does not throw on a wrong kind.
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    // The pattern does not limit the number of digits; a number too large for 64 bits clears ok
    // and gives none.
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace agenda::readers

using namespace agenda::readers;

namespace agenda {

QColor _color(const QString& text)
{
    QString hex = text;
    if (const qsizetype hash = hex.indexOf(u'#'); hash >= 0)
        hex.remove(hash, 1);
    bool ok = false;
    const qulonglong value = hex.toULongLong(&ok, 16);
    if (!ok)
        return QColor(0x47, 0x54, 0x67);
    // The mask keeps the low 24 bits and the alpha is set to opaque, so extra leading digits have
    // no effect: "#80475467" gives the same colour as "#475467".
    return QColor::fromRgb(QRgb(0xFF000000u | (value & 0xFFFFFFu)));
}

QString dayText(const QDate& day)
{
    // Zero padding keeps the width fixed, 7 March 2025 giving "2025-03-07", so these texts can be
    // compared with the days of the board and sort by date.
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

} // namespace agenda

AgendaDay AgendaDay::fromJson(const Json& json)
{
    // The values follow the field order of AgendaDay. Three of them are texts, so a changed order
    // would compile and silently mix them up.
    return {agendaTextOf(json, "date"), agendaTextOf(json, "weekday", QString()), agendaTextOf(json, "label", QString()),
            agendaTrueOnlyIfTrue(json, "is_today")};
}

AgendaColumn AgendaColumn::fromJson(const Json& json)
{
    AgendaColumn column;
    column.id = agendaTextOf(json, "id");
    column.name = agendaTextOf(json, "name");
    column.color = agendaTextOf(json, "color", agenda::kDefaultColor);
    column.initials = agendaTextOf(json, "initials", QString());
    column.isMe = agendaTrueOnlyIfTrue(json, "is_me");
    column.kind = agendaTextOf(json, "kind", QStringLiteral("worker"));
    return column;
}

AgendaEntry AgendaEntry::fromJson(const Json& json)
{
    AgendaEntry entry;
    entry.id = agendaTextOf(json, "id");
    entry.column = agendaTextOf(json, "column");
    entry.day = agendaTextOf(json, "day");
    entry.title = agendaTextOf(json, "title", QString());
    // Tested apart so that an entry without a client keeps none rather than an empty name. A
    // client that is not a string is converted, not refused.
    if (!agendaModelAt(json, "client").is_null())
        entry.client = agendaTextOf(json, "client");
    entry.time = agendaTextOf(json, "time", QString());
    entry.startMinutes = agendaIntOf(json, "start_minutes", 0);
    entry.durationMinutes = agendaIntOf(json, "duration_minutes", 30);
    entry.status = agendaTextOf(json, "status", QStringLiteral("planned"));
    entry.symbol = agendaTextOf(json, "symbol", QString());
    // Either key is enough to mark the entry private; AgendaEventDetail reads only "is_private".
    entry.isPrivate = agendaTrueOnlyIfTrue(json, "private") || agendaTrueOnlyIfTrue(json, "is_private");
    entry.masked = agendaTrueOnlyIfTrue(json, "masked");
    entry.color = agendaTextOf(json, "color", agenda::kDefaultColor);
    // A type that is missing or not an object becomes an empty one, which leaves the icon none.
    const Json type = agendaInnerObject(json, "type");
    if (!agendaModelAt(type, "icon").is_null())
        entry.icon = agendaTextOf(type, "icon");
    entry.lane = agendaIntOf(json, "lane", 0);
    entry.lanes = agendaIntOf(json, "lanes", 1);
    entry.conflict = agendaTrueOnlyIfTrue(json, "conflict");
    entry.allDay = agendaTrueOnlyIfTrue(json, "all_day");
    return entry;
}

namespace {

// Common to absences and closed periods, which differ only in where the label comes from. The
// caller chooses it, and it is moved into the band.
AgendaBand agendaBandOf(const Json& json, QString label)
{
    return {agendaTextOf(json, "column"), agendaTextOf(json, "day"), std::move(label), agendaIntOf(json, "top_minutes", 0),
            agendaIntOf(json, "height_minutes", 0)};
}

} // namespace

AgendaBand AgendaBand::absenceFromJson(const Json& json) { return agendaBandOf(json, agendaTextOf(json, "label", QStringLiteral("Absence"))); }

AgendaBand AgendaBand::closedFromJson(const Json& json) { return agendaBandOf(json, QStringLiteral("Fermé")); }

AgendaTravel AgendaTravel::fromJson(const Json& json)
{
    AgendaTravel travel;
    travel.column = agendaTextOf(json, "column");
    travel.day = agendaTextOf(json, "day");
    travel.label = agendaTextOf(json, "label", QString());
    travel.departureTime = agendaTextOf(json, "departure_time", QString());
    travel.topMinutes = agendaIntOf(json, "top_minutes", 0);
    travel.heightMinutes = agendaIntOf(json, "height_minutes", 0);
    travel.feasible = agendaFalseOnlyIfFalse(json, "feasible");
    return travel;
}

AgendaType AgendaType::fromJson(const Json& json)
{
    // The id must be a number here, and a text id fails the decode, whereas AgendaSettingsType
    // keeps its id as text.
    return {agendaIntOf(json, "id", 0), agendaTextOf(json, "name", QString()), agendaIntOf(json, "default_duration_minutes", 60),
            agendaFalseOnlyIfFalse(json, "notify_client")};
}

AgendaWorker AgendaWorker::fromJson(const Json& json)
{
    return {agendaTextOf(json, "keycloak_id"), agendaTextOf(json, "name", QString())};
}

AgendaResourceOption AgendaResourceOption::fromJson(const Json& json)
{
    return {agendaIntOf(json, "id", 0), agendaTextOf(json, "name", QString()), agendaTextOf(json, "color", agenda::kDefaultColor)};
}

AgendaEventDetail AgendaEventDetail::fromJson(const Json& json)
{
    AgendaEventDetail detail;
    detail.id = agendaTextOf(json, "id");
    detail.title = agendaTextOf(json, "title", QString());
    detail.startsAt = agendaLocalTime(json, "starts_at");
    detail.endsAt = agendaLocalTime(json, "ends_at");
    detail.status = agendaTextOf(json, "status", QStringLiteral("planned"));
    detail.statusLabel = agendaTextOf(json, "status_label", QString());
    // From here on the optional texts use the strict reader: a phone sent as a number, for
    // instance, fails the whole detail.
    detail.description = agendaTextOrNone(json, "description");
    detail.internalNote = agendaTextOrNone(json, "internal_note");
    const Json client = agendaInnerObject(json, "client");
    detail.clientName = agendaTextOrNone(client, "name");
    detail.clientPhone = agendaTextOrNone(client, "phone");
    detail.clientEmail = agendaTextOrNone(client, "email");
    // Read leniently: 17 and "17" both give 17, and an id that is no whole number leaves clientId
    // none while the rest of the detail survives.
    detail.clientId = agendaWholeNumber(client, "id");
    detail.clientUuid = agendaTextOrNone(json, "client_uuid");
    detail.address = agendaTextOrNone(json, "address");
    const Json type = agendaInnerObject(json, "type");
    detail.typeId = agendaIntOrNone(type, "id");
    detail.typeName = agendaTextOrNone(type, "name");
    // Both lists grow on each pass, even when a name is absent, so one index serves for both.
    for (const Json& worker : agendaObjects(json, "workers")) {
        detail.workerIds << agendaTextOf(worker, "keycloak_id");
        detail.workerNames << agendaTextOf(worker, "name", QString());
    }
    detail.isPrivate = agendaTrueOnlyIfTrue(json, "is_private");
    // Off unless literally true, the opposite default from AgendaType::notifyClient.
    detail.notifyClient = agendaTrueOnlyIfTrue(json, "notify_client");
    detail.masked = agendaTrueOnlyIfTrue(json, "masked");
    for (const Json& resource : agendaObjects(json, "resources")) {
        // The kind is tested here so that a text id is skipped instead of failing. Resources with
        // ids 3 and "x" give one id but two names, so the two lists must not be paired by index.
        if (const Json& id = agendaModelAt(resource, "id"); id.is_number())
            detail.resourceIds << agendaCut(id);
        detail.resourceNames << agendaTextOf(resource, "name", QString());
    }
    detail.series = agendaTrueOnlyIfTrue(json, "series");
    return detail;
}

AgendaBoard AgendaBoard::fromJson(const Json& data, const Json& meta)
{
    AgendaBoard board;
    board.date = agendaTextOf(data, "date", QString());
    board.title = agendaTextOf(data, "title", QString());
    board.days = agendaListOf<AgendaDay>(data, "days", &AgendaDay::fromJson);
    board.columns = agendaListOf<AgendaColumn>(data, "columns", &AgendaColumn::fromJson);
    board.entries = agendaListOf<AgendaEntry>(data, "entries", &AgendaEntry::fromJson);
    board.absences = agendaListOf<AgendaBand>(data, "absences", &AgendaBand::absenceFromJson);
    board.closed = agendaListOf<AgendaBand>(data, "closed", &AgendaBand::closedFromJson);
    board.travels = agendaListOf<AgendaTravel>(data, "travels", &AgendaTravel::fromJson);
    // Uses the full detail decoder, so its strict texts apply: one upcoming appointment with a
    // numeric description fails the whole board.
    board.upcoming = agendaListOf<AgendaEventDetail>(data, "upcoming", &AgendaEventDetail::fromJson);
    board.canManage = agendaTrueOnlyIfTrue(meta, "can_manage");
    // Without an hours object both limits take their fallbacks, 7 and 20; with only "start": 8 the
    // board runs from 8 to 20.
    const Json hours = agendaInnerObject(meta, "hours");
    board.startHour = agendaIntOf(hours, "start", 7);
    board.endHour = agendaIntOf(hours, "end", 20);
    board.types = agendaListOf<AgendaType>(meta, "types", &AgendaType::fromJson);
    board.workers = agendaListOf<AgendaWorker>(meta, "workers", &AgendaWorker::fromJson);
    board.resources = agendaListOf<AgendaResourceOption>(meta, "resources", &AgendaResourceOption::fromJson);
    return board;
}
