// The checkout's answer read into the receipt (Ticket::fromSaleResponse),
// then stored for the print queue and written for the printer: amounts past
// 64 bits (1e20, a sum of two 9e18) are refused or read as nothing, never
// cast or added unchecked, and the stored receipt reads back equal.
#include "fuzz_target.h"

#include "caisse/services/printing/escpos.h"
#include "caisse/services/printing/ticket.h"
#include "core/utils/exceptions.h"

#include <QDateTime>
#include <QTimeZone>

TISKREL_FUZZ_TARGET(sale_response)
{
    FuzzBytes input(data, size);
    const uint8_t mode = input.byte();
    const auto response = json::tryParse(input.rest());
    if (!response)
        return 0;
    const QDateTime now(QDate(2026, 3, 5), QTime(8, 0), QTimeZone::utc());
    try {
        const Ticket ticket = Ticket::fromSaleResponse(*response, now, QStringLiteral("Zoé"), QStringLiteral("Boutique"));
        fuzzCheck(Ticket::fromJson(ticket.toJson()) == ticket, "a receipt from a checkout answer reads back equal");
        const QByteArray stream = buildEscPos(ticket, 32 + (mode >> 1) % 17, mode & 1);
        fuzzCheck(stream.startsWith("\x1b@"), "a receipt starts with the printer's reset");
        (void)ticket.invoiceLabel();
    } catch (const Exception&) {
    }
    return 0;
}
