/*
 * Turns the HR backend's codes into the French words shown on screen. Each table is a static list
 * inside its own function, built on the first call and then handed out by constant reference, so
 * callers that list the choices and callers that want one label read the same pairs. The label
 * functions pass their table to one shared lookup and hold no wording themselves. No table depends
 * on another, so a label can be changed in one without touching the rest.
 */
#include "rh/services/rh_vocabulary.h"

namespace {

// Walks the table from the top and stops at the first equal code, so the first of two identical
// codes would win. The comparison is exact: "Pending" does not match "pending". A linear walk is
// enough for lists of ten pairs at most.
QString rhLabelIn(const RhCodeLabels& table, const QString& code)
{
    for (const auto& [known, label] : table)
        if (known == code)
            return label;
    // An empty code matches no entry and so comes back empty.
    return code;
}

} // namespace

// The reference stays valid until the program ends, because the list is static. Callers may keep
// it, and C++ guarantees that the first call builds the list once, even with several threads.
const RhCodeLabels& rhRequestStatuses()
{
    // The words agree with a feminine noun, as in "Approuvée". The filter of the corrections panel
    // has its own plural words, so a change here does not reach it.
    static const RhCodeLabels table{{QStringLiteral("pending"), QStringLiteral("En attente")},
                                    {QStringLiteral("approved"), QStringLiteral("Approuvée")},
                                    {QStringLiteral("rejected"), QStringLiteral("Refusée")},
                                    {QStringLiteral("cancelled"), QStringLiteral("Annulée")}};
    return table;
}
// For example "approved" gives "Approuvée", while a code outside the four, say "archived", is
// shown as "archived".
QString rhRequestStatusLabel(const QString& code) { return rhLabelIn(rhRequestStatuses(), code); }

const RhCodeLabels& rhPayrollStatuses()
{
    // One table serves two nouns: the first three words are feminine, for a period, and the last
    // two masculine, for an export. Reusing a code for the other noun would show the wrong
    // agreement.
    static const RhCodeLabels table{{QStringLiteral("open"), QStringLiteral("Ouverte")},
                                    {QStringLiteral("closed"), QStringLiteral("Clôturée")},
                                    {QStringLiteral("reopened"), QStringLiteral("Rouverte")},
                                    {QStringLiteral("generated"), QStringLiteral("Généré")},
                                    {QStringLiteral("transmitted"), QStringLiteral("Transmis")}};
    return table;
}
QString rhPayrollStatusLabel(const QString& code) { return rhLabelIn(rhPayrollStatuses(), code); }

const RhCodeLabels& rhTrainingStatuses()
{
    // Holds the same ten codes as the participation table, in the feminine. A code added to one
    // needs its counterpart in the other, or that side shows the raw code.
    static const RhCodeLabels table{{QStringLiteral("planned"), QStringLiteral("Planifiée")},     {QStringLiteral("requested"), QStringLiteral("Demandée")},
                                    {QStringLiteral("registered"), QStringLiteral("Inscrite")},   {QStringLiteral("in_progress"), QStringLiteral("En cours")},
                                    {QStringLiteral("completed"), QStringLiteral("Terminée")},    {QStringLiteral("passed"), QStringLiteral("Réussie")},
                                    {QStringLiteral("failed"), QStringLiteral("Échouée")},        {QStringLiteral("renewal_due"), QStringLiteral("À renouveler")},
                                    {QStringLiteral("expired"), QStringLiteral("Expirée")},       {QStringLiteral("cancelled"), QStringLiteral("Annulée")}};
    return table;
}
QString rhTrainingStatusLabel(const QString& code) { return rhLabelIn(rhTrainingStatuses(), code); }

