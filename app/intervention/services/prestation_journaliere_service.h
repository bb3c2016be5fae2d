#pragma once

#include "core/http/backend_frame.h"
#include "intervention/models/prestation_journaliere_models.h"

#include <QList>

#include <qcoro/qcorotask.h>

// The technicians' days waiting for review. Nothing is cached: every call asks.
class PrestationJournaliereService {
public:
    explicit PrestationJournaliereService(AuthenticatedHttpClient client = {});

    // Sorted by the day as written, then by the lower-cased name (code units, no locale).
    QCoro::Task<QList<TechnicianDayData>> loadTechnicians() const;

private:
    BackendFrame _backend;
};

// One task of one intervention, with what it takes to review and bill it.
class PrestationDetailService {
public:
    explicit PrestationDetailService(AuthenticatedHttpClient client = {});

    // taskId: an intervention id (task 0), or minus (intervention × 1000 + task index + 1).
    QCoro::Task<PrestationDetailData> loadDetail(qint64 taskId) const;

    // The intervention id and task index a task id stands for.
    static std::pair<qint64, qint64> _decodeTaskId(qint64 taskId);

private:
    BackendFrame _backend;
};
