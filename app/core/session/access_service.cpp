#include "core/session/access_service.h"

#include "core/config/app_config.h"
#include "core/http/backend_answer.h"
#include "core/utils/url_utils.h"

namespace {

// Only the success answer is read: a blank body or a page fails with the
// frame's French text.
const backend::Rules& accessRules()
{
    static const backend::Rules rules{.noBody = backend::NoBody::Never};
    return rules;
}

UserAccess decodeAccess(const HttpResponse& response)
{
    if (!response.isSuccess())
        return UserAccess();
    const Json body = backend::decode(response, accessRules());
    const Json& data = json::at(body, "data");
    if (!data.is_object())
        return UserAccess();
    return UserAccess::fromJson(data);
}

} // namespace

QCoro::Task<UserAccess> AccessService::load() const
{
    const AuthenticatedHttpClient client = _client;
    const QUrl address = url::join(AppConfig::tiskrelApiBaseUrl(), QStringLiteral("/access"));
    const HttpResponse response = co_await client.get(address);
    co_return decodeAccess(response);
}
