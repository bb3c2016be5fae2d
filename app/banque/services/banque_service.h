#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <QList>

#include <qcoro/qcorotask.h>

// Client of the bank endpoints of the management backend
// (DEVIS_API_BASE_URL): the movements to reconcile with their proposals, the
// imported statements, every movement, and the three movement actions.
// GETs carry no header of their own; POSTs carry JSON "Accept" and
// "Content-Type". Failures read as the backend's message and
// its first field error; there is no fixed text for a refusal.
class BanqueService {
public:
    explicit BanqueService(AuthenticatedHttpClient client = {});

    QCoro::Task<Json> toProcess() const;            // the decoded object ("data", "debits")
    QCoro::Task<QList<Json>> statements() const;    // the objects of "data"
    QCoro::Task<QList<Json>> transactions() const;  // the objects of "data"
    // "invoice_id", "amount_minor" and "reason" "manual", in this order.
    QCoro::Task<void> match(const WriteHandle& write, qint64 movementId, qint64 amountMinor, QString invoiceId) const;
    // batchLineId: the proposal's value, sent as given.
    QCoro::Task<void> matchDebit(const WriteHandle& write, qint64 movementId, Json batchLineId) const;
    QCoro::Task<void> ignore(const WriteHandle& write, qint64 movementId) const; // no body

    // An answer as an object: an empty body is {}; a 2xx that is not JSON
    // throws "Réponse inattendue du serveur.", one that is not an object is
    // {}. An error status throws message + " " + the first field error, the
    // message being plainErrorMessage when the answer has none (or null).
    static Json _decode(const HttpResponse& response);
    // The copies of a list's elements that are objects; anything else gives none.
    static QList<Json> _rows(const Json& value);

private:
    BackendFrame _backend;
};
