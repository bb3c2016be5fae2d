/*
 * Parses the backend's reminder JSON into value types and derives from them severity comparisons,
 * the banner filter and French timing summaries. The fromJson methods share the small readers
 * defined first, which settle what a missing or oddly typed entry means; list fields are stricter
 * and throw when they hold something other than a list or null. Conditions and recurrence stay raw
 * JSON inside a template until schedule() interprets them. The library parser builds the
 * templates, and toRule() turns one into a rule that is not yet stored.
 */
#include "core/reminders/reminder_models.h"

#include "core/utils/exceptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace reminder_json {

qint64 integer(const Json& value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    // Null and unparsable text both end as 0, so a caller cannot tell them from a real 0;
    // parsedText() and numberId() are there for cases where that matters.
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
    // Text with "Z" or an offset is converted, so "2024-01-15T12:00:00Z" becomes 13:00 on a
    // machine in Paris. Text without an offset is already read as local time and keeps its hour.
    return parsed.toLocalTime();
}

// Callers can look up keys in the result without checking its type first; a list, text or null
// simply becomes an object with no entries.
Json objectCopy(const Json& value) { return value.is_object() ? value : Json::object(); }

std::optional<qint64> numberId(const Json& value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_unsigned())
        return value.get<quint64>() <= quint64(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(qint64(value.get<quint64>()))
                                                                                : std::nullopt;
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // Beyond what an id can be (or not a number at all): no id.
        if (!std::isfinite(number) || std::fabs(number) > 9.0e15)
            return std::nullopt;
        return qint64(number);
    }
    return std::nullopt;
}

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
    // Missing, null and text values leave the setting on; even the text "false" does.
    return true;
}

// True for the JSON true or the number 1.
bool trueOrOne(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    if (value.is_boolean())
        return value.get<bool>();
    // The opposite default to onUnlessFalse(): a missing entry is off, and so are the number 2 and
    // the text "1".
    return value.is_number() && value.get<double>() == 1;
}

// Lets a caller loop without a null check, since iterating over a JSON null runs zero times. The
// result refers into the given object, which therefore has to outlive the loop.
const Json& listOrNull(const Json& object, const char* key,
                       const QString& unreadable = QStringLiteral("Préférences de notification illisibles"))
{
    const Json& value = json::at(object, key);
    if (!value.is_null() && !value.is_array())
        throw FormatException(QStringLiteral("%1 : « %2 » n’est pas une liste.").arg(unreadable, QString::fromLatin1(key)));
    return value;
}

// A recurrence's weekdays must be a list when present.
Json checkedRecurrence(const Json& object, const QString& unreadable)
{
    Json recurrence = reminder_json::objectCopy(json::at(object, "recurrence"));
    // Called just for its exception. Checking while parsing makes a malformed template fail on
    // loading rather than later, when schedule() reads the same list for display.
    listOrNull(recurrence, "weekdays", unreadable);
    return recurrence;
}

// The text form parsed as a decimal integer; none when it does not parse.
std::optional<qint64> parsedText(const Json& value)
{
    // Unlike integer(), this keeps a failure apart from 0: "90" gives 90, while "1.5" or "abc"
    // gives none.
    bool ok = false;
    const qint64 parsed = json::textOf(value).toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

bool onlyTrue(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    // Stricter than trueOrOne(): the number 1 does not count.
    return value.is_boolean() && value.get<bool>();
}

} // namespace

ReminderItem ReminderItem::fromJson(const Json& object)
{
    // The fallback texts below replace the struct's own initial values, so the two sets of
    // defaults need to stay in step.
    ReminderItem item;
    item.id = reminder_json::integer(json::at(object, "id"));
    item.ruleType = json::text(object, "rule_type", QStringLiteral("automatic"));
    item.module = json::text(object, "module", QStringLiteral("general"));
    item.title = json::text(object, "title", QStringLiteral("Rappel"));
    item.detail = json::text(object, "detail");
    item.severity = json::text(object, "severity", QStringLiteral("normal"));
    item.dueAt = reminder_json::localDateTime(json::at(object, "due_at"));
    item.context = reminder_json::objectCopy(json::at(object, "context"));
    item.unread = onlyTrue(object, "unread");
    return item;
}

