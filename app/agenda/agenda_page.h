#pragma once

#include "agenda/services/agenda_service.h"
#include "core/ui/screen_scaffold.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The planning screen: one board at a time for the current date and view
// ("jour", "semaine" or "liste"), navigation by period, the calendars shown
// (kept on the device), the detail sheet of an appointment. Opened with
// createOnOpen, it opens the editor for a new appointment once a board lets
// the user manage the agenda.
class AgendaPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    AgendaPage(QString view, bool createOnOpen, AgendaService service = AgendaService(), QWidget* parent = nullptr);

    // The device's entry of the hidden column ids (a JSON array of texts).
    static const QString kHiddenKey;

    const std::optional<AgendaBoard>& currentBoard() const { return _currentBoard; }
    bool isLoading() const { return _isLoading; }
    bool pendingCreate() const { return _pendingCreate; }
    const QStringList& hiddenColumns() const { return _hiddenColumns; }
    const std::optional<QString>& error() const { return _error; }
    const QString& view() const { return _view; }
    const QDateTime& date() const { return _date; }

    // The board's columns that are not hidden, in board order.
    QList<AgendaColumn> _visibleColumns() const;
    bool _visibleEvent(const AgendaEventDetail& appointment) const;

private:
    void _load();
    QCoro::Task<void> _loadBoard(quint64 ticket, QDate date, QString view);
    QCoro::Task<void> _loadHidden();
    void _setHidden(QStringList ids);
    void _shift(int days);
    void _today();
    void _setView(const QString& view);
    QCoro::Task<void> _pickDate();
    QCoro::Task<void> _chooseCalendars();
    QCoro::Task<void> _edit(std::optional<AgendaEventDetail> appointment);
    QCoro::Task<void> _openDetail(QString id);
    void _redraw();
    QWidget* _content();
    QWidget* _list();

    AgendaService _service;
    QString _view;
    QDateTime _date;
    std::optional<AgendaBoard> _currentBoard;
    std::optional<QString> _error;
    bool _isLoading = true;
    bool _pendingCreate;
    QStringList _hiddenColumns; // an ordered set
    // Loads overlap: only the latest started may change the page.
    quint64 _loadTicket = 0;

    QPushButton* _period;
    QLabel* _periodTitle;
    QToolButton* _calendars;
    QWidget* _calendarsDot;
    QToolButton* _refresh;
    QList<QPushButton*> _segments;
    QProgressBar* _progress;
    QVBoxLayout* _contentBox;
    QPointer<QWidget> _shown;
};
