#pragma once

#include <QString>

// The open till: built by the till picker when a till is entered and handed
// to the sale screen.
struct RegisterContext {
    QString companySlug;
    QString storeUuid;
    QString storeName;
    QString tillId;
    QString tillName;
    QString sellerName;

    // The key of the till's local data: the compact JSON array
    // ["live", companySlug, storeUuid, tillId], characters outside ASCII as they are.
    QString scope() const;

    bool operator==(const RegisterContext&) const = default;
};
