#pragma once

#include "caisse/services/printing/ticket_portal_qr.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A loyalty voucher granted with the sale.
struct TicketLoyaltyReward {
    QString code;
    QString label = QStringLiteral("Bon fidélité");
    qint64 amountMinor = 0;
    std::optional<QString> validUntil;
    std::optional<TicketPortalQr> qr;

    static TicketLoyaltyReward fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TicketLoyaltyReward&) const = default;
};

// The client's loyalty block of the receipt.
struct TicketLoyalty {
    qint64 points = 0;
    qint64 earnedPoints = 0;
    qint64 stamps = 0;
    qint64 stampsRequired = 0; // 0: no stamp card
    bool stampAdded = false;
    QList<TicketLoyaltyReward> rewards;

    // The balance line, then the stamp card line when there is a card.
    QStringList lines() const;

    static TicketLoyalty fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TicketLoyalty&) const = default;
};
