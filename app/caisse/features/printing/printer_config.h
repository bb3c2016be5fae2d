#pragma once

#include "core/utils/json.h"

#include <QString>

// The label printer of a till (ZPL over raw TCP).
struct LabelPrinterConfig {
    bool enabled = false;
    QString host;
    qint64 port = 9100;
    qint64 widthMm = 50;
    qint64 heightMm = 25;
    qint64 copies = 1;

    bool available() const { return enabled && !host.isEmpty(); }

    // Numbers lose their fraction; a member of another kind throws FormatException.
    static LabelPrinterConfig fromJson(const Json& object);

    bool operator==(const LabelPrinterConfig&) const = default;
};

enum class PrinterKind { none, networkEscpos };

// The receipt printer of a till and its cash drawer.
struct PrinterConfig {
    PrinterKind kind = PrinterKind::none;
    QString host;
    qint64 port = 9100;
    qint64 paperMm = 80;
    bool openDrawerOnCash = true;
    LabelPrinterConfig labelPrinter;

    // A network ESC/POS printer with a host.
    bool usable() const { return kind == PrinterKind::networkEscpos && !host.isEmpty(); }

    bool operator==(const PrinterConfig&) const = default;
};
