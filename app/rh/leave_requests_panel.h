#pragma once

#include "rh/services/rh_service.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class RhLoadArea;

// "Absences": the leave requests of one status, approved or refused with
// one press (the pressed card's buttons wait for the answer), and the
// supporting document saved where the user chooses. F5 reloads.
class LeaveRequestsPanel : public QWidget {
    Q_OBJECT
public:
    explicit LeaveRequestsPanel(RhService service, QWidget* parent = nullptr);

    QCoro::Task<void> reload();
    RhLoadArea* area() const { return _area; }
    QString filter() const { return _filter; }
    void setFilter(const QString& status);

    static QList<std::pair<QString, QString>> filters();
    static QString cardTitle(const Json& request);
    static QString cardSubtitle(const Json& request);

    QCoro::Task<void> review(WriteHandle write, QString id, QString decision);
    QCoro::Task<void> downloadEvidence(Json request);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* _content(const QList<Json>& requests, const QString& filter);

    RhService _service;
    QString _filter = QStringLiteral("pending");
    RhLoadArea* _area;
};
