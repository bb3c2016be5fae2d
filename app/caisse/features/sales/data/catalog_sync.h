#pragma once

#include "caisse/services/network/caisse_api.h"
#include "caisse/services/storage/app_database.h"
#include "core/utils/clock.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Brings a till's catalog from the terminal API into the local database:
// one snapshot, skipped when the server says the stored version is
// current, and pages when the snapshot cannot be had. The version of each
// scope's catalog lives in secure storage. Keeps no state of its own.
class CatalogSync {
public:
    // Both belong to the caller and outlive every refresh it starts.
    CatalogSync(CaisseApi& api, AppDatabase& database);

    // True when the scope's catalog was replaced, false when the server
    // reported it unchanged. Fails with the error of the step that failed;
    // nothing is written then.
    QCoro::Task<bool> refresh(QString scope);
    QCoro::Task<bool> hasLocal(QString scope);

    // "caisse_catalog_version_" and the URL-safe base64 of the scope, "=" padded.
    static QString versionKey(const QString& scope);

    static inline Tunable kSnapshotTimeout{std::chrono::seconds(90)};
    static constexpr int kMaxPages = 400;

private:
    CaisseApi& _api;
    AppDatabase& _database;
};