const RhCodeLabels& rhParticipationStatuses()
{
    // The masculine twin of the training table: "passed" is "Réussi" here and "Réussie" there. The
    // last three entries also come in another order, which shows wherever the list is walked to
    // offer choices.
    static const RhCodeLabels table{{QStringLiteral("planned"), QStringLiteral("Planifié")},   {QStringLiteral("requested"), QStringLiteral("Demandé")},
                                    {QStringLiteral("registered"), QStringLiteral("Inscrit")}, {QStringLiteral("in_progress"), QStringLiteral("En cours")},
                                    {QStringLiteral("completed"), QStringLiteral("Terminé")},  {QStringLiteral("passed"), QStringLiteral("Réussi")},
                                    {QStringLiteral("failed"), QStringLiteral("Échoué")},      {QStringLiteral("cancelled"), QStringLiteral("Annulé")},
                                    {QStringLiteral("expired"), QStringLiteral("Expiré")},     {QStringLiteral("renewal_due"), QStringLiteral("À renouveler")}};
    return table;
}
QString rhParticipationStatusLabel(const QString& code) { return rhLabelIn(rhParticipationStatuses(), code); }

const RhCodeLabels& rhAttendances()
{
    // "unknown" is a code of its own with its own words, so it reads "À confirmer" and does not go
    // through the fallback for unlisted codes.
    static const RhCodeLabels table{{QStringLiteral("unknown"), QStringLiteral("À confirmer")},
                                    {QStringLiteral("present"), QStringLiteral("Présent")},
                                    {QStringLiteral("absent"), QStringLiteral("Absent")},
                                    {QStringLiteral("partial"), QStringLiteral("Partiel")}};
    return table;
}
QString rhAttendanceLabel(const QString& code) { return rhLabelIn(rhAttendances(), code); }

const RhCodeLabels& rhTrainingResults()
{
    // "passed" and "failed" read as they do for a participation; "pending" has no entry there, so
    // the two tables cannot replace each other.
    static const RhCodeLabels table{{QStringLiteral("pending"), QStringLiteral("En attente")},
                                    {QStringLiteral("passed"), QStringLiteral("Réussi")},
                                    {QStringLiteral("failed"), QStringLiteral("Échoué")}};
    return table;
}

const RhCodeLabels& rhAnomalyTypes()
{
    // The time rules panel puts these words in the title of each open anomaly, after the worker's
    // name.
    static const RhCodeLabels table{{QStringLiteral("missing_clock_in"), QStringLiteral("Arrivée non pointée")},
                                    {QStringLiteral("missing_clock_out"), QStringLiteral("Sortie non pointée")},
                                    {QStringLiteral("missing_break"), QStringLiteral("Pause non pointée")},
                                    {QStringLiteral("short_break"), QStringLiteral("Pause trop courte")},
                                    {QStringLiteral("long_break"), QStringLiteral("Pause trop longue")},
                                    {QStringLiteral("late_arrival"), QStringLiteral("Arrivée tardive")},
                                    {QStringLiteral("early_departure"), QStringLiteral("Départ anticipé")},
                                    {QStringLiteral("overtime"), QStringLiteral("Heures supplémentaires")}};
    return table;
}
QString rhAnomalyLabel(const QString& code) { return rhLabelIn(rhAnomalyTypes(), code); }

const RhCodeLabels& rhDocumentCategories()
{
    static const RhCodeLabels table{{QStringLiteral("document"), QStringLiteral("Document RH")},
                                    {QStringLiteral("payslip"), QStringLiteral("Fiche de paie")},
                                    {QStringLiteral("contract"), QStringLiteral("Contrat")},
                                    {QStringLiteral("certificate"), QStringLiteral("Certificat")}};
    return table;
}
QString rhDocumentCategoryLabel(const QString& code) { return rhLabelIn(rhDocumentCategories(), code); }

const RhCodeLabels& rhDocumentVisibilities()
{
    // The labels only describe who may see a document; nothing here enforces it.
    static const RhCodeLabels table{{QStringLiteral("worker"), QStringLiteral("Visible par le travailleur")},
                                    {QStringLiteral("hr_only"), QStringLiteral("RH uniquement")}};
    return table;
}
QString rhDocumentVisibilityLabel(const QString& code) { return rhLabelIn(rhDocumentVisibilities(), code); }

const RhCodeLabels& rhDocumentStatuses()
{
    // Masculine, to agree with "document".
    static const RhCodeLabels table{{QStringLiteral("draft"), QStringLiteral("Brouillon")},
                                    {QStringLiteral("published"), QStringLiteral("Publié")},
                                    {QStringLiteral("withdrawn"), QStringLiteral("Retiré")}};
    return table;
}
QString rhDocumentStatusLabel(const QString& code) { return rhLabelIn(rhDocumentStatuses(), code); }
