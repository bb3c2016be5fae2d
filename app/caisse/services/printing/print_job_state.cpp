/*
 * Converts print job states to their stored names and back.
 */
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
    case PrintJobState::unreadable:
        return QStringLiteral("unreadable");
    }
    return QStringLiteral("queued");
}

std::optional<PrintJobState> printJobStateFromName(const QString& name)
{
    // The reverse lookup goes through printJobStateName, so spellings cannot differ. A new state
    // must join this list too, or its name reads back as nothing.
    for (const PrintJobState state : {PrintJobState::queued, PrintJobState::printed, PrintJobState::failed, PrintJobState::unreadable})
        if (printJobStateName(state) == name)
            return state;
    return std::nullopt;
}
