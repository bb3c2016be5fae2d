#pragma once

#include "caisse/services/storage/cash_transaction.h"
#include "caisse/services/printing/ticket_identity.h"
#include "caisse/services/printing/ticket_loyalty.h"
#include "caisse/services/printing/ticket_portal_qr.h"
#include "core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One line of the receipt; quantities in thousandths, amounts in cents.
struct TicketItem {
    QString label;
    qint64 quantityMillis = 1000;
    qint64 unitTtcMinor = 0;
    qint64 lineTtcMinor = 0;
    qint64 promoMinor = 0;
    qint64 freeQty = 0;
    std::optional<QString> promoLabel;

    static TicketItem fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TicketItem&) const = default;
};

// The VAT of one rate (in percent).
struct TicketVatLine {
    double rate = 0.0;
    qint64 taxMinor = 0;

    static TicketVatLine fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TicketVatLine&) const = default;
};

struct TicketPayment {
    QString method;
    qint64 amountMinor = 0;

    static TicketPayment fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TicketPayment&) const = default;
};

// The receipt of one completed sale. It lives without the server: its JSON
// is the print queue's payload and reads back equal, to the microsecond.
struct Ticket {
    QString saleUuid;
    QString documentNumber;
    QString storeName;
    QString sellerName;
    QString currency = QStringLiteral("EUR");
    MicroDateTime completedAt; // local time
    std::optional<QString> invoiceNumber;
    std::optional<TicketIdentity> receiptIdentity;
    QList<TicketItem> items;
    QList<TicketVatLine> vatBreakdown;
    QList<TicketPayment> payments;
    qint64 subtotalMinor = 0;
    qint64 taxMinor = 0;
    qint64 totalMinor = 0;
    qint64 changeMinor = 0;
    qint64 discountMinor = 0;
    std::optional<TicketPortalQr> portalQr;
    std::optional<TicketPortalQr> invoiceQr;
    qint64 promoMinor = 0;
    std::optional<TicketLoyalty> loyalty;

    // "Facture " and the trimmed invoice number; none without one.
    std::optional<QString> invoiceLabel() const;

    // Throw FormatException on a missing required text or a value of the wrong kind.
    static Ticket fromJson(const Json& object);
    Json toJson() const;
    // The receipt of a completed sale's answer; now when it carries no readable time.
    static Ticket fromSaleResponse(const Json& response, const QDateTime& now, const QString& sellerName, const QString& storeName);

    bool operator==(const Ticket&) const = default;
};
