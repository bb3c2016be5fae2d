#pragma once

#include <QList>
#include <QString>

#include <optional>

struct ShiftReport;

// One row of a session report, with both of its labels: the printed one
// (the receipt printer's code page: no accents) and the screen's.
struct ShiftReportRow {
    QString printLabel;
    QString screenLabel;
    std::optional<qint64> amountMinor; // none on a heading
    bool bold = false;
    bool heading = false;
};

// A row as it goes out: left text, right text (formatMinor of the amount,
// empty for a heading), bold and heading flags.
struct PrintRow {
    QString left;
    QString right;
    bool bold = false;
    bool heading = false;

    bool operator==(const PrintRow&) const = default;
};

// The rows of the report in their fixed order, as far as their conditions
// allow; stopAfterPayments ends them after the payment methods (the sales summary).
QList<ShiftReportRow> _reportPrintLines(const ShiftReport& report, bool stopAfterPayments);

// The full report and the sales summary, with the printed labels.
QList<PrintRow> reportPrintLines(const ShiftReport& report);
QList<PrintRow> salesSummaryPrintLines(const ShiftReport& report);
// The full report with the screen's labels.
QList<PrintRow> reportScreenLines(const ShiftReport& report);
