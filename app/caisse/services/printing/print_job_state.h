#pragma once

#include <QString>

#include <optional>

// The state of a receipt in the print queue, stored by name. An unreadable
// one (its stored receipt does not read whole) is kept but never tried again.
enum class PrintJobState { queued, printed, failed, unreadable };

QString printJobStateName(PrintJobState state);
std::optional<PrintJobState> printJobStateFromName(const QString& name);
