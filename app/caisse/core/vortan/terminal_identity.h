#pragma once

#include "core/utils/write_handle.h"

#include "caisse/services/network/caisse_api.h"
#include "core/utils/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The device as the terminal API knows it (an instance id made once and
// kept in secure storage) and the seller who unlocked it. Works through
// the CaisseApi it is given, which holds the id and the seller token. An
// operation keeps that client alive until it ends, even when the till that
// started it has closed meanwhile.
class TerminalIdentity {
public:
    explicit TerminalIdentity(std::shared_ptr<CaisseApi> api) : _api(std::move(api)) {}

    static QString instanceIdKey() { return QStringLiteral("caisse_instance_id"); }

    CaisseApi& api() const { return *_api; }

    // Reads the instance id, making and storing a new one the first time;
    // forgets a seller token held by the client (no request).
    QCoro::Task<void> restore();
    // The seller entries of the "data" list; a device call.
    QCoro::Task<Json> users(std::optional<QString> storeUuid = std::nullopt);
    // The unlock data; its "access_token" becomes the seller token. A device call.
    QCoro::Task<Json> unlock(WriteHandle write, QString keycloakId, QString pin);
    // POST v1/terminal/lock with the seller token; the token is gone
    // afterwards whether or not the request succeeded. Failures are passed on.
    QCoro::Task<void> lock(WriteHandle write);

    // "prenom", a space and "nom", trimmed; absent parts count as empty.
    static QString displayName(const Json& person);

private:
    std::shared_ptr<CaisseApi> _api;
};
