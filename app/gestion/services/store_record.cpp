/*
 * Interprets store records and the options answer that comes with them: activity, kind, ids, daily
 * times and reseller e-mails. The readers are free functions without state, and they answer odd or
 * absent data with a default or none instead of failing. A daily time is kept as text with a
 * colon, which timeLabel() words for display, pickerStart() turns into a time and timeText()
 * writes back.
 */
#include "gestion/services/store_record.h"

namespace store {

bool isActive(const Json& store)
{
    const Json& active = json::at(store, "active");
    if (active.is_boolean())
        return active.get<bool>();
    // The comparison is made as a double, so 1 and 1.0 both count; a text such as "1" is neither
    // boolean nor number and reads as inactive.
    return active.is_number() && active.get<double>() == 1;
}

QString kind(const Json& store) { return json::text(store, "kind", QStringLiteral("own")); }

std::optional<qint64> idOf(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    bool ok = false;
    // The whole trimmed text must be an integer within 64 bits: " 12 " gives 12, while "12a",
    // "1.5" and an empty text give none.
    const qint64 id = json::textOf(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

QString timeLabel(const std::optional<QString>& value)
{
    if (!value || value->isEmpty())
        return QStringLiteral("Pas de commande globale");
    const QStringList parts = value->split(QLatin1Char(':'));
    if (parts.size() == 2 && parts[1] == u"00")
        return QStringLiteral("Chaque jour à ") + parts[0] + QStringLiteral(" h");
    // Only the first colon is replaced, so "18:30" becomes "18 h 30"; a text without a colon is
    // shown unchanged.
    QString shown = *value;
    const qsizetype colon = shown.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        shown.replace(colon, 1, QStringLiteral(" h "));
    return QStringLiteral("Chaque jour à ") + shown;
}

QTime pickerStart(const std::optional<QString>& value, QTime fallback)
{
    if (!value)
        return fallback;
    const QStringList parts = value->split(QLatin1Char(':'));
    if (parts.size() < 2)
        return fallback;
    bool hourOk = false;
    bool minuteOk = false;
    const int hour = parts[0].toInt(&hourOk);
    const int minute = parts[1].toInt(&minuteOk);
    const QTime start(hour, minute);
    // A failed toInt() yields 0, so without the two flags "ab:30" would start the picker at 00:30.
    // isValid() sends out-of-range times such as "25:00" to the fallback.
    return hourOk && minuteOk && start.isValid() ? start : fallback;
}

QString timeText(QTime time) { return time.toString(QStringLiteral("HH:mm")); }

} // namespace store

StoreOptions StoreOptions::fromJson(const Json& data)
{
    StoreOptions options;
    options.warehouses = json::objectsAt(data, "warehouses");
    options.journals = json::objectsAt(data, "journals");
    if (const std::optional<QString> zone = json::optText(data, "timezone"))
        options.timezone = *zone;
    const Json& resellers = json::at(data, "resellers_enabled");
    // Only an explicit false turns resellers off; a missing key, null or another type leaves them
    // on.
    options.resellersEnabled = !(resellers.is_boolean() && !resellers.get<bool>());
    options.resellers = json::objectsAt(data, "resellers");
    options.recurringClients = recurringClientOptions(data);
    return options;
}

QList<Json> recurringClientOptions(const Json& options) { return json::objectsAt(options, "recurring_clients"); }

std::optional<QString> resellerEmail(const QList<Json>& resellers, qint64 id)
{
    for (const Json& reseller : resellers) {
        // An entry whose id does not read gives none, which never equals id, so it is passed over.
        if (store::idOf(json::at(reseller, "id")) != id)
            continue;
        const QString email = json::text(reseller, "email").trimmed();
        // The first matching id settles the answer: a blank e-mail ends the search, even if a
        // later entry repeats the id.
        if (email.isEmpty())
            return std::nullopt;
        return email;
    }
    return std::nullopt;
}
