/*
 * Turns one settings answer into value structs, from AgendaSettingsData::fromJson at the top down
 * to single weekdays and message events. Scalars go through the shared functions of
 * agenda::readers, which decide between a fallback and an exception; nested lists go through
 * agendaListOf with the item type's own fromJson. Optional sections are none unless they hold an
 * object, yet a wrong kind inside such a section still throws out of the whole decode. No state is
 * kept between calls.
 */
#include "agenda/models/agenda_settings_models.h"

#include "agenda/services/agenda_readers.h"

using namespace agenda::readers;

namespace {

const QString kGrey = QStringLiteral("#475467");

// Any value as its text; none when absent or null.
std::optional<QString> agendaSettingsTextOrNone(const Json& object, const char* key)
{
    // Tested before reading, because agendaTextOf turns an absent value into a plain text and the
    // caller could no longer tell missing from empty.
    if (agendaModelAt(object, key).is_null())
        return std::nullopt;
    return agendaTextOf(object, key);
}

// An object under key is read, anything else is none.
template <typename T>
std::optional<T> agendaSettingsPart(const Json& object, const char* key)
{
    const Json& value = agendaModelAt(object, key);
    // A wrong kind gives none at this level only: "messages": "off" leaves the section none, while
    // "messages": {"reminder_hours": "17"} throws from agendaIntOf.
    if (!value.is_object())
        return std::nullopt;
    return T::fromJson(value);
}

// Works on a value already in hand, as _labels has while iterating. A null is not filtered out, so
// its key keeps its place in the list.
QString agendaValueText(const Json& value) { return value.is_string() ? json::qstr(value.get<std::string>()) : json::textOf(value); }

} // namespace

AgendaSettingsWorker AgendaSettingsWorker::fromJson(const Json& json)
{
    // The values follow the field order of the struct; two neighbouring texts swapped would still
    // compile.
    return {agendaTextOf(json, "keycloak_id", QString()), agendaTextOf(json, "name", QString()), agendaTrueOnlyIfTrue(json, "is_me")};
}

AgendaSettingsType AgendaSettingsType::fromJson(const Json& json)
{
    AgendaSettingsType type;
    type.id = agendaTextOf(json, "id", QString());
    type.name = agendaTextOf(json, "name", QString());
    type.color = agendaTextOf(json, "color", kGrey);
    // A duration of 45.9 is cut to 45, but the text "45" throws.
    type.durationMinutes = agendaIntOf(json, "duration_minutes", 0);
    type.icon = agendaSettingsTextOrNone(json, "icon");
    // These flags stay on unless the answer holds a literal false: absent, null and 0 all count as
    // true.
    type.withClient = agendaFalseOnlyIfFalse(json, "with_client");
    type.notifyClient = agendaFalseOnlyIfFalse(json, "notify_client");
    type.active = agendaFalseOnlyIfFalse(json, "active");
    type.workType = agendaSettingsTextOrNone(json, "work_type");
    return type;
}

AgendaSettingsResource AgendaSettingsResource::fromJson(const Json& json)
{
    AgendaSettingsResource resource;
    resource.id = agendaTextOf(json, "id", QString());
    resource.category = agendaTextOf(json, "category", QStringLiteral("equipment"));
    resource.description = agendaSettingsTextOrNone(json, "description");
    resource.name = agendaTextOf(json, "name", QString());
    resource.categoryLabel = agendaTextOf(json, "category_label", QString());
    resource.color = agendaTextOf(json, "color", kGrey);
    resource.active = agendaFalseOnlyIfFalse(json, "active");
    return resource;
}

AgendaCalDavStatus AgendaCalDavStatus::fromJson(const Json& json)
{
    // An unreadable last_used_at gives none and does not fail the decode.
    return {agendaTrueOnlyIfTrue(json, "active"), agendaTextOf(json, "url", QString()), agendaTextOf(json, "user", QString()),
            agendaLocalTime(json, "last_used_at")};
}

AgendaDayHours AgendaDayHours::fromJson(const Json& json)
{
    // The hours stay unparsed text, so a caller that computes with them has to parse them first.
    return {agendaIntOf(json, "weekday", 1), agendaSettingsTextOrNone(json, "start"), agendaSettingsTextOrNone(json, "end")};
}

AgendaWorkerHours AgendaWorkerHours::fromJson(const Json& json)
{
    return {agendaTextOf(json, "keycloak_id", QString()), agendaTextOf(json, "name", QString()), agendaTrueOnlyIfTrue(json, "own"),
            AgendaHoursData::_days(json, "days")};
}

