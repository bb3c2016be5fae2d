/*
 * Reads and writes the cash machine's connection settings as a flat JSON object, using the same
 * keys both ways so that a written object reads back equal.
 */
#include "caisse/services/cash_machine/cashdro_config.h"

#include "caisse/services/json_fields.h"

using namespace caisse_json;

// A missing or null member takes its default, so {} decodes without error but is not configured().
// Port and timeout are not checked for range.
CashdroConfig CashdroConfig::fromJson(const Json& object)
{
    requireObject(object, "cash_machine");
    CashdroConfig read;
    read.host = optionalText(object, "host").value_or(QString());
    read.port = optionalTruncated(object, "port").value_or(80);
    read.useHttps = optionalBool(object, "use_https").value_or(false);
    read.username = optionalText(object, "username").value_or(QString());
    read.password = optionalText(object, "password").value_or(QString());
    read.posId = optionalText(object, "pos_id").value_or(QString());
    read.timeoutSeconds = optionalTruncated(object, "timeout_seconds").value_or(4);
    read.allowManualCash = optionalBool(object, "allow_manual_cash").value_or(false);
    return read;
}

// Members still at their default are written too, empty texts included.
Json CashdroConfig::toJson() const
{
    Json object = Json::object();
    object["host"] = json::str(host);
    object["port"] = port;
    object["use_https"] = useHttps;
    object["username"] = json::str(username);
    object["password"] = json::str(password);
    object["pos_id"] = json::str(posId);
    object["timeout_seconds"] = timeoutSeconds;
    object["allow_manual_cash"] = allowManualCash;
    return object;
}
