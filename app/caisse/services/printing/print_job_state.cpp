#include "caisse/services/printing/print_job_state.h"

QString printJobStateName(PrintJobState state)
{
    switch (state) {
    case PrintJobState::queued:
        return QStringLiteral("queued");
    case PrintJobState::printed:
        return QStringLiteral("printed");
    case PrintJobState::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("queued");
}

std::optional<PrintJobState> printJobStateFromName(const QString& name)
{
    for (const PrintJobState state : {PrintJobState::queued, PrintJobState::printed, PrintJobState::failed})
        if (printJobStateName(state) == name)
            return state;
    return std::nullopt;
}
