#pragma once

#include "core/auth/auth_session.h"

#include <qcoro/qcorotask.h>

#include <optional>

// What the secure storage holds under the session's key: the session when
// it is usable, and whether anything is there at all.
struct StoredAuth {
    std::optional<AuthSession> session;
    bool present = false;
};

// The token set and the active company in the platform's secure storage,
// so that a user stays signed in across restarts.
class SecureAuthStore {
public:
    static constexpr const char* kSessionKey = "tiskrel.auth.session";
    static constexpr const char* kCompanyKey = "active_vortan_company_slug";

    virtual ~SecureAuthStore() = default;

    // No session when nothing usable is stored; storage failures pass.
    virtual QCoro::Task<StoredAuth> read();
    virtual QCoro::Task<void> write(AuthSession session);
    virtual QCoro::Task<void> clear();
    // Removes the stored active company.
    virtual QCoro::Task<void> deleteValue();

    // The active company, as stored.
    virtual QCoro::Task<std::optional<QString>> readCompany();
    virtual QCoro::Task<void> writeCompany(QString slug);
};