int reminderSeverityRank(const QString& severity)
{
    // The comparison is case-sensitive, so "Urgent" ranks as 0 just like an unknown word.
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
        // A malformed module entry is skipped, whereas a malformed list around it has already
        // thrown.
        if (!entry.is_object())
            continue;
        const QString code = json::text(entry, "code");
        // The code doubles as the label when none was sent, so the module still has something to
        // show.
        settings.modules.append({code, json::text(entry, "label", code)});
    }
    return settings;
}

bool InAppNotificationSettings::accepts(const ReminderItem& item) const
{
    if (!enabled || mutedModules.contains(item.module))
        return false;
    // With a minimum of "important" (1), an urgent reminder (2) passes and a normal one (0) does
    // not. An unknown minimum ranks 0 and so filters nothing out.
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
    // Without an "in_app" object the struct's defaults stand: enabled, sound on, minimum "normal"
    // and no muted modules.
    if (inApp.is_object())
        preferences.inApp = InAppNotificationSettings::fromJson(inApp);
    return preferences;
}

ReminderRuleModel ReminderRuleModel::fromJson(const Json& object)
{
    ReminderRuleModel rule;
    rule.id = reminder_json::integer(json::at(object, "id"));
    rule.type = json::text(object, "type", QStringLiteral("automatic"));
    rule.sourceCode = json::optText(object, "source_code");
    rule.title = json::text(object, "title");
    rule.description = json::text(object, "description");
    rule.scope = json::text(object, "scope", QStringLiteral("mine"));
    rule.severity = json::text(object, "severity", QStringLiteral("normal"));
    // A rule without this entry is read as inactive, while toRule() makes its new rule active.
    rule.active = trueOrOne(object, "active");
    rule.conditions = reminder_json::objectCopy(json::at(object, "conditions"));
    rule.recurrence = checkedRecurrence(object, QStringLiteral("Règle de rappel illisible"));
    rule.notifications = reminder_json::objectCopy(json::at(object, "notifications"));
    rule.pendingCount = reminder_json::integer(json::at(object, "pending_count"));
    return rule;
}

ReminderTemplate ReminderTemplate::fromJson(const Json& object)
{
    ReminderTemplate item;
    item.key = json::text(object, "key");
    // A text id such as "12" gives none here, although integer() would read the same value as 12
    // for a rule.
    item.id = reminder_json::numberId(json::at(object, "id"));
    item.origin = json::text(object, "origin", QStringLiteral("tiskrel"));
    item.category = json::text(object, "category", QStringLiteral("general"));
    item.type = json::text(object, "type", QStringLiteral("recurring"));
    item.moduleCode = json::text(object, "module_code", QStringLiteral("general"));
    item.sourceCode = json::optText(object, "source_code");
    item.application = json::optText(object, "application");
    item.permission = json::optText(object, "permission");
    item.title = json::text(object, "title");
    item.description = json::text(object, "description");
    item.severity = json::text(object, "severity", QStringLiteral("normal"));
    item.conditions = reminder_json::objectCopy(json::at(object, "conditions"));
    item.recurrence = checkedRecurrence(object, QStringLiteral("Modèle de rappel illisible"));
    item.notifications = reminder_json::objectCopy(json::at(object, "notifications"));
    item.author = json::optText(object, "author");
    item.canDelete = onlyTrue(object, "can_delete");
    return item;
}

// Writes a run of three or more consecutive days as a range and other selections as a list. The
// caller passes the days sorted, because the range test looks just at the first and last.
QString ReminderTemplate::_weekdays(const QList<int>& days)
{
    static const QStringList names{QStringLiteral("lun"), QStringLiteral("mar"), QStringLiteral("mer"), QStringLiteral("jeu"),
                                   QStringLiteral("ven"), QStringLiteral("sam"), QStringLiteral("dim")};
    if (days.isEmpty())
        return QStringLiteral("Chaque semaine");
    // The clamp keeps the index within the seven names even for a number outside 1 to 7, such as
    // the 0 that schedule() puts in for an unreadable day.
    const auto nameOf = [](int day) { return names[std::clamp(day, 1, 7) - 1]; };
    const bool inWeek = std::all_of(days.begin(), days.end(), [](int day) { return day >= 1 && day <= 7; });
    QString text;
    // For distinct sorted days, a span equal to the count means there is no gap: 1,2,3,4,5 spans 5
    // - 1 + 1 = 5 and gives "Lun–ven", while 1,3,5 spans 5 for 3 days and is listed. Two
    // neighbours such as 6,7 are listed too, as "Sam, dim".
    if (days.size() >= 3 && inWeek && days.last() - days.first() + 1 == days.size()) {
        text = nameOf(days.first()) + QStringLiteral("–") + nameOf(days.last());
    } else {
        QStringList parts;
        for (const int day : days)
            parts << nameOf(day);
        text = parts.join(QStringLiteral(", "));
    }
    // The names are lower case, so the first letter is raised here. The early return for an empty
    // list guarantees that there is one.
    text[0] = text[0].toUpper();
    return text;
}

