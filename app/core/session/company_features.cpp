/*
 * Reads three switches from JSON, accepting real booleans only: null, 1 or "true" leaves a switch
 * at its default.
 */
#include "core/session/company_features.h"

CompanyFeatures CompanyFeatures::fromJson(const Json& data)
{
    CompanyFeatures features;
    const Json& horeca = json::at(data, "horeca");
    const Json& productOrder = json::at(data, "product_order");
    const Json& resellers = json::at(data, "resellers");
    features.horeca = horeca.is_boolean() && horeca.get<bool>();
    features.productOrder = productOrder.is_boolean() && productOrder.get<bool>();
    // Only an explicit false turns it off.
    features.resellers = !(resellers.is_boolean() && !resellers.get<bool>());
    return features;
}
