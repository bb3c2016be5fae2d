#pragma once

#include "caisse/services/printing/escpos.h"
#include "caisse/services/printing/print_service.h"
#include "caisse/services/printing/printer_config.h"

#include <QByteArray>

namespace quickOrderTicket {

// 32 columns on 58 mm paper, else 48.
int columnsFor(qint64 paperMm);

} // namespace quickOrderTicket
