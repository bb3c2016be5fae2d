#include "core/reminders/reminder_models.h"

#include "core/utils/exceptions.h"

namespace reminder_json {

qint64 integer(const Json& value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_null())
        return 0;
    bool ok = false;
    const qint64 parsed = json::textOf(value).toLongLong(&ok);
    return ok ? parsed : 0;
}

std::optional<QDateTime> localDateTime(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    const QString text = json::textOf(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

Json objectCopy(const Json& value) { return value.is_object() ? value : Json::object(); }

} // namespace reminder_json

namespace {

// False only for the JSON false or the number 0.
bool onUnlessFalse(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    return true;
}

// True for the JSON true or the number 1.
bool trueOrOne(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    if (value.is_boolean())
        return value.get<bool>();
    return value.is_number() && value.get<double>() == 1;
}

const Json& listOrNull(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    if (!value.is_null() && !value.is_array())
        throw FormatException(QStringLiteral("Préférences de notification illisibles : « %1 » n’est pas une liste.")
                                  .arg(QString::fromLatin1(key)));
    return value;
}

} // namespace

ReminderItem ReminderItem::fromJson(const Json& object)
{
    ReminderItem item;
    item.id = reminder_json::integer(json::at(object, "id"));
    item.ruleType = json::text(object, "rule_type", QStringLiteral("automatic"));
    item.module = json::text(object, "module", QStringLiteral("general"));
    item.title = json::text(object, "title", QStringLiteral("Rappel"));
    item.detail = json::text(object, "detail");
    item.severity = json::text(object, "severity", QStringLiteral("normal"));
    item.dueAt = reminder_json::localDateTime(json::at(object, "due_at"));
    item.context = reminder_json::objectCopy(json::at(object, "context"));
    const Json& unread = json::at(object, "unread");
    item.unread = unread.is_boolean() && unread.get<bool>();
    return item;
}

int reminderSeverityRank(const QString& severity)
{
    if (severity == u"important")
        return 1;
    if (severity == u"urgent")
        return 2;
    return 0;
}

InAppNotificationSettings InAppNotificationSettings::fromJson(const Json& object)
{
    InAppNotificationSettings settings;
    settings.enabled = onUnlessFalse(object, "enabled");
    settings.minSeverity = json::text(object, "min_severity", QStringLiteral("normal"));
    settings.sound = onUnlessFalse(object, "sound");
    for (const Json& entry : listOrNull(object, "muted_modules"))
        settings.mutedModules << json::textOf(entry);
    for (const Json& entry : listOrNull(object, "modules")) {
        if (!entry.is_object())
            continue;
        const QString code = json::text(entry, "code");
        settings.modules.append({code, json::text(entry, "label", code)});
    }
    return settings;
}

bool InAppNotificationSettings::accepts(const ReminderItem& item) const
{
    if (!enabled || mutedModules.contains(item.module))
        return false;
    return reminderSeverityRank(item.severity) >= reminderSeverityRank(minSeverity);
}

ReminderPreferences ReminderPreferences::fromJson(const Json& object)
{
    ReminderPreferences preferences;
    preferences.dashboard = reminder_json::objectCopy(json::at(object, "dashboard"));
    preferences.pushEnabled = trueOrOne(object, "push_enabled");
    preferences.quietHoursEnabled = trueOrOne(object, "quiet_hours_enabled");
    preferences.quietHoursStart = json::optText(object, "quiet_hours_start");
    preferences.quietHoursEnd = json::optText(object, "quiet_hours_end");
    const Json& inApp = json::at(object, "in_app");
    if (inApp.is_object())
        preferences.inApp = InAppNotificationSettings::fromJson(inApp);
    return preferences;
}