QList<AgendaDayHours> AgendaHoursData::_days(const Json& object, const char* key)
{
    return agendaListOf<AgendaDayHours>(object, key, &AgendaDayHours::fromJson);
}

AgendaHoursData AgendaHoursData::fromJson(const Json& json)
{
    return {_days(json, "company"), agendaListOf<AgendaWorkerHours>(json, "workers", &AgendaWorkerHours::fromJson)};
}

AgendaMessageEvent AgendaMessageEvent::fromJson(const Json& json)
{
    return {agendaTextOf(json, "key", QString()),     agendaTextOf(json, "label", QString()),
            agendaTrueOnlyIfTrue(json, "enabled"),    agendaTextOf(json, "channel", QStringLiteral("both")),
            agendaTextOf(json, "subject", QString()), agendaTextOf(json, "body", QString())};
}

AgendaMessagesData AgendaMessagesData::fromJson(const Json& json)
{
    // These fallbacks fill gaps inside a messages object that is present. Without that object the
    // whole section is none and they do not apply.
    return {agendaListOf<AgendaMessageEvent>(json, "events", &AgendaMessageEvent::fromJson),
            AgendaSettingsData::_labels(json, "channels"), agendaIntOf(json, "reminder_hours", 17),
            agendaTextOf(json, "quiet_start", QStringLiteral("20:00")), agendaTextOf(json, "quiet_end", QStringLiteral("08:00"))};
}

QStringList AgendaSettingsData::_ids(const Json& object, const char* key)
{
    const Json& value = agendaModelAt(object, key);
    QStringList ids;
    // Null has to be let through before the array test, which would otherwise reject an absent
    // key.
    if (value.is_null())
        return ids;
    if (!value.is_array())
        agendaModelWrongKind();
    // ["a", 3, null, "b"] gives a and b: the number is dropped here, where agendaTextOf would have
    // turned it into text.
    for (const Json& item : value)
        if (item.is_string())
            ids.append(json::qstr(item.get<std::string>()));
    return ids;
}

AgendaSettingsLabels AgendaSettingsData::_labels(const Json& object, const char* key)
{
    const Json& value = agendaModelAt(object, key);
    AgendaSettingsLabels labels;
    if (value.is_null())
        return labels;
    if (!value.is_object())
        agendaModelWrongKind();
    // Unlike in _ids, a value that is not a string keeps its entry and is converted to text.
    for (auto item = value.begin(); item != value.end(); ++item)
        labels.append({json::qstr(item.key()), agendaValueText(item.value())});
    return labels;
}

std::optional<QString> AgendaSettingsData::_origin(const Json& object)
{
    const Json& travel = agendaModelAt(object, "travel");
    // A level that is not an object ends in none instead of an exception, so the travel part
    // cannot fail the settings.
    if (!travel.is_object())
        return std::nullopt;
    const Json& origin = agendaModelAt(travel, "origin");
    if (!origin.is_object())
        return std::nullopt;
    return agendaSettingsTextOrNone(origin, "label");
}

AgendaSettingsData AgendaSettingsData::fromJson(const Json& json)
{
    AgendaSettingsData data;
    data.visibility = agendaTextOf(json, "visibility", QStringLiteral("nobody"));
    data.visibleWorkers = _ids(json, "visible_workers");
    data.columns = _ids(json, "columns");
    data.palette = _ids(json, "palette");
    data.visibilities = _labels(json, "visibilities");
    data.workers = agendaListOf<AgendaSettingsWorker>(json, "workers", &AgendaSettingsWorker::fromJson);
    data.types = agendaListOf<AgendaSettingsType>(json, "types", &AgendaSettingsType::fromJson);
    data.resources = agendaListOf<AgendaSettingsResource>(json, "resources", &AgendaSettingsResource::fromJson);
    data.canManage = agendaTrueOnlyIfTrue(json, "can_manage");
    data.categories = _labels(json, "categories");
    // The three sections below may be missing as a whole, which callers must test for; the lists
    // above are merely empty when their key is absent.
    data.caldav = agendaSettingsPart<AgendaCalDavStatus>(json, "caldav");
    data.hours = agendaSettingsPart<AgendaHoursData>(json, "hours");
    data.messages = agendaSettingsPart<AgendaMessagesData>(json, "messages");
    data.travelOrigin = _origin(json);
    return data;
}
