#pragma once

#include "core/http/backend_frame.h"
#include "core/session/company_features.h"

#include <qcoro/qcorotask.h>

// Reads the company features ("/company/features" of the management backend).
// The one reading of that answer: the products service asks through it too,
// with its own headers.
class CompanyFeaturesService {
public:
    explicit CompanyFeaturesService(AuthenticatedHttpClient client = AuthenticatedHttpClient(), HttpHeaders headers = {});

    // Never fails: any failure gives horeca off, product order off, resellers on.
    QCoro::Task<CompanyFeatures> features() const;

private:
    BackendFrame _backend;
    HttpHeaders _headers;
};
