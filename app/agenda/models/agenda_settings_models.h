#pragma once

// The agenda settings as one load reads them: read-only values, built once
// per answer and never changed. A value of the wrong kind where a number, a
// list or an object is required fails the whole decode with
// FormatException(backend::unexpectedAnswer()).

#include "core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// Keys and labels in the order the answer gives them.
using AgendaSettingsLabels = QList<QPair<QString, QString>>;

struct AgendaSettingsWorker {
    QString keycloakId;
    QString name;
    bool isMe = false;

    static AgendaSettingsWorker fromJson(const Json& json);
};

struct AgendaSettingsType {
    QString id;
    QString name;
    QString color = QStringLiteral("#475467");
    qint64 durationMinutes = 0;
    std::optional<QString> icon;
    bool withClient = true;
    bool notifyClient = true;
    bool active = true;
    std::optional<QString> workType;

    static AgendaSettingsType fromJson(const Json& json);
};

struct AgendaSettingsResource {
    QString id;
    QString category = QStringLiteral("equipment");
    std::optional<QString> description;
    QString name;
    QString categoryLabel;
    QString color = QStringLiteral("#475467");
    bool active = true;

    static AgendaSettingsResource fromJson(const Json& json);
};

struct AgendaCalDavStatus {
    bool active = false;
    QString url;
    QString user;
    std::optional<QDateTime> lastUsedAt; // local time

    static AgendaCalDavStatus fromJson(const Json& json);
};

// One weekday (1 Monday … 7 Sunday); no start is a closed day.
struct AgendaDayHours {
    qint64 weekday = 1;
    std::optional<QString> start; // HH:MM
    std::optional<QString> end;

    static AgendaDayHours fromJson(const Json& json);
};

struct AgendaWorkerHours {
    QString keycloakId;
    QString name;
    bool own = false; // hours of their own rather than the company's
    QList<AgendaDayHours> days;

    static AgendaWorkerHours fromJson(const Json& json);
};

struct AgendaHoursData {
    QList<AgendaDayHours> company;
    QList<AgendaWorkerHours> workers;

    // The day objects in array order, duplicates and gaps as they come.
    static QList<AgendaDayHours> _days(const Json& object, const char* key);
    static AgendaHoursData fromJson(const Json& json);
};

struct AgendaMessageEvent {
    QString key;
    QString label;
    bool enabled = false;
    QString channel = QStringLiteral("both");
    QString subject;
    QString body;

    static AgendaMessageEvent fromJson(const Json& json);
};

struct AgendaMessagesData {
    QList<AgendaMessageEvent> events;
    AgendaSettingsLabels channels;
    qint64 reminderHours = 17;
    QString quietStart = QStringLiteral("20:00");
    QString quietEnd = QStringLiteral("08:00");

    static AgendaMessagesData fromJson(const Json& json);
};

struct AgendaSettingsData {
    QString visibility = QStringLiteral("nobody");
    QStringList visibleWorkers;
    QStringList columns;
    QStringList palette;
    AgendaSettingsLabels visibilities;
    QList<AgendaSettingsWorker> workers;
    QList<AgendaSettingsType> types;
    QList<AgendaSettingsResource> resources;
    bool canManage = false;
    AgendaSettingsLabels categories;
    std::optional<AgendaCalDavStatus> caldav;
    std::optional<AgendaHoursData> hours;
    std::optional<AgendaMessagesData> messages;
    std::optional<QString> travelOrigin;

    // The strings of the array under key, in order; other entries dropped.
    static QStringList _ids(const Json& object, const char* key);
    // Each key and value of the object under key as text, in its order.
    static AgendaSettingsLabels _labels(const Json& object, const char* key);
    // The text of "travel" › "origin" › "label", when both are objects and it is there.
    static std::optional<QString> _origin(const Json& object);
    static AgendaSettingsData fromJson(const Json& json);
};

// What issuing a calendar password gives: shown once, never kept or logged.
struct AgendaCalDavPassword {
    QString password;
    QString url;
    QString user;
};
