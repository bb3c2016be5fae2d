#pragma once

#include "core/http/backend_frame.h"
#include "core/http/http_types.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>


// Uploads a CSV export of Organilog to the clients backend's import, through
// the frame: one resend with a renewed token after a 401, no other retry,
// and never twice on the wire.
class ClientOrganilogImportService {
public:
    ClientOrganilogImportService();

    // The decoded answer ("created_count", "updated_count", "skipped_count").
    QCoro::Task<Json> importCsv(const WriteHandle& write, QByteArray bytes, QString fileName) const;

    // The answer of the last send: its JSON object, {"status"} for an empty
    // body, {"status", "body"} for JSON of another kind, "Réponse inattendue
    // du serveur." for a body that is not JSON. A failed status throws its
    // "message" (else "error"), its plain-text body, or, for an empty body
    // or a page, "Erreur import Organilog N".
    static Json _decodeSuccess(const HttpResponse& response);

    // The longest the answer may take to come once the file is sent.
    static inline Tunable kUploadLimit{std::chrono::minutes(3)};

private:
    BackendFrame _frame;
};
