/*
 * Turns a till's identifiers into one string key; display names are left out, so renaming a till
 * keeps its key.
 */
#include "caisse/core/vortan/register_context.h"

#include "core/utils/json.h"

QString RegisterContext::scope() const
{
    const Json key = Json::array({"live", json::str(companySlug), json::str(storeUuid), json::str(tillId)});
    return QString::fromUtf8(json::dump(key));
}
