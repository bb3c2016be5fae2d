#pragma once

#include "core/ui/screen_scaffold.h"
#include "rh/services/rh_service.h"

class RhLoadArea;

// "Communication et appareils": the mobile devices a worker registered, their
// revocation, and a notification to that worker alone ("Notifier").
class WorkerCommunicationPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    WorkerCommunicationPage(Json worker, RhService service, QWidget* parent = nullptr);

    QCoro::Task<void> reload();
    RhLoadArea* area() const { return _area; }

    // The devices of that worker, "worker_id" and the id compared as text.
    static QList<Json> devicesOf(const QList<Json>& devices, const QString& workerId);
    // "Actif" or "Révoqué", then the last activity ("inconnue" when none).
    static QString deviceSubtitle(const Json& device);

    QCoro::Task<void> _revoke(WriteHandle write, QString deviceId);
    QCoro::Task<void> _notify();

private:
    QWidget* _content(const QList<Json>& devices);

    Json _worker;
    RhService _service;
    RhLoadArea* _area;
};
