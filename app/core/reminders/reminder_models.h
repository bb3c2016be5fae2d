#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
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

// An automatic rule (raised by a module's source) or a recurring one
// (planned by the user); id 0 stands for a rule not yet stored.
struct ReminderRuleModel {
    qint64 id = 0;
    QString type = QStringLiteral("automatic");
    std::optional<QString> sourceCode;
    QString title;
    QString description;
    QString scope = QStringLiteral("mine");
    QString severity = QStringLiteral("normal");
    bool active = false;
    Json conditions = Json::object();
    Json recurrence = Json::object();
    Json notifications = Json::object();
    qint64 pendingCount = 0;

    // Throws FormatException when the recurrence's "weekdays" is present and not a list.
    static ReminderRuleModel fromJson(const Json& object);
};

// A shared rule template of the library.
struct ReminderTemplate {
    QString key;
    std::optional<qint64> id; // only from a JSON number; none: it cannot be deleted
    QString origin = QStringLiteral("tiskrel");
    QString category = QStringLiteral("general");
    QString type = QStringLiteral("recurring");
    QString moduleCode = QStringLiteral("general");
    std::optional<QString> sourceCode;
    std::optional<QString> application;
    std::optional<QString> permission;
    QString title;
    QString description;
    QString severity = QStringLiteral("normal");
    Json conditions = Json::object();
    Json recurrence = Json::object();
    Json notifications = Json::object();
    std::optional<QString> author;
    bool canDelete = false;

    // Throws FormatException when the recurrence's "weekdays" is present and not a list.
    static ReminderTemplate fromJson(const Json& object);

    // The one-line French summary of the template's timing.
    QString schedule() const;
    bool fromCompany() const { return origin == u"company"; }
    // A new rule made from the template, opened by the rule form.
    ReminderRuleModel toRule() const;

    // ISO weekday numbers (1 Monday), sorted: "Lun–ven", "Lun, mer, ven", "Chaque semaine".
    static QString _weekdays(const QList<int>& days);
};

// The template library answer: the templates, the category labels in the
// answer's order, and the keys of the templates already imported.
struct ReminderTemplateLibrary {
    QList<ReminderTemplate> templates;
    QList<QPair<QString, QString>> categories; // code, label
    QSet<QString> imported;

    // Throws FormatException when "data" or "meta"."imported" is present and not a list.
    static ReminderTemplateLibrary fromJson(const Json& object);
};

namespace reminder_json {
// An integer used unchanged; anything else parsed from its text form; 0 when that fails (42.0 gives 0).
qint64 integer(const Json& value);
// An ISO 8601 date-time turned to local time; none when missing or unreadable.
std::optional<QDateTime> localDateTime(const Json& value);
// The object itself when it is one, else an empty object.
Json objectCopy(const Json& value);
// An integer only from a JSON number, a fractional one cut towards zero; none otherwise.
std::optional<qint64> numberId(const Json& value);
} // namespace reminder_json
