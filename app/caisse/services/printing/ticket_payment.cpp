/*
 * Maps payment method codes to their French labels through one fixed table.
 */
#include "caisse/services/printing/ticket_payment.h"

#include <QHash>

QString ticketPayment(const QString& method)
{
    // Built on the first call and kept for later ones; two transfer codes share one label, so a
    // label cannot be turned back into its code.
    static const QHash<QString, QString> labels{
        {QStringLiteral("cash"), QStringLiteral("Espèces")},
        {QStringLiteral("bancontact"), QStringLiteral("Bancontact")},
        {QStringLiteral("gift_card"), QStringLiteral("Carte cadeau")},
        {QStringLiteral("exchange"), QStringLiteral("Échange")},
        {QStringLiteral("card"), QStringLiteral("Carte bancaire")},
        {QStringLiteral("cashdro"), QStringLiteral("Monnayeur (CashDro)")},
        {QStringLiteral("other"), QStringLiteral("Autre moyen")},
        {QStringLiteral("store_credit"), QStringLiteral("Avoir")},
        {QStringLiteral("transfer"), QStringLiteral("Virement")},
        {QStringLiteral("bank_transfer"), QStringLiteral("Virement")},
    };
    // The code doubles as the fallback; matching is case-sensitive, so "Cash" stays "Cash".
    return labels.value(method, method);
}
