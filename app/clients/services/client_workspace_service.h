#pragma once

#include "core/utils/json.h"
#include "gestion/services/workspace_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The requests of one client's workspace on the management backend, sent and
// read as the workspace client it is given sends and reads them
// ("/clients/<id>/..."). Copies share the client.
class ClientWorkspaceService {
public:
    explicit ClientWorkspaceService(WorkspaceService api = WorkspaceService());

    // GET ".../workspace".
    QCoro::Task<Json> workspace(qint64 clientId) const;
    // One page of a section's history, GET ".../history?section=&page=".
    QCoro::Task<Json> history(qint64 clientId, QString section, int page) const;

    // POST ".../vies" and ".../supplier", no body.
    QCoro::Task<Json> checkVies(const WriteHandle& write, qint64 clientId) const;
    QCoro::Task<Json> createSupplier(const WriteHandle& write, qint64 clientId) const;

    // The clients matching a text, GET "/clients/search?q=".
    QCoro::Task<Json> searchClients(QString text) const;
    // This client merged into the target, POST ".../merge".
    QCoro::Task<Json> merge(const WriteHandle& write, qint64 clientId, Json targetId) const;
    // POST ".../contacts/<contact>/portal-invitation"; a contact id the
    // address refuses fails this operation when awaited.
    QCoro::Task<Json> invitePortalContact(const WriteHandle& write, qint64 clientId, QString contactId, Json values) const;

    // The sources of a promo code (".../shops") or of a gift card (".../gift-card-shops").
    QCoro::Task<Json> voucherSources(qint64 clientId, bool giftCard) const;
    // POST ".../voucher".
    QCoro::Task<Json> createVoucher(const WriteHandle& write, qint64 clientId, Json values) const;
    // POST ".../gift-cards" with the reference of every attempt.
    QCoro::Task<Json> createGiftCard(const WriteHandle& write, qint64 clientId, QString reference, Json values) const;

    const WorkspaceService& api() const { return _api; }

private:
    WorkspaceService _api;
};
