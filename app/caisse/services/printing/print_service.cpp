/*
 * Sends receipts, slips, reports and labels to network printers as raw bytes, one TCP connection
 * for each send. Sale receipts go through printTicket, which stores a queue row first and then
 * drains the scope's pending rows. The other print calls bypass the queue, and their caller gets
 * the SocketException when the printer fails. The service's print calls await ensureLoaded before
 * looking at _config, which holds the constructor's settings until the stored ones are read.
 * applyRemote replaces _config at once and makes a read still running lose its effect.
 */
#include "caisse/services/printing/print_service.h"

#include "caisse/services/storage/app_database.h"
#include "core/platform/platform_channels.h"
#include "core/utils/json.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

// A printer that stops reading for this long has gone away.
constexpr std::chrono::seconds kPrinterStall{30};

QString printerAddress(const QString& host, qint64 port) { return host + u':' + QString::number(port); }

// One cash payment is enough: a sale split between card and cash counts too.
bool paidWithCash(const Ticket& ticket)
{
    for (const TicketPayment& payment : ticket.payments)
        if (payment.method == u"cash")
            return true;
    return false;
}

// A missing entry, a failed read and malformed JSON all end in default settings, whose kind is
// none, so the till then behaves as one without a receipt printer.
QCoro::Task<PrinterConfig> readStoredPrinterConfig()
{
    try {
        QCoro::Task<std::optional<QString>> reading = SecureStorage::read(PrinterConfigStore::storageKey());
        const std::optional<QString> stored = co_await std::move(reading);
        if (!stored)
            co_return PrinterConfig{};
        co_return PrinterConfig::fromJson(json::parse(stored->toUtf8()));
    } catch (...) {
        co_return PrinterConfig{};
    }
}

} // namespace

QString SocketException::toString() const
{
    // A failure built from an OsError has an empty message, so the text falls back to naming
    // host:port.
    if (!message().isEmpty())
        return message();
    return QStringLiteral("Imprimante injoignable (") + _address + u')';
}

QCoro::Task<PrinterConfig> PrinterConfigStore::load() const { return readStoredPrinterConfig(); }

QCoro::Task<void> PrinterConfigStore::save(PrinterConfig config) const
{
    return SecureStorage::write(storageKey(), QString::fromUtf8(json::dump(config.toJson())));
}

// The parameters are taken by value so that they live in the coroutine's frame and outlast its
// suspensions.
QCoro::Task<void> sendToNetworkPrinter(QString host, qint64 port, QByteArray bytes)
{
    const QString address = printerAddress(host, port);
    auto socket = std::make_unique<QTcpSocket>();
    // Takes the error text before abort() resets the socket, and returns the exception so that
    // each caller writes its own throw.
    const auto failure = [&socket, &address](QAbstractSocket::SocketError code) {
        SocketException error(SocketException::OsError{code, socket->errorString()}, address);
        socket->abort();
        return error;
    };
    // Checked before the cast to quint16, which would wrap: 74636 would become port 9100.
    if (port < 0 || port > 65535)
        throw failure(QAbstractSocket::HostNotFoundError);
    // Ends on the connection, a refusal or the time limit, whichever comes first.
    socket->connectToHost(host, quint16(port));
    QElapsedTimer waited;
    waited.start();
    // Host lookup and connecting each change the state, so one signal is not enough. Each wait
    // gets what remains of the limit: with 4 seconds allowed and 3 gone, the next wait lasts at
    // most 1.
    while (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState) {
        const auto left = kPrinterConnectTimeout.value() - std::chrono::milliseconds(waited.elapsed());
        if (left.count() <= 0)
            break;
        const auto changed = co_await qCoro(socket.get(), &QAbstractSocket::stateChanged, left);
        if (!changed)
            break;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        // A socket still on its way when the loop ends ran out of time; one back in
        // UnconnectedState failed with an error of its own.
        const bool timedOut = socket->state() != QAbstractSocket::UnconnectedState;
        throw failure(timedOut ? QAbstractSocket::SocketTimeoutError : socket->error());
    }
    // Qt keeps the whole stream in its buffer; the loop waits while the printer reads it.
    const bool queued = socket->write(bytes) == bytes.size();
    bool flushed = queued;
    while (flushed && socket->bytesToWrite() > 0) {
        // The stall limit starts afresh at each wait, so a long print may exceed it in total as
        // long as bytes keep leaving.
        const std::optional<qint64> written = co_await qCoro(socket.get()).waitForBytesWritten(kPrinterStall);
        // A wait that ran out or a lost connection is a failure only if bytes are still in the
        // buffer.
        if (!written || socket->state() != QAbstractSocket::ConnectedState)
            flushed = socket->bytesToWrite() == 0;
    }
    if (!flushed)
        throw failure(socket->error() == QAbstractSocket::UnknownSocketError ? QAbstractSocket::SocketTimeoutError : socket->error());
    socket->disconnectFromHost();
    // How this wait ends is ignored: the bytes have left the buffer, so a slow close does not fail
    // the print.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        co_await qCoro(socket.get()).waitForDisconnected(std::chrono::milliseconds(kPrinterConnectTimeout.value()));
    socket->abort();
}

