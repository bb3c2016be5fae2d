#pragma once

#include "caisse/services/printing/image_data_uri.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The seller's identity block printed under the store name.
struct TicketIdentity {
    QString legalName;
    QString address; // may hold several lines
    QString phone;
    QString email;
    QString vatNumber;
    QString companyNumber;
    std::optional<QString> logoDataUri;

    // The logo as 384 x 160 PNG bytes, decoded once.
    std::optional<QByteArray> logoBytes() const;
    // The identity lines under the heading storeName, trimmed, empty ones left out.
    QStringList lines(const QString& storeName) const;

    static TicketIdentity fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const TicketIdentity& other) const
    {
        return legalName == other.legalName && address == other.address && phone == other.phone && email == other.email
            && vatNumber == other.vatNumber && companyNumber == other.companyNumber && logoDataUri == other.logoDataUri;
    }

    // The decoded picture, shared by copies; not part of the value.
    DecodedPictureCache _logo;
};
