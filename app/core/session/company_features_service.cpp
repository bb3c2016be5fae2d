#include "core/session/company_features_service.h"

#include "core/config/app_config.h"
#include "core/utils/url_utils.h"

#include <exception>

namespace {

CompanyFeatures decodeFeatures(const HttpResponse& response)
{
    if (!response.isSuccess())
        return CompanyFeatures();
    const std::optional<Json> body = json::tryParse(response.body);
    if (!body)
        return CompanyFeatures();
    return CompanyFeatures::fromJson(json::at(*body, "data"));
}

} // namespace

QCoro::Task<CompanyFeatures> CompanyFeaturesService::features() const
{
    const AuthenticatedHttpClient client = _client;
    const HttpHeaders headers = _headers;
    const QUrl address = url::join(AppConfig::devisApiBaseUrl(), QStringLiteral("/company/features"));
    std::optional<HttpResponse> response;
    try {
        response = co_await client.get(address, headers);
    } catch (const std::exception&) {
        co_return CompanyFeatures();
    }
    co_return decodeFeatures(*response);
}