QCoro::Task<void> printQuickOrderDirect(QuickOrderTicket ticket, int copies, PrinterConfig config)
{
    // The same condition as PrinterConfig::enabled(), with a message that speaks of the store
    // instead of the till.
    if (config.kind != PrinterKind::networkEscpos || config.host.isEmpty())
        throw SocketException(QStringLiteral("Aucune imprimante réseau configurée pour ce magasin."));
    QByteArray bytes = PrintService::_repeated(buildQuickOrderEscPos(ticket, config.columns()), copies);
    co_await sendToNetworkPrinter(config.host, config.port, std::move(bytes));
}

// With loaded true, ensureLoaded does not read the store and the given config stands until
// applyRemote.
PrintService::PrintService(std::function<AppDatabase&()> database, std::optional<PrinterConfigStore> store, PrinterConfig config,
                           bool loaded)
    : _database(std::move(database)), _store(std::move(store)), _config(std::move(config)), _loaded(loaded)
{
}

QByteArray PrintService::_repeated(const QByteArray& bytes, int count) { return bytes.repeated(std::max(1, count)); }

QCoro::Task<void> PrintService::ensureLoaded()
{
    if (!_loaded) {
        // Set before the first suspension, so a second caller does not start another read but
        // awaits _loading. loaded() is therefore already true while the read runs.
        _loaded = true;
        if (_store)
            _loading = SharedTask<PrinterConfig>(_store->load());
    }
    // No read is pending: it has finished, there is no store, or applyRemote dropped it.
    if (!_loading.isValid())
        co_return;
    // A copy of its own, because _loading may be replaced during the await and is compared with it
    // afterwards.
    const SharedTask<PrinterConfig> loading = _loading;
    PrinterConfig stored = co_await loading;
    // applyRemote may have come meanwhile and dropped the read: its settings hold.
    if (_loading == loading) {
        _config = std::move(stored);
        // Later calls now return at once, and other waiters of the same read find a different
        // _loading and leave _config alone.
        _loading = SharedTask<PrinterConfig>();
    }
}

QCoro::Task<void> PrintService::applyRemote(PrinterConfig config)
{
    // All three members change before the await below, so an ensureLoaded resumed during the save
    // already sees that its read was dropped.
    _config = config;
    _loaded = true;
    _loading = SharedTask<PrinterConfig>();
    if (!_store)
        co_return;
    try {
        co_await _store->save(std::move(config));
    } catch (...) {
        // The settings hold for this run all the same.
    }
}

QCoro::Task<TicketPrintOutcome> PrintService::printTicket(QString scope, Ticket ticket)
{
    try {
        co_await ensureLoaded();
        // Queued before the printer check, so a till without a printer still keeps the receipt as
        // a row.
        co_await _db().enqueuePrintJob(scope, ticket);
        if (!_config.enabled())
            co_return TicketPrintOutcome::noPrinter;
        co_await _drain(scope);
        // The drain reports nothing and may have stopped at another job, so this receipt's outcome
        // is read from its own row.
        const std::optional<PrintJobState> state = co_await _db().printJobState(ticket.saleUuid);
        co_return state == PrintJobState::printed ? TicketPrintOutcome::printed : TicketPrintOutcome::failed;
    } catch (...) {
        co_return TicketPrintOutcome::failed;
    }
}

