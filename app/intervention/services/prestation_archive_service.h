#pragma once

#include "core/http/backend_frame.h"

#include <qcoro/qcorotask.h>

// Archives an intervention from the review of the technicians' days.
class PrestationArchiveService {
public:
    explicit PrestationArchiveService(AuthenticatedHttpClient client = {});

    // Completes when the backend archived it; a refusal fails with its text.
    QCoro::Task<void> archiverIntervention(const WriteHandle& write, qint64 interventionId) const;

private:
    BackendFrame _backend;
};
