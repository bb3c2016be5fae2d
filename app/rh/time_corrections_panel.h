#pragma once

#include "rh/rh_dates.h"
#include "rh/rh_forms.h"
#include "rh/services/rh_service.h"

#include <QWidget>

class RhLoadArea;

// "Prestations": the correction requests of one status, each approved or
// refused with a comment, and the validation of several workers' days over
// a period of at most 31 calendar days.
class TimeCorrectionsPanel : public QWidget {
    Q_OBJECT
public:
    explicit TimeCorrectionsPanel(RhService service, QWidget* parent = nullptr);

    QCoro::Task<void> reload();
    RhLoadArea* area() const { return _area; }
    QString filter() const { return _filter; }
    // Stores the status and loads its requests.
    void setFilter(const QString& status);

    static QList<std::pair<QString, QString>> filters();
    static QString cardTitle(const Json& request);
    static QString cardBody(const Json& request);
    // "{v} journée(s) validée(s), {r} ignorée(s)." of a batch answer.
    static QString batchSummary(const Json& answer);
    // The batch's first period: the Monday of today's week to today.
    static TiskrelDateRange firstPeriod(const QDate& today);

    QCoro::Task<void> review(QString id, QString decision);
    QCoro::Task<void> validateBatch();

private:
    QWidget* _content(const QList<Json>& requests, const QString& filter);
    QCoro::Task<RhWrite> _sendReview(WriteHandle write, QString id, QString decision, QString comment);
    QCoro::Task<RhWrite> _sendBatch(WriteHandle write, QStringList ids, TiskrelDateRange period, QString comment, bool overtime);

    RhService _service;
    QString _filter = QStringLiteral("pending");
    RhLoadArea* _area;
};
