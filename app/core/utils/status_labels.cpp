#include "core/utils/status_labels.h"

namespace {

struct StatusLabelEntry {
    const char* code;
    const char* label;
};

constexpr StatusLabelEntry kStatusLabels[] = {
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

} // namespace

std::optional<QString> statusLabel(const QString& status)
{
    for (const StatusLabelEntry& entry : kStatusLabels)
        if (status == QLatin1String(entry.code))
            return QString::fromUtf8(entry.label);
    return std::nullopt;
}
