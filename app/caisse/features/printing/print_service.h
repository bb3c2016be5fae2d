#pragma once

#include "caisse/features/printing/escpos.h"
#include "caisse/features/printing/printer_config.h"
#include "caisse/features/printing/ticket.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class AppDatabase;

enum class TicketPrintOutcome { printed, failed, noPrinter, skipped };

// The till's receipt printing: every receipt of a completed sale goes
// through the local print queue, then to the network printer when one is set.
class PrintService {
public:
    virtual ~PrintService() = default;

    virtual const PrinterConfig& config() const = 0;
    // Makes these settings the current ones and stores them on the device;
    // storage failures are ignored.
    virtual QCoro::Task<void> applyRemote(PrinterConfig config) = 0;
    // Queues the receipt under the till's scope and tries to print it. Never throws.
    virtual QCoro::Task<TicketPrintOutcome> printTicket(QString scope, Ticket ticket) = 0;
    // Sends the receipt again, without opening the drawer, then marks it printed.
    virtual QCoro::Task<void> reprintTicket(Ticket ticket) = 0;
    // Marks the receipt's queue row printed; failures are ignored.
    virtual QCoro::Task<void> markPrinted(Ticket ticket) = 0;
    virtual QCoro::Task<void> printReport(QString title, QList<ReportLine> lines) = 0;
};

// The print service of this version: receipts are queued in the local
// database, and the till behaves as one without a usable network printer
// (the ESC/POS transport is not part of it yet).
class QueueOnlyPrintService : public PrintService {
public:
    // database gives the till's database whenever the service needs it.
    QueueOnlyPrintService(PrinterConfig defaults, std::function<AppDatabase&()> database);

    static QString storageKey() { return QStringLiteral("caisse_printer"); }
    static QString noPrinterText() { return QStringLiteral("Aucune imprimante réseau configurée pour ce poste."); }

    const PrinterConfig& config() const override { return _config; }
    QCoro::Task<void> applyRemote(PrinterConfig config) override;
    QCoro::Task<TicketPrintOutcome> printTicket(QString scope, Ticket ticket) override;
    QCoro::Task<void> reprintTicket(Ticket ticket) override;
    QCoro::Task<void> markPrinted(Ticket ticket) override;
    QCoro::Task<void> printReport(QString title, QList<ReportLine> lines) override;

private:
    PrinterConfig _config;
    std::function<AppDatabase&()> _database;
};
