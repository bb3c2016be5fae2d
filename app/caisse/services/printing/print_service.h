#pragma once

#include "caisse/services/printing/escpos.h"
#include "caisse/services/printing/print_job_state.h"
#include "caisse/services/printing/printer_config.h"
#include "caisse/services/printing/ticket.h"
#include "caisse/services/printing/zpl.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppDatabase;

enum class TicketPrintOutcome { printed, failed, noPrinter, skipped };

// How long connecting to a printer may take.
inline Tunable kPrinterConnectTimeout{std::chrono::seconds(4)};

// The one failure of printer trouble: no printer configured (a French
// message of its own), or a connection that failed (no message of its own,
// the system's error instead). Screens choose their texts from that, so the
// system's English never reaches them; the text form names the address.
class SocketException : public NetworkException {
public:
    struct OsError {
        QAbstractSocket::SocketError code = QAbstractSocket::UnknownSocketError;
        QString text; // the system's words, for logs only
    };

    explicit SocketException(QString message) : NetworkException(std::move(message)) {}
    SocketException(OsError osError, QString address) : NetworkException(QString()), _osError(std::move(osError)), _address(std::move(address)) {}

    const std::optional<OsError>& osError() const { return _osError; }
    // host:port of the printer that failed; empty for a missing printer.
    const QString& address() const { return _address; }
    QString toString() const override;

private:
    std::optional<OsError> _osError;
    QString _address;
};

// The printer settings of the device, kept in secure storage.
class PrinterConfigStore {
public:
    static QString storageKey() { return QStringLiteral("caisse_printer"); }

    // The defaults when the entry is absent or unreadable; never fails.
    QCoro::Task<PrinterConfig> load() const;
    QCoro::Task<void> save(PrinterConfig config) const;
};

// The till's only road to its printers: the settings of the device, the
// local queue of sale receipts (printed at the next drain when the printer
// was away) and raw TCP streams to the receipt and label printers.
class PrintService {
public:
    static QString noPrinterText() { return QStringLiteral("Aucune imprimante réseau configurée pour ce poste."); }
    static QString noLabelPrinterText() { return QStringLiteral("Aucune imprimante d’étiquettes configurée pour ce poste."); }

    // database gives the till's database afresh for each step; without a
    // store the settings are neither read nor saved.
    PrintService(std::function<AppDatabase&()> database, std::optional<PrinterConfigStore> store, PrinterConfig config = {},
                 bool loaded = false);

    const PrinterConfig& config() const { return _config; }
    bool loaded() const { return _loaded; }

    // Reads the stored settings once; callers arriving meanwhile await the same read.
    QCoro::Task<void> ensureLoaded();
    // Makes these settings the current ones and stores them; a failed save is ignored.
    QCoro::Task<void> applyRemote(PrinterConfig config);
    // Queues the receipt and drains the scope's queue. Never throws.
    QCoro::Task<TicketPrintOutcome> printTicket(QString scope, Ticket ticket);
    // Marks the receipt's queue row printed; failures and missing rows are ignored.
    QCoro::Task<void> markPrinted(Ticket ticket);
    // Sends the receipt again, never with the drawer pulse, then marks it printed.
    QCoro::Task<void> reprintTicket(Ticket ticket);
    QCoro::Task<void> printGiftCardSale(QString header, QString documentNumber, qint64 totalMinor, QList<GiftCardPrint> cards);
    QCoro::Task<void> printAvoir(QString header, QString creditNoteNumber, qint64 refundedMinor, QList<GiftCardPrint> cards);
    QCoro::Task<void> printReport(QString title, QList<ReportLine> lines);
    QCoro::Task<void> printQuickOrder(QuickOrderTicket ticket, int copies);
    // Without copies, the label printer's own number.
    QCoro::Task<void> printPriceLabels(PriceLabel label, std::optional<int> copies = std::nullopt);
    // ESC p 0 25 250, whatever openDrawerOnCash says.
    QCoro::Task<void> openDrawer();

    // The bytes max(1, count) times in a row: all copies in one connection.
    static QByteArray _repeated(const QByteArray& bytes, int count);

private:
    AppDatabase& _db() { return _database(); }
    QCoro::Task<void> _send(QByteArray bytes);
    void _requireEnabled() const;
    QCoro::Task<void> _drain(QString scope);

    std::function<AppDatabase&()> _database;
    std::optional<PrinterConfigStore> _store;
    PrinterConfig _config;
    bool _loaded = false;
    // The first storage read, shared by every caller that arrives while it runs.
    SharedTask<PrinterConfig> _loading;
};

// One TCP connection: connect within kPrinterConnectTimeout, write every
// byte, wait until flushed, close. Nothing is read back. Throws SocketException.
QCoro::Task<void> sendToNetworkPrinter(QString host, qint64 port, QByteArray bytes);

// An order ticket straight to a store's printer: no service, queue or store.
QCoro::Task<void> printQuickOrderDirect(QuickOrderTicket ticket, int copies, PrinterConfig config);
