#pragma once

#include <QString>

#include <optional>

// The state of a receipt in the print queue, stored by name.
enum class PrintJobState { queued, printed, failed };

QString printJobStateName(PrintJobState state);
std::optional<PrintJobState> printJobStateFromName(const QString& name);
