#pragma once

#include "core/utils/json.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;

// The periods a back-office list can be narrowed to, in the order offered.
enum class ListPeriod { all, thisMonth, lastMonth, thisYear, lastYear };

// Both ends included, each at local midnight.
struct ListPeriodRange {
    QDateTime start;
    QDateTime end;

    // The two days as servers take them ("from" and "to"): yyyy-MM-dd.
    QString fromDay() const { return start.date().toString(Qt::ISODate); }
    QString toDay() const { return end.date().toString(Qt::ISODate); }
};

namespace listPeriod {

const QList<ListPeriod>& values();
QString label(ListPeriod period);

// None for `all`. Computed from today's local date at each call, so a
// filter kept across midnight follows the calendar.
std::optional<ListPeriodRange> range(ListPeriod period);
std::optional<ListPeriodRange> range(ListPeriod period, QDate today);

} // namespace listPeriod

// The date text of list rows: "dd/MM/yyyy" of an ISO date or date-time as
// written (no time-zone conversion); else the text itself, or "—".
QString listDate(const Json& value);
QString listDate(const QString& text);

// The "Période" filter field of list pages. A cleared choice reads as `all`.
class PeriodDropdown : public QWidget {
    Q_OBJECT
public:
    PeriodDropdown(ListPeriod value, std::function<void(ListPeriod)> onChanged, QWidget* parent = nullptr);

    ListPeriod value() const { return _value; }
    void setValue(ListPeriod value);
    QComboBox* comboBox() const { return _combo; }

signals:
    void changed(ListPeriod value);

private:
    void _onIndexChanged(int index);

    ListPeriod _value;
    std::function<void(ListPeriod)> _onChanged;
    QComboBox* _combo = nullptr;
    bool _applying = false;
};