QCoro::Task<void> PrintService::_drain(QString scope)
{
    if (!_config.enabled())
        co_return;
    const QList<PrintQueueData> jobs = co_await _db().pendingPrintJobs(scope);
    for (const PrintQueueData& job : jobs) {
        // co_await is not allowed inside a catch block, so the handlers only leave a mark and the
        // row is updated after them.
        bool socketFailure = false;
        // Rendered from the stored JSON now: an old cash receipt opens the drawer again.
        std::optional<Ticket> read;
        try {
            read = Ticket::fromJson(json::parse(job.payload.toUtf8()));
        } catch (...) {
        }
        if (!read) {
            // It will never read better: set aside, not tried at every drain.
            co_await _db().updatePrintJob(job.saleUuid, PrintJobState::unreadable, job.attempts + 1);
            continue;
        }
        try {
            const Ticket& ticket = *read;
            const bool pulse = _config.openDrawerOnCash && paidWithCash(ticket);
            co_await sendToNetworkPrinter(_config.host, _config.port, buildEscPos(ticket, _config.columns(), pulse));
            co_await _db().updatePrintJob(job.saleUuid, PrintJobState::printed);
            continue;
        } catch (const SocketException&) {
            socketFailure = true;
        } catch (...) {
            // A receipt the printer's format refuses counts as any other
            // failure: the queue goes on, or that row would block its scope.
        }
        // The printer is away: going on would make each remaining job wait for the same failure.
        // The rows not reached keep their state for a later drain.
        if (socketFailure) {
            co_await _db().updatePrintJob(job.saleUuid, PrintJobState::failed);
            co_return;
        }
        co_await _db().updatePrintJob(job.saleUuid, PrintJobState::failed, job.attempts + 1);
    }
}

QCoro::Task<void> PrintService::markPrinted(Ticket ticket)
{
    try {
        co_await _db().updatePrintJob(ticket.saleUuid, PrintJobState::printed);
    } catch (...) {
    }
}

// Call it after ensureLoaded: before that, _config may still hold the defaults and a configured
// printer would be refused.
void PrintService::_requireEnabled() const
{
    if (!_config.enabled())
        throw SocketException(noPrinterText());
}

QCoro::Task<void> PrintService::_send(QByteArray bytes) { co_await sendToNetworkPrinter(_config.host, _config.port, std::move(bytes)); }

QCoro::Task<void> PrintService::reprintTicket(Ticket ticket)
{
    co_await ensureLoaded();
    _requireEnabled();
    co_await _send(buildEscPos(ticket, _config.columns(), false));
    // Reached only when the send succeeded; a send that throws leaves the queue row as it was.
    co_await markPrinted(ticket);
}

// Like the avoir, report and quick order below, this has no queue row: after a failure the caller
// has to ask again.
QCoro::Task<void> PrintService::printGiftCardSale(QString header, QString documentNumber, qint64 totalMinor, QList<GiftCardPrint> cards)
{
    co_await ensureLoaded();
    _requireEnabled();
    co_await _send(buildGiftCardSaleEscPos(header, documentNumber, totalMinor, cards, _config.columns()));
}

QCoro::Task<void> PrintService::printAvoir(QString header, QString creditNoteNumber, qint64 refundedMinor, QList<GiftCardPrint> cards)
{
    co_await ensureLoaded();
    _requireEnabled();
    co_await _send(buildAvoirEscPos(header, creditNoteNumber, refundedMinor, cards, _config.columns()));
}

QCoro::Task<void> PrintService::printReport(QString title, QList<ReportLine> lines)
{
    co_await ensureLoaded();
    _requireEnabled();
    co_await _send(buildReportEscPos(title, lines, _config.columns()));
}

QCoro::Task<void> PrintService::printQuickOrder(QuickOrderTicket ticket, int copies)
{
    co_await ensureLoaded();
    _requireEnabled();
    co_await _send(_repeated(buildQuickOrderEscPos(ticket, _config.columns()), copies));
}

// Uses the label printer's own settings and skips _requireEnabled, so labels print on a till that
// has no receipt printer.
QCoro::Task<void> PrintService::printPriceLabels(PriceLabel label, std::optional<int> copies)
{
    co_await ensureLoaded();
    const LabelPrinterConfig printer = _config.labels;
    if (!printer.enabled || printer.host.isEmpty())
        throw SocketException(noLabelPrinterText());
    // The count goes to the label builder instead of repeating the bytes, as _repeated does for
    // order tickets.
    const int count = copies ? *copies : int(printer.copies);
    const QString program = buildPriceLabelZpl(label, count, int(printer.widthMm), int(printer.heightMm));
    co_await sendToNetworkPrinter(printer.host, printer.port, program.toUtf8());
}

QCoro::Task<void> PrintService::openDrawer()
{
    co_await ensureLoaded();
    _requireEnabled();
    // The length is given because the command contains a zero byte: read as a C string it would
    // stop after two bytes.
    co_await _send(QByteArray("\x1b\x70\x00\x19\xfa", 5));
}
