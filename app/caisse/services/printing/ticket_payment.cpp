#include "caisse/services/printing/ticket_payment.h"

QString ticketPayment(const QString& method)
{
    if (method == u"cash")
        return QStringLiteral("Espèces");
    if (method == u"bancontact")
        return QStringLiteral("Bancontact");
    if (method == u"gift_card")
        return QStringLiteral("Carte cadeau");
    if (method == u"exchange")
        return QStringLiteral("Échange");
    if (method == u"card")
        return QStringLiteral("Carte bancaire");
    if (method == u"transfer" || method == u"bank_transfer")
        return QStringLiteral("Virement");
    return method;
}
