/*
 * Turns a quick order into ESC/POS bytes and sends them straight to a network printer over TCP.
 * printQuickOrderDirect forwards to the function held by quickOrderDirectPrinter, which starts out
 * as the TCP coroutine. That coroutine checks the config, builds the bytes, connects, writes,
 * drains the buffer and disconnects. An unusable config ends in a MessageException, a failed
 * connection or partial transfer in a NetworkException.
 */
#include "caisse/features/printing/quick_order_ticket.h"

#include "core/utils/exceptions.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

// The arguments are taken by value because the coroutine goes on using them after it first
// suspends, when the caller's own objects may be gone.
QCoro::Task<void> printQuickOrderOverTcp(QuickOrderTicket ticket, int copies, PrinterConfig config)
{
    if (!config.usable())
        throw MessageException(QStringLiteral("Aucune imprimante réseau configurée pour ce magasin."));
    const QByteArray bytes = quickOrderTicket::slice(ticket, copies, config.paperMm);
    auto socket = std::make_unique<QTcpSocket>();
    // Ends on the connection, a refusal or the time limit, whichever comes first.
    socket->connectToHost(config.host, quint16(config.port));
    // One clock covers the whole wait: each state change wakes the loop, and only the time left is
    // passed on, so several changes cannot stretch the limit.
    QElapsedTimer waited;
    waited.start();
    while (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState) {
        const auto left = kQuickOrderPrinterConnect.value() - std::chrono::milliseconds(waited.elapsed());
        if (left.count() <= 0)
            break;
        const auto changed = co_await qCoro(socket.get(), &QAbstractSocket::stateChanged, left);
        if (!changed)
            break;
    }
    const bool connected = socket->state() == QAbstractSocket::ConnectedState;
    if (!connected) {
        const QString reason = socket->errorString();
        socket->abort();
        throw NetworkException(QStringLiteral("Imprimante injoignable (%1:%2) : %3").arg(config.host).arg(config.port).arg(reason));
    }
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 step = socket->write(bytes.constData() + written, bytes.size() - written);
        if (step < 0)
            break;
        // write() may accept fewer bytes than offered; the next pass resumes from here.
        written += step;
        const std::optional<qint64> flushed = co_await qCoro(socket.get()).waitForBytesWritten(kQuickOrderPrinterConnect.value());
        if (!flushed && socket->bytesToWrite() > 0)
            break;
    }
    // Accepted bytes may still sit in the socket's buffer, so wait until it empties, the link
    // drops or a wait times out.
    while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState)
        if (!(co_await qCoro(socket.get()).waitForBytesWritten(kQuickOrderPrinterConnect.value())))
            break;
    // Judged before disconnecting. It means that the bytes left the buffer, not that the paper
    // came out.
    const bool complete = written == bytes.size() && socket->bytesToWrite() == 0;
    const QString reason = socket->errorString();
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        co_await qCoro(socket.get()).waitForDisconnected(kQuickOrderPrinterConnect.value());
    if (!complete)
        throw NetworkException(QStringLiteral("L’envoi à l’imprimante a échoué : ") + reason);
}

} // namespace

namespace quickOrderTicket {

int columnsFor(qint64 paperMm) { return paperMm == 58 ? 32 : 48; }

QByteArray slice(const QuickOrderTicket& ticket, int copies, qint64 paperMm)
{
    // At least one copy is made: 0 or -2 gives one, 3 repeats the whole byte stream three times.
    return buildQuickOrderEscPos(ticket, columnsFor(paperMm)).repeated(std::max(1, copies));
}

} // namespace quickOrderTicket

QuickOrderDirectPrinter& quickOrderDirectPrinter()
{
    // Created on the first call and returned by reference, so assigning to it changes what later
    // calls print with.
    static QuickOrderDirectPrinter printer = [](QuickOrderTicket ticket, int copies, PrinterConfig config) {
        return printQuickOrderOverTcp(std::move(ticket), copies, std::move(config));
    };
    return printer;
}

QCoro::Task<void> printQuickOrderDirect(QuickOrderTicket ticket, int copies, PrinterConfig config)
{
    return quickOrderDirectPrinter()(std::move(ticket), copies, std::move(config));
}
