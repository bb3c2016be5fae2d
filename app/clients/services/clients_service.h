#pragma once

#include "clients/services/client_lookups.h"
#include "clients/models/client_models.h"
#include "clients/services/client_reference_data.h"
#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <qcoro/qcorotask.h>

// Client of the clients backend; two operations reach the management
// backend instead (the company features, the Peppol directory). Holds one
// authenticated client; no cache. Failures throw an Exception whose message
// is the French text of _decode.
class ClientsService {
public:
    struct ListOptions {
        bool mainList = false;
        QString origin;
        int page = 1;
        int perPage = 100;
        bool resellersOnly = false;
        bool reviewOnly = false;
        QString status;
    };

    explicit ClientsService(AuthenticatedHttpClient client = {});

    QCoro::Task<ClientListPage> list(QString query, ListOptions options) const;
    QCoro::Task<ClientListPage> list(QString query) const { return list(std::move(query), ListOptions{}); }
    QCoro::Task<ClientItem> get(qint64 id) const;
    QCoro::Task<ClientItem> create(const WriteHandle& write, Json client) const;
    // changes: only the keys that change.
    QCoro::Task<ClientItem> update(const WriteHandle& write, qint64 id, Json changes) const;
    QCoro::Task<ClientItem> archive(const WriteHandle& write, qint64 id) const;
    QCoro::Task<ClientItem> restore(const WriteHandle& write, qint64 id) const;
    // The record with its Peppol facts checked again.
    QCoro::Task<ClientItem> verifyPeppol(const WriteHandle& write, qint64 id) const;

    // A new address (id 0) goes under the client; a stored one is put on its own record.
    QCoro::Task<ClientAddress> saveAddress(WriteHandle write, qint64 clientId, ClientAddress address) const;
    QCoro::Task<void> archiveAddress(const WriteHandle& write, qint64 addressId) const;
    QCoro::Task<ClientContact> saveContact(WriteHandle write, qint64 clientId, ClientContact contact) const;
    QCoro::Task<void> archiveContact(const WriteHandle& write, qint64 contactId) const;

    // The "data" object of the clients settings; empty when null.
    QCoro::Task<Json> settings() const;
    QCoro::Task<bool> setShowStoreCustomers(WriteHandle write, bool show) const;
    // The whole answer, not only "data".
    QCoro::Task<Json> statistics(QString from, QString to, QString granularity) const;

    // Both asked with a POST: sent with the handle of the press that asks.
    QCoro::Task<CompanyLookupResult> lookupCompany(WriteHandle write, QString vatNumber) const;
    // mode "vat" searches by vatNumber, "name" by name; hits without a participant id are dropped.
    QCoro::Task<QList<PeppolDirectoryMatch>> peppolSearch(WriteHandle write, QString country, QString mode, QString name = {},
                                                          QString vatNumber = {}) const;

    // Nothing is asked for 2 characters or fewer.
    QCoro::Task<QList<AddressSuggestion>> suggestAddresses(QString query) const;
    QCoro::Task<AddressSuggestion> addressDetails(QString placeId) const;
    QCoro::Task<ClientReferenceData> references() const;
    QCoro::Task<QList<ClientItem>> resellers() const;
    // Never fails: true unless the company's features turn resellers off.
    QCoro::Task<bool> resellersEnabled() const;

    // The answer object, or a throw with the French message of the failure.
    static Json _decode(const HttpResponse& response);
    static QString _errorMessage(const QByteArray& body);
    static QString _base();

private:
    BackendFrame _backend;
};
