#pragma once

#include "core/utils/write_handle.h"

#include "caisse/services/network/caisse_api.h"

#include <chrono>
#include <optional>

// One page of the paged catalog.
struct TerminalCatalogPage {
    Json products = Json::array(); // the list under "data"
    qint64 lastPage = 1;
};

// The catalog snapshot's answer as it came (tens of megabytes, read by its
// caller off the user-interface thread), or word (a 304) that the version
// held is still the current one.
struct TerminalCatalogSnapshot {
    bool notModified = false;
    QByteArray body;
};

// The till, its settings, its catalog, its products and clients on the
// terminal API. Each operation reads the api when it is called: a service
// made for one call may go at once.
class TerminalCatalogService {
public:
    explicit TerminalCatalogService(const CaisseApi& api) : _api(api) {}

    // The tills of the store, as they came, and one of them taken by this device.
    QCoro::Task<Json> tills() const;
    QCoro::Task<void> claimTill(const WriteHandle& write, Json tillId) const;
    // The till's settings, as they came.
    QCoro::Task<Json> config() const;

    // A "data" or "last_page" of another kind fails with a FormatException naming it.
    QCoro::Task<TerminalCatalogPage> catalogPage(int page) const;
    // With If-None-Match on the version held; limit: how long the head may take.
    QCoro::Task<TerminalCatalogSnapshot> catalogSnapshot(std::optional<QString> version, std::chrono::milliseconds limit) const;

    // The objects of a product's sheet, of its stock, of a count of it.
    QCoro::Task<Json> productSheet(QString productUuid) const;
    QCoro::Task<Json> productStock(QString productUuid) const;
    QCoro::Task<Json> countStock(const WriteHandle& write, QString productUuid, Json body) const;
    // The ranks, as they came.
    QCoro::Task<Json> bestSellers() const;

    // The clients found, as they came; of that store when one is given.
    QCoro::Task<Json> searchClients(QString query, std::optional<QString> storeUuid = std::nullopt) const;
    // The address of that search (the query as a form writes it).
    QUrl clientSearchUrl(const QString& query, const std::optional<QString>& storeUuid = std::nullopt) const;
    // The client's object, created (no id) or changed.
    QCoro::Task<Json> saveClient(const WriteHandle& write, std::optional<QString> clientId, Json body) const;

private:
    const CaisseApi& _api;
};
