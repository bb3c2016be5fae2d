#pragma once

#include "caisse/features/printing/escpos.h"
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


namespace quickOrderTicket {

// 32 columns on 58 mm paper, else 48.
int columnsFor(qint64 paperMm);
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
