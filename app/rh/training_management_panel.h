#pragma once

#include "rh/rh_forms.h"
#include "rh/services/rh_service.h"

#include <QWidget>

class RhLoadArea;

// What the trainings section shows, loaded one list after the other.
struct RhTrainingsData {
    QList<Json> catalogue;
    QList<Json> sessions;
    QList<Json> workers;
    QList<Json> reminders;
};

// "Formations": the validities to renew, the catalogue and the sessions with
// their participants; creates catalogue entries and sessions, enrols
// workers and follows participations up. A dialog stays open until its
// write went through; a failure says why and keeps what was typed.
class TrainingManagementPanel : public QWidget {
    Q_OBJECT
public:
    TrainingManagementPanel(RhService service, bool openCreate, QWidget* parent = nullptr);

    QCoro::Task<void> reload();
    RhLoadArea* area() const { return _area; }
    // The lists shown now (empty before the first answer).
    const RhTrainingsData& data() const { return _data; }

    // Below 0 (a missing value counts as 0).
    static bool isExpired(const Json& reminder);
    static QString reminderChip(const Json& reminder);
    static QString catalogueSubtitle(const Json& training);
    static QString sessionTitle(const Json& session);
    static QString sessionSubtitle(const Json& session);
    static QString participantSubtitle(const Json& participation);
    static QList<std::pair<QString, QString>> statuses();

    QCoro::Task<void> createCatalog();
    QCoro::Task<void> createSession();
    QCoro::Task<void> addParticipant(Json session);
    QCoro::Task<void> updateParticipant(Json participation);
    QCoro::Task<void> downloadSessionDocument(Json session);
    void openReminder(const Json& reminder);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _content();
    QWidget* _reminders();
    QWidget* _sessionCard(const Json& session, int index);
    QCoro::Task<RhWrite> _reported(QCoro::Task<Json> write);
    QCoro::Task<RhWrite> _sendSession(WriteHandle write, QString trainingId, Json body);

    RhService _service;
    bool _openCreate;
    bool _shownOnce = false;
    RhLoadArea* _area;
    RhTrainingsData _data;
};
