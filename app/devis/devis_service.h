#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <qcoro/qcorotask.h>

// Client of the management backend for quotes and site surveys. Answers
// are untyped JSON objects. Holds one authenticated client; no cache.
class DevisService {
public:
    explicit DevisService(AuthenticatedHttpClient client = {});

    // The whole decoded answer (the page's "data" and "meta"); 30 per page.
    QCoro::Task<Json> listQuotes(QString query, QString status = {}, int page = 1) const;

    static Json _decode(const HttpResponse& response);
    static QString _base();

private:
    BackendFrame _backend;
};
