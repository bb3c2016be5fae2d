#include "caisse/features/printing/quick_order_ticket.h"

#include "core/utils/exceptions.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

// Cuts a text into lines of at most `columns` characters, at spaces where it can.
QStringList quickOrderWrap(const QString& text, int columns)
{
    QStringList out;
    QString rest = text;
    while (rest.size() > columns) {
        int cut = rest.lastIndexOf(u' ', columns);
        if (cut <= 0)
            cut = columns;
        out.append(rest.left(cut).trimmed());
        rest = rest.mid(cut).trimmed();
    }
    out.append(rest);
    return out;
}

QString quickOrderAmount(qint64 cents)
{
    const qint64 whole = std::abs(cents) / 100;
    const qint64 fraction = std::abs(cents) % 100;
    return (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(whole) + u',' + QStringLiteral("%1").arg(fraction, 2, 10, QChar(u'0'));
}

QCoro::Task<void> printQuickOrderOverTcp(QuickOrderTicket ticket, int copies, PrinterConfig config)
{
    if (!config.usable())
        throw MessageException(QStringLiteral("Aucune imprimante réseau configurée pour ce magasin."));
    const QByteArray bytes = quickOrderTicket::slice(ticket, copies, config.paperMm);
    auto socket = std::make_unique<QTcpSocket>();
    // Ends on the connection, a refusal or the time limit, whichever comes first.
    socket->connectToHost(config.host, quint16(config.port));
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
        written += step;
        const std::optional<qint64> flushed = co_await qCoro(socket.get()).waitForBytesWritten(kQuickOrderPrinterConnect.value());
        if (!flushed && socket->bytesToWrite() > 0)
            break;
    }
    while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState)
        if (!(co_await qCoro(socket.get()).waitForBytesWritten(kQuickOrderPrinterConnect.value())))
            break;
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

QStringList textLines(const QuickOrderTicket& ticket, int columns)
{
    QStringList out;
    const auto add = [&out, columns](const QString& text) { out.append(quickOrderWrap(text, columns)); };
    const QString rule(columns, u'-');
    add(ticket.storeName);
    add(ticket.orderNumber);
    add(QStringLiteral("POUR LE ") + ticket.dateLabel.toUpper());
    out.append(rule);
    add(ticket.customerName);
    if (ticket.customerPhone)
        add(*ticket.customerPhone);
    if (ticket.companyIdentity)
        for (const QString& line : *ticket.companyIdentity)
            add(line);
    out.append(rule);
    for (int i = 0; i < ticket.lines.size(); ++i) {
        add(ticket.lines.at(i).first + QStringLiteral(" x ") + ticket.lines.at(i).second);
        for (QString option : ticket.optionLines.value(i))
            add(QStringLiteral("  - ") + option.replace(QChar(0x00D7), u'x'));
    }
    out.append(rule);
    if (ticket.showPrices)
        add(QStringLiteral("Total indicatif : ") + quickOrderAmount(ticket.totalMinor) + QStringLiteral(" EUR"));
    if (ticket.deliveryLabel || ticket.deliveryAddress) {
        add(QStringLiteral("LIVRAISON"));
        if (ticket.deliveryLabel)
            add(*ticket.deliveryLabel);
        if (ticket.deliveryAddress)
            add(*ticket.deliveryAddress);
    }
    if (ticket.remark)
        add(QStringLiteral("Remarque : ") + *ticket.remark);
    const QString when = ticket.takenAt.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    add(ticket.seller ? QStringLiteral("Prise par ") + *ticket.seller + QStringLiteral(" le ") + when : QStringLiteral("Prise le ") + when);
    return out;
}

QByteArray cp1252(const QString& text)
{
    static const QHash<char16_t, char> high = {
        {0x20AC, char(0x80)}, {0x201A, char(0x82)}, {0x0192, char(0x83)}, {0x201E, char(0x84)}, {0x2026, char(0x85)},
        {0x2020, char(0x86)}, {0x2021, char(0x87)}, {0x02C6, char(0x88)}, {0x2030, char(0x89)}, {0x0160, char(0x8A)},
        {0x2039, char(0x8B)}, {0x0152, char(0x8C)}, {0x017D, char(0x8E)}, {0x2018, char(0x91)}, {0x2019, char(0x92)},
        {0x201C, char(0x93)}, {0x201D, char(0x94)}, {0x2022, char(0x95)}, {0x2013, char(0x96)}, {0x2014, char(0x97)},
        {0x02DC, char(0x98)}, {0x2122, char(0x99)}, {0x0161, char(0x9A)}, {0x203A, char(0x9B)}, {0x0153, char(0x9C)},
        {0x017E, char(0x9E)}, {0x0178, char(0x9F)}};
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
            out.append(char(u));
        else
            out.append(high.value(u, '?'));
    }
    return out;
}

QByteArray slice(const QuickOrderTicket& ticket, int copies, qint64 paperMm)
{
    const QByteArray one = cp1252(textLines(ticket, columnsFor(paperMm)).join(u'\n') + QStringLiteral("\n\n\n\n"));
    return one.repeated(std::max(1, copies));
}

} // namespace quickOrderTicket

QuickOrderDirectPrinter& quickOrderDirectPrinter()
{
    static QuickOrderDirectPrinter printer = [](QuickOrderTicket ticket, int copies, PrinterConfig config) {
        return printQuickOrderOverTcp(std::move(ticket), copies, std::move(config));
    };
    return printer;
}

QCoro::Task<void> printQuickOrderDirect(QuickOrderTicket ticket, int copies, PrinterConfig config)
{
    return quickOrderDirectPrinter()(std::move(ticket), copies, std::move(config));
}
