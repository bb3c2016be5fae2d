#pragma once

#include "caisse/services/cash_machine/cashdro_config.h"
#include "caisse/services/printing/printer_config.h"
#include "core/utils/json.h"

#include <QString>
#include <QStringList>

#include <optional>

// The till's behaviour as the company sets it on the server, decoded from
// the configuration document of the terminal API. Every field has a default.
struct CaisseConfig {
    PrinterConfig receiptPrinter;
    bool autoPrintTickets = true;
    QStringList allowedPaymentMethods{QStringLiteral("cash"), QStringLiteral("bancontact"), QStringLiteral("card")};
    double maxDiscountPercent = 10;
    qint64 openingFundDefaultMinor = 0;
    bool varianceNoteRequired = false;
    bool hasPaymentTerminal = false;
    std::optional<QString> paymentTerminalName;
    std::optional<CashdroConfig> cashdroSettings;
    std::optional<QString> cashMachineName;
    bool giftCardsEnabled = false; // true for every decoded document
    qint64 giftCardValidityMonths = 12;
    bool pricesIncludeVat = true;
    bool showProductReference = true;
    bool bestSellersFirst = true;
    bool useCatalogOrder = false;
    qint64 stockReservationHours = 48;
    bool depositsAllowed = true;
    qint64 minimumDepositPercent = 0;
    bool loyaltyEnabled = false;
    qint64 quickOrderTicketCopies = 1;
    bool quickOrderShowPrices = true;

    // What a device that never received a document goes on with.
    static const CaisseConfig& builtInDefault();

    // Decodes one document (the "data" of GET v1/terminal/config); a member
    // of the wrong kind fails the whole document with FormatException.
    static CaisseConfig fromJson(const Json& document);

    bool operator==(const CaisseConfig&) const = default;
};
