/*
 * Turns the Peppol facts of a saved record into a French notice, letting the check date decide
 * before the status is read.
 */
#include "clients/utils/peppol_check_message.h"

std::optional<QString> peppolCheckMessage(const ClientItem* before, const ClientItem& after)
{
    // billing is read without a test: after must carry it, and so must before when one is given.
    const std::optional<QDateTime>& checked = after.billing->peppolCheckedAt;
    if (!checked)
        return std::nullopt;
    if (before && before->billing->peppolCheckedAt && *before->billing->peppolCheckedAt == *checked)
        return std::nullopt;
    const QString& status = after.billing->peppolStatus;
    if (status == u"registered")
        return QStringLiteral("Client inscrit sur Peppol.");
    if (status == u"not_registered")
        return QStringLiteral("Client introuvable dans l’annuaire Peppol.");
    if (status == u"mismatch")
        return QStringLiteral("L’identifiant Peppol ne correspond pas à l’annuaire.");
    return std::nullopt;
}
