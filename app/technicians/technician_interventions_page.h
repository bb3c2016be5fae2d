#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "technicians/services/technician_planning_data.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class QComboBox;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class TiskrelFilterPanel;

enum class PlanningViewMode { list, agenda, cards };

// The office's view of the technicians' appointments: one day as a list or
// as cards, or one week on an hour grid, filtered by date, technician and
// status. It only reads.
class TechnicianInterventionsPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit TechnicianInterventionsPage(bool startInAgenda, QWidget* parent = nullptr);
    ~TechnicianInterventionsPage() override;

    PlanningViewMode view() const { return _view; }
    const QDateTime& selectedDate() const { return _selectedDate; }
    bool isLoading() const { return _loading; }
    bool isAgendaLoading() const { return _agendaLoading; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& agendaError() const { return _agendaError; }
    const QList<Json>& technicians() const { return _technicians; }
    const QList<Json>& dayInterventions() const { return _dayInterventions; }
    const QList<Json>& weekInterventions() const { return _weekInterventions; }
    bool isNarrow() const { return _narrow; }

    // The picker's bounds, and the day it opens on (the selected one, brought within them).
    static QDate firstPickableDate();
    static QDate lastPickableDate();
    static QDate pickerStart(const QDate& selected);
    // Columns of the cards grid for the width it has.
    static int cardColumns(int width);

    static constexpr int kNarrowBelow = 700;
    static const QString kDayFailure;
    static const QString kWeekFailure;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct DayFilter {
        QDate date;
        QString technician;
        QString status;
        bool operator==(const DayFilter& other) const = default;
    };

    QCoro::Task<void> _load(bool silent = false);
    QCoro::Task<void> _loadAgenda();
    QCoro::Task<void> _pickDate();
    void _changeWeek(int weeks);
    void _goToday();
    void _switchView(PlanningViewMode view);
    void _start(QCoro::Task<void> task);
    DayFilter _currentFilter() const;

    void _redraw();
    void _rebuildFilters();
    QWidget* _filterPanel();
    QWidget* _viewSelector();
    QWidget* _content();
    QWidget* _agendaView();
    QWidget* _listView();
    QWidget* _cardsView();

    TechnicianInterventionsService _service;
    QDateTime _selectedDate;
    QString _technicianFilter;
    QString _statusFilter;
    PlanningViewMode _view;
    bool _loading = true;
    bool _agendaLoading = false;
    std::optional<QString> _error;
    std::optional<QString> _agendaError;
    QList<Json> _technicians;
    QList<Json> _dayInterventions;
    QList<Json> _weekInterventions;
    // Each kind of load is numbered: only the latest one's outcome is kept.
    quint64 _daySerial = 0;
    quint64 _weekSerial = 0;
    // The day list on hand belongs to this choice.
    std::optional<DayFilter> _dayLoadedFor;
    bool _narrow = false;

    QVBoxLayout* _column;
    QWidget* _filters = nullptr;
    QWidget* _selector = nullptr;
    QWidget* _contentWidget = nullptr;
};
