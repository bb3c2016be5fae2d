#pragma once

#include <QDate>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// A span of calendar days, both ends included.
struct TiskrelDateRange {
    QDate start;
    QDate end;

    bool operator==(const TiskrelDateRange& other) const { return start == other.start && end == other.end; }
    bool operator!=(const TiskrelDateRange& other) const { return !(*this == other); }
};

// A dialog with two calendars, "Du" (key "date-range-start") and "Au" (key
// "date-range-end"), limited to firstDate..lastDate and starting on
// `initial` (else today, within the limits); "Valider" (key
// "date-range-confirm") gives the range, an end before the start being
// brought to the start. Closed any other way, it gives none. An empty
// title or confirm label keeps "Choisir une période" and "Valider".
QCoro::Task<std::optional<TiskrelDateRange>> pickDateRange(QWidget* context, std::optional<TiskrelDateRange> initial,
                                                           QDate firstDate, QDate lastDate, QString title = {},
                                                           QString confirmLabel = {});

// A dialog with one calendar (key "date-pick-calendar") limited to
// firstDate..lastDate and starting on `initial` (else today, within the
// limits); "Valider" (key "date-pick-confirm") gives the day shown selected.
// Closed any other way ("Annuler", key "date-pick-cancel"), it gives none.
// When `selectable` is given, the days it refuses are greyed and cannot be
// confirmed.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, std::optional<QDate> initial, QDate firstDate, QDate lastDate,
                                           std::function<bool(QDate)> selectable = {});