QString ReminderTemplate::schedule() const
{
    if (type == u"automatic") {
        const Json& after = json::at(conditions, "severity_after_minutes");
        // A missing delay counts as 0 and an unreadable one as none; both lead to the plain
        // "Automatique" below.
        const std::optional<qint64> minutes = after.is_null() ? std::optional<qint64>(0) : parsedText(after);
        // Whole-number division drops the remainder, so 150 minutes reads as "2 h".
        if (minutes && *minutes > 0)
            return QStringLiteral("Automatique · urgent après %1 h").arg(*minutes / 60);
        return QStringLiteral("Automatique");
    }
    const QString time = json::text(recurrence, "time", QStringLiteral("09:00"));
    const Json& intervalValue = json::at(recurrence, "interval");
    // A missing or unreadable interval counts as 1, which gives the plain "Chaque mois" wording.
    const qint64 interval = intervalValue.is_null() ? 1 : parsedText(intervalValue).value_or(1);
    const QString frequency = json::text(recurrence, "frequency");
    if (frequency == u"weekly") {
        QList<int> days;
        // An unreadable day becomes 0, which lies outside the week and so rules out the range
        // form.
        for (const Json& day : listOrNull(recurrence, "weekdays", QStringLiteral("Modèle de rappel illisible")))
            days << int(parsedText(day).value_or(0));
        // The JSON order is not relied on; _weekdays() needs ascending days for its range test.
        std::sort(days.begin(), days.end());
        return _weekdays(days) + QStringLiteral(" · ") + time;
    }
    if (frequency == u"monthly") {
        const QString every = interval == 1 ? QStringLiteral("Chaque mois") : QStringLiteral("Tous les %1 mois").arg(interval);
        // With interval 3, day 15 and time "08:30" this gives "Tous les 3 mois, le 15 · 08:30".
        return every + QStringLiteral(", le ") + json::text(recurrence, "month_day", QStringLiteral("1")) + QStringLiteral(" · ") + time;
    }
    // A missing or unknown frequency ends here as well and is described as daily.
    return QStringLiteral("Chaque jour · ") + time;
}

ReminderRuleModel ReminderTemplate::toRule() const
{
    ReminderRuleModel rule;
    // The template's own id is not carried over: 0 marks the rule as not yet stored.
    rule.id = 0;
    rule.type = type;
    rule.sourceCode = sourceCode;
    rule.title = title;
    rule.description = description;
    rule.severity = severity;
    rule.scope = QStringLiteral("mine");
    rule.active = true;
    rule.conditions = conditions;
    rule.recurrence = recurrence;
    rule.notifications = notifications;
    rule.pendingCount = 0;
    return rule;
}

ReminderTemplateLibrary ReminderTemplateLibrary::fromJson(const Json& object)
{
    const QString unreadable = QStringLiteral("Bibliothèque de modèles illisible");
    ReminderTemplateLibrary library;
    // Entries that are not objects are skipped, but a template with malformed weekdays throws and
    // fails the whole library.
    for (const Json& entry : listOrNull(object, "data", unreadable))
        if (entry.is_object())
            library.templates.append(ReminderTemplate::fromJson(entry));
    // Kept as a local because the "imported" loop below iterates over a reference into it.
    const Json meta = reminder_json::objectCopy(json::at(object, "meta"));
    const Json categories = reminder_json::objectCopy(json::at(meta, "categories"));
    for (auto it = categories.begin(); it != categories.end(); ++it)
        library.categories.append({QString::fromStdString(it.key()), json::textOf(it.value())});
    // The keys go into a set, so a repeated one counts once.
    for (const Json& key : listOrNull(meta, "imported", unreadable))
        library.imported.insert(json::textOf(key));
    return library;
}
