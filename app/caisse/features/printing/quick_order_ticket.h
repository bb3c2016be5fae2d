#pragma once

#include "caisse/features/printing/escpos.h"
#include "caisse/features/printing/print_service.h"
#include "caisse/features/printing/printer_config.h"

#include <QByteArray>

namespace quickOrderTicket {

// 32 columns on 58 mm paper, else 48.
int columnsFor(qint64 paperMm);

} // namespace quickOrderTicket
