/*
 * Takes the column count from PrinterConfig, keeping the rule in one place.
 */
#include "caisse/services/printing/quick_order_ticket.h"

namespace quickOrderTicket {

int columnsFor(qint64 paperMm) { return PrinterConfig{.paperMm = paperMm}.columns(); }

} // namespace quickOrderTicket
