#pragma once

#include "core/utils/json.h"

#include <QDate>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;
class TiskrelChoiceChip;

// Local calendar days, start not after end; both stand for midnight local
// time, so a shift never goes through hours and clock changes do no harm.
struct DayRange {
    QDate start;
    QDate end;

    static DayRange day(const QDate& date) { return {date, date}; }
    // Truncated to dates; no end means the start.
    static DayRange of(const QDateTime& start, std::optional<QDateTime> end = std::nullopt);
    bool isSingleDay() const { return start == end; }
    qint64 lengthInDays() const { return start.daysTo(end) + 1; }
    // Moved by its own length, backwards when steps is negative.
    DayRange shifted(int steps) const;
    bool operator==(const DayRange&) const = default;
};

// "mardi 4 mars", with the year when it is not the current one.
QString dayFilterLabel(const QDate& day);
// The day's label, or "du 3 au 9 mars", "du 28 février au 2 mars"...
QString rangeFilterLabel(const DayRange& range);

// A day chip offered by the server ("date_shortcuts" entries); none when the
// date does not read or the label is blank.
struct DaySuggestion {
    QDate date;
    QString text; // "Livraison · 05/03/2026"
};
std::optional<DaySuggestion> daySuggestion(const Json& entry);

// The end of a picked period, cut so that a period covers at most 31 days.
QDate dayFilterPeriodEnd(const QDate& start, const QDate& end);

// The date filter of the production screens. It keeps no value of its own:
// the page gives the range to show and gets every change through onChange.
class DayFilterBar : public QWidget {
    Q_OBJECT
public:
    using OnChange = std::function<void(DayRange)>;

    DayFilterBar(QList<Json> suggestions, DayRange range, OnChange onChange, bool allowPeriod, QString label, bool enabled,
                 QString fieldKey, QWidget* parent = nullptr);

    const DayRange& range() const { return _range; }
    void setRange(DayRange range);
    void setSuggestions(QList<Json> suggestions);
    void setBarEnabled(bool enabled);
    bool isBarEnabled() const { return _enabled; }

    // What the controls do, also reached by tests.
    void step(int steps);
    void chooseDay(const QDate& day);
    void choosePeriod(const QDate& start, const QDate& end);
    void openPicker();

private:
    void _rebuild();
    void _openDayPicker();
    void _openPeriodPicker();

    QList<Json> _suggestions;
    DayRange _range;
    OnChange _onChange;
    bool _allowPeriod;
    QString _label;
    bool _enabled;
    QString _fieldKey;

    QToolButton* _previous;
    QToolButton* _next;
    QWidget* _field;
    QLabel* _fieldLabel;
    QLabel* _fieldValue;
    QHBoxLayout* _chips;
};
