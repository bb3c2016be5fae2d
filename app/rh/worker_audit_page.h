#pragma once

#include "core/ui/screen_scaffold.h"
#include "rh/services/rh_service.h"

class RhLoadArea;

// "Historique du travailleur": the audit entries about one worker, in the
// backend's order, each a row that opens onto its message and justification.
class WorkerAuditPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    WorkerAuditPage(Json worker, RhService service, QWidget* parent = nullptr);

    QCoro::Task<void> reload();
    RhLoadArea* area() const { return _area; }

    // When, result and origin, each missing one empty, the separators kept.
    static QString entrySubtitle(const Json& entry);
    // What an opened entry shows: its message, then its justification.
    static QStringList entryDetails(const Json& entry);

private:
    QWidget* _content(const QList<Json>& entries);

    Json _worker;
    RhService _service;
    RhLoadArea* _area;
};
