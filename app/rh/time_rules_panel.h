#pragma once

#include "core/utils/json.h"
#include "rh/rh_forms.h"
#include "rh/services/rh_service.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class RhLoadArea;

// "Règles de temps": the versions of the company's time rules, a new
// version through a dialog, and the open anomalies closed as resolved or
// ignored (the card's buttons wait for the answer).
class TimeRulesPanel : public QWidget {
    Q_OBJECT
public:
    TimeRulesPanel(RhService service, bool embedded, QWidget* parent = nullptr);

    const RhService& service() const { return _service; }
    bool isEmbedded() const { return _embedded; }
    RhLoadArea* area() const { return _area; }

    // The version as created from the dialog's four fields: the break a
    // whole number (0 otherwise), the hours decimals with "," read as "."
    // (12 and 7.6 otherwise), the fixed rounding, tolerance and night.
    static Json ruleBody(const QString& effectiveFrom, const QString& normalHours, const QString& maximumHours, const QString& minimumBreak);

    QCoro::Task<void> reload();
    QCoro::Task<void> addRule();
    // "resolved" or "ignored", sent at once.
    QCoro::Task<void> resolve(WriteHandle write, QString id, QString status);

private:
    QWidget* _content(const QList<Json>& rules, const QList<Json>& anomalies);
    QCoro::Task<RhWrite> _written(QCoro::Task<Json> write);

    RhService _service;
    bool _embedded;
    RhLoadArea* _area;
};
