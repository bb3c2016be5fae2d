/*
 * Carries a QR code's link, picture and expiry to and from JSON, and words an expiry as a day. The
 * picture is decoded through the cache only when its bytes are asked for. The day label is a free
 * function, which validLabel applies to expiresOn.
 */
#include "caisse/services/printing/ticket_portal_qr.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/storage/cash_transaction.h"

#include <QRegularExpression>

using namespace caisse_json;

Json ticketTextOrNull(const std::optional<QString>& text) { return text ? Json(json::str(*text)) : Json(nullptr); }

std::optional<QByteArray> TicketPortalQr::pngBytes() const { return _picture.get(pngDataUri, 240, 240); }

std::optional<QString> TicketPortalQr::validLabel() const { return ticketDayLabel(expiresOn); }

std::optional<QString> ticketDayLabel(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // The text must parse as a moment even when only its first ten characters are used below.
    const std::optional<MicroDateTime> moment = MicroDateTime::parse(*text);
    if (!moment)
        return std::nullopt;
    // A day as written stays that day; a moment with a zone is read in UTC.
    static const QRegularExpression zoned(QStringLiteral(R"([Tt ]\d{2}:\d{2}.*(?:[Zz]|[+-]\d{2}:?(?:\d{2})?)\s*$)"));
    // "2026-03-05T23:30:00-02:00" is 01:30 UTC the next day, so it gives 06/03/2026; without the
    // offset the written day stays, 05/03/2026.
    const QDate day = zoned.match(*text).hasMatch() ? moment->local.toUTC().date() : QDate::fromString(text->trimmed().left(10), Qt::ISODate);
    if (!day.isValid())
        return std::nullopt;
    return QStringLiteral("%1/%2/%3").arg(day.day(), 2, 10, QLatin1Char('0')).arg(day.month(), 2, 10, QLatin1Char('0')).arg(day.year());
}

TicketPortalQr TicketPortalQr::fromJson(const Json& object)
{
    requireObject(object, "qr");
    TicketPortalQr qr;
    qr.url = optionalText(object, "url").value_or(QString());
    qr.pngDataUri = optionalText(object, "png_data_uri");
    qr.version = optionalTruncated(object, "version").value_or(1);
    qr.expiresOn = optionalText(object, "expires_on");
    return qr;
}

Json TicketPortalQr::toJson() const
{
    Json object = Json::object();
    object["url"] = json::str(url);
    object["png_data_uri"] = ticketTextOrNull(pngDataUri);
    object["version"] = version;
    // This key is left out when there is no expiry, whereas the picture's key is written as null.
    if (expiresOn)
        object["expires_on"] = json::str(*expiresOn);
    return object;
}

std::optional<TicketPortalQr> TicketPortalQr::fromJsonIfObject(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    // An absent key or a value of another kind gives none here, before fromJson can refuse it.
    if (!value || !value->is_object())
        return std::nullopt;
    return fromJson(*value);
}
