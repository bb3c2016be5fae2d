#pragma once

// The records of one agenda board and of one appointment in full: read-only
// values, decoded once per answer. A value of the wrong kind where the
// conversions ask for a number, a list, an object or a text fails the whole
// decode with FormatException(backend::unexpectedAnswer()).

#include "core/utils/json.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace agenda {

// Every agenda colour travels as "#RRGGBB": the first "#" removed, the rest
// read as hexadecimal (bits 16–23 red, 8–15 green, 0–7 blue); a text that
// does not read gives the grey of kDefaultColor.
QColor _color(const QString& text);
inline const QString kDefaultColor = QStringLiteral("#475467");

// yyyy-MM-dd of a local day, the year on four digits: the form of every day
// the agenda sends.
QString dayText(const QDate& day);

} // namespace agenda

struct AgendaDay {
    QString date;
    QString weekday;
    QString label;
    bool isToday = false;

    static AgendaDay fromJson(const Json& json);
};

// One calendar: a worker (id: the identity-server id) or a resource (id "r" + its number).
struct AgendaColumn {
    QString id;
    QString name;
    QString color = agenda::kDefaultColor;
    QString initials;
    bool isMe = false;
    QString kind = QStringLiteral("worker");

    bool isResource() const { return kind == u"resource"; }
    static AgendaColumn fromJson(const Json& json);
};

// An appointment as it shows in one column on one day.
struct AgendaEntry {
    QString id;
    QString column;
    QString day;
    QString title;
    std::optional<QString> client;
    QString time;
    qint64 startMinutes = 0;
    qint64 durationMinutes = 30;
    QString status = QStringLiteral("planned");
    QString symbol;
    bool isPrivate = false;
    bool masked = false;
    QString color = agenda::kDefaultColor;
    std::optional<QString> icon;
    qint64 lane = 0;
    qint64 lanes = 1;
    bool conflict = false;
    bool allDay = false;

    static AgendaEntry fromJson(const Json& json);
};

// An absence or a closed period over part of a column.
struct AgendaBand {
    QString column;
    QString day;
    QString label;
    qint64 topMinutes = 0;
    qint64 heightMinutes = 0;

    static AgendaBand absenceFromJson(const Json& json);
    // Closed bands always read "Fermé".
    static AgendaBand closedFromJson(const Json& json);
};

struct AgendaTravel {
    QString column;
    QString day;
    QString label;
    QString departureTime;
    qint64 topMinutes = 0;
    qint64 heightMinutes = 0;
    bool feasible = true;

    static AgendaTravel fromJson(const Json& json);
};

struct AgendaType {
    qint64 id = 0;
    QString name;
    qint64 defaultDurationMinutes = 60;
    bool notifyClient = true;

    static AgendaType fromJson(const Json& json);
};

struct AgendaWorker {
    QString keycloakId;
    QString name;

    static AgendaWorker fromJson(const Json& json);
};

struct AgendaResourceOption {
    qint64 id = 0;
    QString name;
    QString color = agenda::kDefaultColor;

    static AgendaResourceOption fromJson(const Json& json);
};

// One appointment in full (the detail answer, or an entry of "upcoming").
struct AgendaEventDetail {
    QString id;
    QString title;
    std::optional<QDateTime> startsAt; // local time
    std::optional<QDateTime> endsAt;
    QString status = QStringLiteral("planned");
    QString statusLabel;
    std::optional<QString> description;
    std::optional<QString> internalNote;
    std::optional<QString> clientName;
    std::optional<QString> clientPhone;
    std::optional<QString> clientEmail;
    std::optional<qint64> clientId;
    std::optional<QString> clientUuid;
    std::optional<QString> address;
    std::optional<qint64> typeId;
    std::optional<QString> typeName;
    QStringList workerIds; // in step with workerNames
    QStringList workerNames;
    bool isPrivate = false;
    bool notifyClient = false;
    bool masked = false;
    QList<qint64> resourceIds; // only the resources with a numeric id
    QStringList resourceNames; // every resource
    bool series = false;

    static AgendaEventDetail fromJson(const Json& json);
};

// One period of the planning.
struct AgendaBoard {
    QString date;
    QString title;
    QList<AgendaDay> days;
    QList<AgendaColumn> columns;
    QList<AgendaEntry> entries;
    QList<AgendaBand> absences;
    QList<AgendaBand> closed;
    QList<AgendaTravel> travels;
    QList<AgendaEventDetail> upcoming;
    bool canManage = false;
    qint64 startHour = 7;
    qint64 endHour = 20;
    QList<AgendaType> types;
    QList<AgendaWorker> workers;
    QList<AgendaResourceOption> resources;

    static AgendaBoard fromJson(const Json& data, const Json& meta);
};
