#pragma once

#include "core/http/authenticated_http_client.h"
#include "focus/company_features.h"

#include <qcoro/qcorotask.h>

// Reads the company features ("/company/features" of the management backend).
class CompanyFeaturesService {
public:
    explicit CompanyFeaturesService(AuthenticatedHttpClient client = AuthenticatedHttpClient())
        : _client(std::move(client)) {}

    // Never fails: any failure gives horeca off, product order off, resellers on.
    QCoro::Task<CompanyFeatures> features() const;

private:
    AuthenticatedHttpClient _client;
};
