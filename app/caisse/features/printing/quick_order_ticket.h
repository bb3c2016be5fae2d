#pragma once

#include "caisse/features/printing/printer_config.h"
#include "core/utils/clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

// How long the connection to a ticket printer may take.
inline Tunable kQuickOrderPrinterConnect{std::chrono::seconds(4)};

// The preparation ticket of one customer order.
struct QuickOrderTicket {
    QString storeName;
    QString orderNumber;
    QString dateLabel;
    QString customerName;
    std::optional<QString> customerPhone;
    QList<std::pair<QString, QString>> lines; // (quantity text, description)
    QHash<int, QStringList> optionLines;      // by line index
    std::optional<QStringList> companyIdentity;
    qint64 totalMinor = 0;
    QDateTime takenAt;
    bool showPrices = true;
    std::optional<QString> deliveryLabel;
    std::optional<QString> deliveryAddress;
    std::optional<QString> remark;
    std::optional<QString> seller;
};

namespace quickOrderTicket {

// The ticket as lines of at most `columns` characters.
QStringList textLines(const QuickOrderTicket& ticket, int columns);
// 32 columns on 58 mm paper, else 48.
int columnsFor(qint64 paperMm);
// The text in Windows-1252; what it cannot hold becomes "?".
QByteArray cp1252(const QString& text);
// The bytes of max(1, copies) tickets in one stream.
QByteArray slice(const QuickOrderTicket& ticket, int copies, qint64 paperMm);

} // namespace quickOrderTicket

// Prints straight to the store's network printer (no queue, no retry):
// connects within kQuickOrderPrinterConnect, writes, flushes and closes.
// Fails with a French message. Replaceable: the till's printing puts its
// own ticket behind it.
using QuickOrderDirectPrinter = std::function<QCoro::Task<void>(QuickOrderTicket ticket, int copies, PrinterConfig config)>;
QuickOrderDirectPrinter& quickOrderDirectPrinter();
QCoro::Task<void> printQuickOrderDirect(QuickOrderTicket ticket, int copies, PrinterConfig config);
