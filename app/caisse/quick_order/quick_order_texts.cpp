/*
 * Turns amounts, days, weekday and month numbers and client records into the short French texts
 * shown to the seller. The functions keep no state. An invalid day or an out-of-range number gives
 * an empty string, so a caller needs no check of its own. Client records are read through two
 * helpers of different strictness: one accepts text members only, the other also prints values of
 * other kinds.
 */
#include "caisse/quick_order/quick_order_texts.h"

#include "caisse/features/shifts/shift_format.h"

#include <QStringList>

namespace {

// The tables start at 0 while weekdays and months are counted from 1, so each lookup checks its
// range and then subtracts 1: weekday 7 reads entry 6, "Dimanche".
const char* const kOrderWeekdays[] = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"};
const char* const kOrderWeekdaysShort[] = {"lun.", "mar.", "mer.", "jeu.", "ven.", "sam.", "dim."};
const char* const kOrderMonthsShort[] = {"janv.", "févr.", "mars", "avr.",  "mai",  "juin",
                                         "juil.", "août",  "sept.", "oct.", "nov.", "déc."};

// A text member; a member of another kind counts as absent.
std::optional<QString> clientTextMember(const Json& client, const char* key)
{
    if (!client.is_object())
        return std::nullopt;
    const auto found = client.find(key);
    if (found == client.end() || !found->is_string())
        return std::nullopt;
    return json::qstr(found->get<std::string>());
}

// A name part: absent or null is empty, a text as it is, anything else printed.
QString clientNamePart(const Json& client, const char* key)
{
    const Json& value = json::at(client, key);
    if (value.is_null())
        return {};
    return value.is_string() ? json::qstr(value.get<std::string>()) : json::textOf(value);
}

} // namespace

QString money(qint64 cents) { return formatMinor(cents); }

QString shortDate(const QDate& day)
{
    if (!day.isValid())
        return {};
    return QStringLiteral("%1/%2/%3")
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.year());
}

QString orderWeekdayName(int weekday)
{
    return weekday >= 1 && weekday <= 7 ? QString::fromUtf8(kOrderWeekdays[weekday - 1]) : QString();
}

QString orderWeekdayShortName(int weekday)
{
    return weekday >= 1 && weekday <= 7 ? QString::fromUtf8(kOrderWeekdaysShort[weekday - 1]) : QString();
}

QString orderMonthShortName(int month)
{
    return month >= 1 && month <= 12 ? QString::fromUtf8(kOrderMonthsShort[month - 1]) : QString();
}

// The first source that isn't blank wins: "display_name", then first and last name, then
// "company_name", then "Client". The two name parts are joined before trimming, so a client with
// just one of them gets no stray space.
QString clientName(const Json& client)
{
    if (const std::optional<QString> display = clientTextMember(client, "display_name");
        display && !display->trimmed().isEmpty())
        return display->trimmed();
    const QString full = (clientNamePart(client, "first_name") + u' ' + clientNamePart(client, "last_name")).trimmed();
    if (!full.isEmpty())
        return full;
    if (const std::optional<QString> company = clientTextMember(client, "company_name");
        company && !company->trimmed().isEmpty())
        return *company;
    return QStringLiteral("Client");
}

QString clientPhone(const Json& client)
{
    // "phone_mobile" only stands in for a "phone" that holds no text at all.
    if (const std::optional<QString> phone = clientTextMember(client, "phone"))
        return phone->trimmed();
    // Reached also when "phone" is stored as a number, since that counts as absent. An empty
    // "phone" text has already been returned as empty.
    return clientTextMember(client, "phone_mobile").value_or(QString()).trimmed();
}

QString clientContact(const Json& client)
{
    QStringList parts;
    for (const QString& part : {clientTextMember(client, "email").value_or(QString()), clientPhone(client)})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QStringLiteral(" · "));
}
