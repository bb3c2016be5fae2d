#include "gestion/services/gestion_status_labels.h"

namespace {

struct StatusLabelEntry {
    const char* code;
    const char* label;
};

constexpr StatusLabelEntry kChipStatusLabels[] = {
    {"draft", "Brouillon"},         {"issued", "Émis"},         {"confirmed", "Confirmée"},
    {"processing", "En préparation"}, {"ready", "Prête"},       {"shipped", "Expédiée"},
    {"completed", "Terminée"},      {"returned", "Retournée"},  {"cancelled", "Annulée"},
    {"pending", "En attente"},      {"paid", "Payé"},           {"active", "Active"},
    {"paused", "En pause"},         {"ended", "Terminée"},      {"open", "Ouvert"},
    {"investigating", "En analyse"}, {"decided", "Décision prise"}, {"closed", "Clôturé"},
    {"submitted", "Soumise"},       {"archived", "Archivée"},   {"accepted", "Accepté"},
    {"refused", "Refusé"},          {"ordered", "Commandé"},    {"delivered", "Livré"},
    {"invoiced", "Facturé"},        {"review", "À vérifier"},   {"validated", "Validée"},
};

constexpr StatusLabelEntry kQuoteStatusLabels[] = {
    {"to_validate", "À valider"},
    {"sent", "Envoyé"},
    {"rejected", "Refusé"},
    {"expired", "Expiré"},
};

template <std::size_t N>
std::optional<QString> gestionLabelIn(const StatusLabelEntry (&table)[N], const QString& status)
{
    for (const StatusLabelEntry& entry : table)
        if (status == QLatin1String(entry.code))
            return QString::fromUtf8(entry.label);
    return std::nullopt;
}

} // namespace

std::optional<QString> gestionStatusLabel(const QString& status) { return gestionLabelIn(kChipStatusLabels, status); }

std::optional<QString> gestionDocumentStatusLabel(const QString& status)
{
    if (std::optional<QString> label = gestionLabelIn(kChipStatusLabels, status))
        return label;
    return gestionLabelIn(kQuoteStatusLabels, status);
}
