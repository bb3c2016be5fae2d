#pragma once

// The display pieces of the interventions history: the week strip, the view
// picker, the list row, the agenda day, the card and the status chip. They
// keep no state: they draw what they are given and call what they are given.
// An intervention is read only through its keys; a value of the wrong kind
// counts as missing.

#include "core/utils/json.h"

#include <QColor>
#include <QDate>
#include <QFrame>
#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;

enum class InterventionView { list, agenda, cards };

namespace interventions {

// 7 March 2025 → "07/03/2025".
QString _shortDate(QDate day);
// "Lun" … "Dim", Monday first.
QString _dayName(QDate day);
// Below 200 the count, from 200 on "200+".
QString _countLabel(qint64 count);
// An ISO 8601 date-time in local time as "HH:mm"; "--:--" when unreadable.
QString _time(const Json& value);
QString _timeRange(const Json& intervention);
int _durationMinutes(const Json& intervention);
// 45 → "45 min", 60 → "1 h", 61 → "1 h 01".
QString _durationLabel(int minutes);
QString _clientName(const Json& intervention);
bool _clientNameBlank(const Json& intervention);
QString _workerName(const Json& intervention);
QString _statusLabel(const Json& intervention);
QString _statusCode(const Json& intervention);
QColor _statusTone(const QString& code);
// "reports" or "pdfPreviews" is a list that is not empty.
bool _hasDocuments(const Json& intervention);
// The Monday of the day's week.
QDate _weekStart(QDate day);

// Wide strip cells from 850 px below a text scale of 1.3.
bool _stripCellsWide(int width);
// One-line list rows from 640 px below a text scale of 1.5.
bool _rowOnOneLine(int width);

} // namespace interventions

// The status chip: the tone at 12 % behind a dot and the label.
class _InterventionStatus : public QFrame {
public:
    explicit _InterventionStatus(const Json& intervention, QWidget* parent = nullptr);
    QColor tone() const { return _tone; }

private:
    QColor _tone;
};

// Three equal segments "Liste", "Agenda", "Cartes"; a tap reports its view.
class InterventionViewPicker : public QFrame {
public:
    InterventionViewPicker(InterventionView current, std::function<void(InterventionView)> onChange, QWidget* parent = nullptr);
};

// The week of the selected day with the count of each day (none while loading or failed).
class InterventionWeekStrip : public QWidget {
public:
    struct Actions {
        std::function<void(QDate)> onDay;
        std::function<void()> onPrevious;
        std::function<void()> onNext;
        std::function<void()> onToday;
    };
    InterventionWeekStrip(QDate selected, std::optional<QMap<QString, qint64>> counts, Actions actions,
                          QWidget* parent = nullptr);

    bool wideCells() const { return _wide; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildCells();

    QDate _selected;
    std::optional<QMap<QString, qint64>> _counts;
    Actions _actions;
    QHBoxLayout* _cells = nullptr;
    bool _wide = false;
    bool _built = false;
};

// A row of the list view; selected is none outside merge mode.
class _InterventionListRow : public QFrame {
public:
    _InterventionListRow(const Json& intervention, std::function<void()> onTap, std::function<void()> onDocuments,
                         std::optional<bool> selected, QWidget* parent = nullptr);

    bool oneLine() const { return _oneLine; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _arrange(bool oneLine);

    std::function<void()> _onTap;
    QGridLayout* _grid = nullptr;
    QWidget* _timeBlock = nullptr;
    QWidget* _mainBlock = nullptr;
    QWidget* _workerBlock = nullptr;
    QWidget* _trailing = nullptr;
    bool _oneLine = false;
    bool _arranged = false;
};

// A day column of the agenda view.
class _InterventionAgendaDay : public QFrame {
public:
    _InterventionAgendaDay(QDate day, bool selected, const QList<Json>& dayInterventions, std::function<void()> onSelect,
                           std::function<void(const Json&)> onOpen, QWidget* parent = nullptr);
};

// A card of the cards view.
class _InterventionCard : public QFrame {
public:
    _InterventionCard(const Json& intervention, std::function<void()> onOpen, std::function<void()> onDocuments,
                      QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onOpen;
};
