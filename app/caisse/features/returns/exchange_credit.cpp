/*
 * Builds the JSON a checkout sends for a returned ticket, leaving out documentNumber and dueMinor
 * and turning refunds that are not an array into an empty one.
 */
#include "caisse/features/returns/exchange_credit.h"

Json ExchangeCredit::toCheckout(const Json& refunds) const
{
    Json body = Json::object();
    body["return_uuid"] = returnUuid.toStdString();
    body["sale_uuid"] = saleUuid.toStdString();
    body["lines"] = lines;
    body["refunds"] = refunds.is_array() ? refunds : Json::array();
    const QString trimmed = reason.trimmed();
    if (!trimmed.isEmpty())
        body["reason"] = trimmed.toStdString();
    return body;
}
