#pragma once

#include "core/utils/json.h"

#include <QAbstractButton>
#include <QDate>
#include <QList>
#include <QMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class QVBoxLayout;

// One day tile of the order date picker: the label in bold over the subtitle,
// 150 by 72. A closed day is drawn faded and cannot be pressed.
class _DayButton : public QAbstractButton {
    Q_OBJECT
public:
    _DayButton(QString label, QString subtitle, bool selected, bool closed, QWidget* parent = nullptr);

    const QString& label() const { return _label; }
    const QString& subtitle() const { return _subtitle; }
    bool selected() const { return _selected; }

    QSize sizeHint() const override { return {150, 72}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    QString _subtitle;
    bool _selected;
};

// The panel on which the seller chooses the day an order must be ready:
// the eight coming days as tiles, the store's dated shortcuts as chips and a
// calendar for any other day up to a year ahead. Closed days are refused
// everywhere; no lead time is applied here. The chosen day is handed over as
// a calendar day (its local midnight).
class OrderDatePicker : public QWidget {
    Q_OBJECT
public:
    // Day written "yyyy-MM-dd" -> reason (may be empty).
    using ClosedDays = QMap<QString, QString>;

    OrderDatePicker(std::optional<QDate> selected, Json shortcuts, std::function<void(QDate)> onChoice,
                    ClosedDays closedDays = {}, QWidget* parent = nullptr);

    // New arguments from the owner: the panel is drawn again from them.
    void setArguments(std::optional<QDate> selected, Json shortcuts, ClosedDays closedDays);

    bool _closed(const QDate& day) const;
    // The shortcuts on or after today, earliest first, each with its day.
    QList<std::pair<Json, QDate>> _upcoming(const QDate& today) const;

    static constexpr int kDaysOffered = 8;
    static constexpr int kCalendarSpanDays = 365;

private:
    void _redraw();
    QCoro::Task<void> _otherDate();
    void _choose(QDate day);

    std::optional<QDate> _selected;
    Json _shortcuts;
    std::function<void(QDate)> _onChoice;
    ClosedDays _closedDays;
    QVBoxLayout* _layout;
};
