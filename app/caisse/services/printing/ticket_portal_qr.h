#pragma once

#include "caisse/services/printing/image_data_uri.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A QR code of a receipt (customer portal, invoice request, loyalty voucher).
struct TicketPortalQr {
    QString url;
    std::optional<QString> pngDataUri;
    qint64 version = 1;
    std::optional<QString> expiresOn;

    // The picture as 240 x 240 PNG bytes, decoded once.
    std::optional<QByteArray> pngBytes() const;
    // expiresOn as dd/MM/yyyy (a time with a zone read in UTC); none when unreadable.
    std::optional<QString> validLabel() const;

    static TicketPortalQr fromJson(const Json& object);
    Json toJson() const;
    // The block under key when it is an object, else none.
    static std::optional<TicketPortalQr> fromJsonIfObject(const Json& object, const char* key);

    bool operator==(const TicketPortalQr& other) const
    {
        return url == other.url && pngDataUri == other.pngDataUri && version == other.version && expiresOn == other.expiresOn;
    }

    // The decoded picture, shared by copies; not part of the value.
    DecodedPictureCache _picture;
};

// An ISO date, with or without a time, as dd/MM/yyyy: a time with a zone or
// an offset shows its UTC day, one without shows its own; never local time.
// None when absent or unreadable.
std::optional<QString> ticketDayLabel(const std::optional<QString>& text);

// A text or none as JSON: null for none.
Json ticketTextOrNull(const std::optional<QString>& text);
