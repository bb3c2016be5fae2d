/*
 * Keeps the printer settings and queues receipts in the local database without sending anything to
 * a printer. applyRemote replaces the settings in memory and then stores them as JSON; printTicket
 * and markPrinted work on the queue, reaching the database through the function given at
 * construction. Direct printing is refused with an exception.
 */
#include "caisse/features/printing/print_service.h"

#include "caisse/core/storage/app_database.h"
#include "core/platform/platform_channels.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"

namespace {

QString printerKindName(PrinterKind kind) { return kind == PrinterKind::networkEscpos ? QStringLiteral("network_escpos") : QStringLiteral("none"); }

// The settings as the device keeps them (no secret among them).
Json printerConfigJson(const PrinterConfig& config)
{
    const LabelPrinterConfig& label = config.labelPrinter;
    return Json{{"kind", json::str(printerKindName(config.kind))},
                {"host", json::str(config.host)},
                {"port", config.port},
                {"paper_mm", config.paperMm},
                {"open_drawer_on_cash", config.openDrawerOnCash},
                {"label_printer",
                 {{"enabled", label.enabled},
                  {"host", json::str(label.host)},
                  {"port", label.port},
                  {"width_mm", label.widthMm},
                  {"height_mm", label.heightMm},
                  {"copies", label.copies}}}};
}

} // namespace

QueueOnlyPrintService::QueueOnlyPrintService(PrinterConfig defaults, std::function<AppDatabase&()> database)
    : _config(std::move(defaults)), _database(std::move(database))
{
}

QCoro::Task<void> QueueOnlyPrintService::applyRemote(PrinterConfig config)
{
    // Set before the write is awaited, so config() gives the new settings even while storage is
    // pending.
    _config = config;
    try {
        QCoro::Task<void> storing = SecureStorage::write(storageKey(), QString::fromUtf8(json::dump(printerConfigJson(config))));
        co_await std::move(storing);
    } catch (...) {
        // The settings hold for this opening all the same.
    }
}

QCoro::Task<TicketPrintOutcome> QueueOnlyPrintService::printTicket(QString scope, Ticket ticket)
{
    try {
        QCoro::Task<void> queuing = _database().enqueuePrintJob(scope, ticket);
        co_await std::move(queuing);
    } catch (...) {
        // A failure here means the receipt was not queued; noPrinter below means it was queued but
        // not printed.
        co_return TicketPrintOutcome::failed;
    }
    co_return TicketPrintOutcome::noPrinter;
}

// The co_return after the throw makes this a coroutine, so the exception reaches the caller at the
// await, not at the call.
QCoro::Task<void> QueueOnlyPrintService::reprintTicket(Ticket)
{
    throw NetworkException(noPrinterText());
    co_return;
}

QCoro::Task<void> QueueOnlyPrintService::markPrinted(Ticket ticket)
{
    try {
        // The queue row is found by the sale's uuid.
        QCoro::Task<void> marking = _database().updatePrintJob(ticket.saleUuid, PrintJobState::printed);
        co_await std::move(marking);
    } catch (...) {
    }
}

QCoro::Task<void> QueueOnlyPrintService::printReport(QString, QList<ReportLine>)
{
    throw NetworkException(noPrinterText());
    co_return;
}
