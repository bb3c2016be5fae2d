#pragma once

#include "core/ui/screen_scaffold.h"
#include "rh/rh_forms.h"
#include "rh/services/rh_service.h"

#include <QSet>

class RhLoadArea;

// "Prestations" of one worker: the clocked days of the last 30 days, newest
// first, with net hours, overtime and anomalies; a day without anomaly is
// validated here, its overtime approved or not.
class WorkerTimeHistoryPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    WorkerTimeHistoryPage(Json worker, RhService service, QWidget* parent = nullptr);

    QCoro::Task<void> reload();
    RhLoadArea* area() const { return _area; }

    // The days with clock events, in the reverse of the order received.
    static QList<Json> shownDays(const Json& history);
    // The first ten characters of each validation's "work_date".
    static QSet<QString> validatedDays(const Json& history);
    // Whole hours, " h " and the minutes on two digits (27000 s: "7 h 30").
    static QString duration(qint64 seconds);
    static QStringList anomalyTexts(const Json& day);
    static QString daySubtitle(const Json& day);

    QCoro::Task<void> validate(QString date, qint64 overtimeSeconds);

private:
    QWidget* _content(const Json& history);
    QCoro::Task<RhWrite> _send(WriteHandle write, QString date, bool approveOvertime, QString comment);

    Json _worker;
    RhService _service;
    RhLoadArea* _area;
};
