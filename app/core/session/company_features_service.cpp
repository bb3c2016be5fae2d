#include "core/session/company_features_service.h"

#include <exception>

namespace {

// Any failure, a refusal or a body that is not JSON reads as the defaults.
const BackendArea& companyFeaturesArea()
{
    static const BackendArea area{.base = &AppConfig::kDevisApiBaseUrl};
    return area;
}

QCoro::Task<CompanyFeatures> featuresOf(QCoro::Task<Json> asked)
{
    Json answer;
    try {
        answer = co_await std::move(asked);
    } catch (const std::exception&) {
        co_return CompanyFeatures();
    }
    co_return CompanyFeatures::fromJson(json::at(answer, "data"));
}

} // namespace

CompanyFeaturesService::CompanyFeaturesService(AuthenticatedHttpClient client, HttpHeaders headers)
    : _backend(std::move(client), companyFeaturesArea()), _headers(std::move(headers))
{
}

QCoro::Task<CompanyFeatures> CompanyFeaturesService::features() const
{
    // The headers are the asker's: the products service asks with its own.
    HttpRequest request = _backend.request("GET", ApiPath("/company/features"));
    request.headers = _headers;
    return featuresOf(_backend.load(std::move(request)));
}
