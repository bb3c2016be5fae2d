#include "core/session/access_service.h"

namespace {

// Only the success answer is read: a blank body or a page fails with the
// frame's French text. The request carries no header of its own.
const BackendArea& accessArea()
{
    static const BackendArea area{.base = &AppConfig::kTiskrelServerApiUrl, .answers = {.noBody = backend::NoBody::Never}};
    return area;
}

QCoro::Task<UserAccess> accessOf(QCoro::Task<HttpResponse> asked)
{
    const HttpResponse response = co_await std::move(asked);
    // A refusal is not a failure: it gives the empty rights.
    if (!backend::isAccepted(response.status, accessArea().answers))
        co_return UserAccess();
    const Json body = backend::decode(response, accessArea().answers);
    const Json& data = json::at(body, "data");
    if (!data.is_object())
        co_return UserAccess();
    co_return UserAccess::fromJson(data);
}

} // namespace

AccessService::AccessService(AuthenticatedHttpClient client) : _backend(std::move(client), accessArea()) {}

QCoro::Task<UserAccess> AccessService::load() const
{
    return accessOf(_backend.client().load(_backend.request("GET", ApiPath("/access"))));
}
