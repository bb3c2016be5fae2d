#pragma once

#include "core/utils/json.h"

// What the company has switched on, from the management backend.
struct CompanyFeatures {
    bool horeca = false;
    bool productOrder = false;
    bool resellers = true;

    // From the "data" object of "/company/features"; anything else gives the defaults.
    static CompanyFeatures fromJson(const Json& data);

    bool operator==(const CompanyFeatures&) const = default;
};
