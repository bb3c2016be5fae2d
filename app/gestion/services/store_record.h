#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QTime>

#include <optional>

// Readers of the store record the stores' page and dialogs share, and of the
// store options answer both store dialogs load when they open.
namespace store {

// Active when "active" is true or the number 1.
bool isActive(const Json& store);
// "own" or "reseller"; a missing kind is "own".
QString kind(const Json& store);
// An id read as an integer from its text form; none when it does not read.
std::optional<qint64> idOf(const Json& value);

// The label of a daily time (cut-off, delivery): "Pas de commande globale"
// for none; "18:00" gives "Chaque jour à 18 h", "18:30" "Chaque jour à 18 h 30".
QString timeLabel(const std::optional<QString>& value);
// Where a time picker starts: the value's hour and minute, else fallback
// when there is no value or a part is not a number.
QTime pickerStart(const std::optional<QString>& value, QTime fallback);
// A picked time as HH:MM.
QString timeText(QTime time);

} // namespace store

// GET "/stores/options": the lists both store dialogs choose from.
struct StoreOptions {
    QList<Json> warehouses;       // {"id", "name"}
    QList<Json> journals;         // {"establishment_code", "label"}
    QString timezone = QStringLiteral("Europe/Brussels");
    bool resellersEnabled = true;
    QList<Json> resellers;        // {"id", "name", "email"}
    QList<Json> recurringClients; // {"id", "name"}

    // Entries that are not objects are skipped; absent keys keep their defaults.
    static StoreOptions fromJson(const Json& data);
};

// The options' "recurring_clients" objects, in order.
QList<Json> recurringClientOptions(const Json& options);
// The trimmed e-mail of the first reseller whose id (read from its text) is
// id; none without such a reseller or with a blank e-mail.
std::optional<QString> resellerEmail(const QList<Json>& resellers, qint64 id);
