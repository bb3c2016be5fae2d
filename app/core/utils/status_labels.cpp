/*
 * Looks up French labels for backend codes by walking small constant tables in order and returning
 * the first match, or nothing when no row fits. The three lookups differ in how far they normalise
 * the code first: a status is compared as it comes, a storage kind is trimmed and lowercased, and
 * a payment method also loses its separators. A key added to a table must already be in the form
 * its lookup produces, or it never matches.
 */
#include "core/utils/status_labels.h"

#include <QRegularExpression>

namespace {

struct StatusLabelEntry {
    const char* code;
    const char* label;
};

// Several codes may share a label ("completed" and "ended" both give "Terminée"), so a label
// cannot be turned back into its code.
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

// Keys without case, blanks, "_" or "-".
constexpr StatusLabelEntry kPaymentMethodLabels[] = {
    {"bancontact", "Bancontact"},   {"creditcard", "Carte"},       {"card", "Carte"},
    {"carte", "Carte"},             {"applepay", "Apple Pay"},     {"paypal", "PayPal"},
    {"cash", "Espèces"},            {"especes", "Espèces"},        {"espèces", "Espèces"},
    {"virement", "Virement"},       {"banktransfer", "Virement"},  {"transfer", "Virement"},
    {"transfertbancaire", "Virement"}, {"bankoverschrijving", "Virement"}, {"bank", "Virement"},
    {"online", "Paiement en ligne"}, {"cheque", "Chèque"},         {"chèque", "Chèque"},
    {"creditnote", "Avoir"},
};

constexpr StatusLabelEntry kStorageKindLabels[] = {
    {"magasin", "Magasin"},           {"entrepot", "Entrepôt"},       {"webshop", "Boutique en ligne"},
    {"chambre_froide", "Chambre froide"}, {"reserve", "Réserve"},     {"depot", "Dépôt"},
    {"atelier", "Atelier"},           {"vehicule", "Véhicule"},       {"transit", "En transit"},
};

} // namespace

std::optional<QString> storageKindLabelOf(const QString& kind)
{
    // Inner separators stay: " Chambre_Froide " finds "chambre_froide", while "chambre froide"
    // finds nothing.
    const QString key = kind.trimmed().toLower();
    for (const StatusLabelEntry& entry : kStorageKindLabels)
        if (key == QLatin1String(entry.code))
            return QString::fromUtf8(entry.label);
    return std::nullopt;
}

std::optional<QString> paymentMethodLabelOf(const QString& method)
{
    static const QRegularExpression separators(QStringLiteral("[\\s_-]"));
    // "Bank transfer" and "bank_transfer" both become "banktransfer", which gives "Virement".
    const QString key = method.trimmed().toLower().remove(separators);
    // The keys are read as UTF-8 because some have accents ("espèces"); read as Latin-1, those
    // would never match.
    for (const StatusLabelEntry& entry : kPaymentMethodLabels)
        if (key == QString::fromUtf8(entry.code))
            return QString::fromUtf8(entry.label);
    return std::nullopt;
}

std::optional<QString> statusLabel(const QString& status)
{
    // Case and blanks count here: "draft" has a label, "Draft" has none. The Latin-1 reading suits
    // these keys because they are plain ASCII.
    for (const StatusLabelEntry& entry : kStatusLabels)
        if (status == QLatin1String(entry.code))
            return QString::fromUtf8(entry.label);
    return std::nullopt;
}
