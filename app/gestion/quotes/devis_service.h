#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"
#include "gestion/gestion_formats.h"
#include "gestion/services/gestion_service.h"
#include "gestion/services/workspace_service.h"

#include <qcoro/qcorotask.h>

// Client of the management backend for quotes, invoices and site surveys.
// Answers are untyped JSON objects. Holds one authenticated client; no cache.
// Its day texts are isoDay (gestion/gestion_formats.h).
class DevisService {
public:
    explicit DevisService(AuthenticatedHttpClient client = {});

    // The whole decoded answer (the page's "data" and "meta"); 30 per page.
    QCoro::Task<Json> listQuotes(QString query, QString status = {}, int page = 1) const;
    // The invoices, 30 per page: "q" trimmed, "status" and "locked" when not
    // empty, "from"/"to" with a range; the whole decoded answer.
    QCoro::Task<Json> listInvoices(int page = 1, GestionListFilter filter = {}) const;

    // A new workspace client on this service's own client, at each call.
    WorkspaceService workspace() const { return WorkspaceService(_backend.client()); }

    static Json _decode(const HttpResponse& response);
    static QString _base();

private:
    BackendFrame _backend;
};
