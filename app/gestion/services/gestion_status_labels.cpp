/*
 * Looks a document status up in two places, first the shared status labels and then a small table
 * of quote statuses, and returns the French label or none.
 */
#include "gestion/services/gestion_status_labels.h"

#include "core/utils/status_labels.h"

namespace {

struct QuoteStatusLabel {
    const char* code;
    const char* label;
};

constexpr QuoteStatusLabel kQuoteStatusLabels[] = {
    {"to_validate", "À valider"},
    {"sent", "Envoyé"},
    {"rejected", "Refusé"},
    {"expired", "Expiré"},
};

} // namespace

std::optional<QString> gestionDocumentStatusLabel(const QString& status)
{
    // The shared label wins, so a table entry only shows for a code that statusLabel() does not
    // know.
    if (std::optional<QString> label = statusLabel(status))
        return label;
    for (const QuoteStatusLabel& entry : kQuoteStatusLabels)
        if (status == QLatin1String(entry.code))
            return QString::fromUtf8(entry.label);
    return std::nullopt;
}
