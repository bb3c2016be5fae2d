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
    Json toJson() const;

    bool operator==(const LabelPrinterConfig&) const = default;
};

// Stored by index.
enum class PrinterKind { none, networkEscpos };

// The receipt printer of a till and its cash drawer.
struct PrinterConfig {
    PrinterKind kind = PrinterKind::none;
    QString host;
    qint64 port = 9100;
    qint64 paperMm = 80;
    bool openDrawerOnCash = true;
    LabelPrinterConfig labels;

    // A network ESC/POS printer with a host (not trimmed).
    bool enabled() const { return kind == PrinterKind::networkEscpos && !host.isEmpty(); }
    // Characters a line: 32 on paper of exactly 58 mm, else 48.
    int columns() const { return paperMm == 58 ? 32 : 48; }

    // The device's stored form. A kind outside the known indexes reads as
    // none; a value of another kind (a port as text or with decimals)
    // throws FormatException.
    static PrinterConfig fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const PrinterConfig&) const = default;
};
