#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <qcoro/qcorotask.h>

// The interventions statistics of a period, for the agenda family's statistics.
class InterventionStatisticsService {
public:
    explicit InterventionStatisticsService(AuthenticatedHttpClient client = {});

    // from and to as ISO days, granularity "day", "week" or "month"; the answer object as it came.
    QCoro::Task<Json> statistics(QString from, QString to, QString granularity) const;

private:
    BackendFrame _backend;
};
