#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// One reminder of the signed-in user, shown by the home shell as a task.
struct ReminderItem {
    qint64 id = 0;
    QString ruleType = QStringLiteral("automatic");
    QString module = QStringLiteral("general");
    QString title = QStringLiteral("Rappel");
    QString detail;
    QString severity = QStringLiteral("normal");
    std::optional<QDateTime> dueAt; // local time
    Json context = Json::object();
    bool unread = false;

    static ReminderItem fromJson(const Json& object);

    // The text of a context entry; none when absent or null.
    std::optional<QString> contextText(const char* key) const { return json::optText(context, key); }
};

// Rank of a severity word: normal 0, important 1, urgent 2, anything else 0.
int reminderSeverityRank(const QString& severity);

// The in-app part of the user's notification preferences: the filter of the
// new-task banner.
struct InAppNotificationSettings {
    bool enabled = true;
    QString minSeverity = QStringLiteral("normal");
    bool sound = true;
    QStringList mutedModules;
    QList<QPair<QString, QString>> modules; // code, label

    // Throws FormatException when "muted_modules" or "modules" is present and not a list.
    static InAppNotificationSettings fromJson(const Json& object);

    bool accepts(const ReminderItem& item) const;
    bool operator==(const InAppNotificationSettings&) const = default;
};

struct ReminderPreferences {
    Json dashboard = Json::object();
    bool pushEnabled = false;
    bool quietHoursEnabled = false;
    std::optional<QString> quietHoursStart;
    std::optional<QString> quietHoursEnd;
    InAppNotificationSettings inApp;

    static ReminderPreferences fromJson(const Json& object);
};

namespace reminder_json {
// An integer used unchanged; anything else parsed from its text form; 0 when that fails (42.0 gives 0).
qint64 integer(const Json& value);
// An ISO 8601 date-time turned to local time; none when missing or unreadable.
std::optional<QDateTime> localDateTime(const Json& value);
// The object itself when it is one, else an empty object.
Json objectCopy(const Json& value);
} // namespace reminder_json
