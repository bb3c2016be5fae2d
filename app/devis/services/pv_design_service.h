#pragma once

#include "core/utils/json.h"
#include "core/utils/money.h"
#include "gestion/services/workspace_service.h"

#include <qcoro/qcorotask.h>

// The photovoltaic design of one survey on the management backend: the
// inputs and catalogue, the server's calculation and verdict, and the
// detailed quote made from it. Each operation gives the answer's "data" as
// an object ({} when it is missing or not an object); the failures are
// WorkspaceService's. The survey id goes into the path as one segment.
class PvDesignService {
public:
    explicit PvDesignService(WorkspaceService workspace = WorkspaceService());

    QCoro::Task<Json> load(QString surveyId) const;
    QCoro::Task<Json> calculate(const WriteHandle& write, QString surveyId, Json payload) const;
    // The margin rate goes as the exact decimal typed (0,155 as 0.155).
    QCoro::Task<Json> quote(const WriteHandle& write, QString surveyId, QString taxRuleUuid, exact::Decimal marginRate) const;

    const WorkspaceService& workspace() const { return _workspace; }

private:
    static Json _data(const Json& answer);

    WorkspaceService _workspace;
};
