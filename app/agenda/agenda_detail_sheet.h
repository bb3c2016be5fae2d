#pragma once

#include "agenda/services/agenda_service.h"

#include <QColor>
#include <QFrame>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FocusRoute;
class QLabel;

// One appointment in a centred sheet over the agenda page: time, title,
// type, status, privacy, client, place, notes, workers and resources, and
// for a planner "Modifier", "Annuler le RDV" and "Supprimer". An occurrence
// of a series asks how far cancelling or deleting reaches ("portee").
class AgendaDetailSheet : public QFrame {
    Q_OBJECT
public:
    AgendaDetailSheet(FocusRoute* route, AgendaEventDetail appointment, bool canManage, AgendaService service,
                      std::function<void()> onEdit, QWidget* parent = nullptr);

    // Opens the sheet over context; completes once it is closed, whatever happened in it.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

    static QCoro::Task<void> open(QWidget* context, AgendaEventDetail appointment, bool canManage, AgendaService service,
                                  std::function<void()> onEdit);

    // HH:MM on the 24-hour clock.
    static QString _clock(const QDateTime& moment);
    // "05/03 08:00 – 09:30": day and month of the start, its time, the end's time when known.
    static QString _when(const AgendaEventDetail& appointment);
    // A small pill: the text in bold in colour, on the colour at 10 %.
    static QLabel* _pill(const QString& text, const QColor& color, QWidget* parent = nullptr);

private:
    QCoro::Task<void> _cancel();
    QCoro::Task<void> _delete();
    // "this" at once outside a series; else the planner's choice, none when dismissed.
    QCoro::Task<std::optional<QString>> _scope(QString verb);
    void _close();

    FocusRoute* _route;
    AgendaEventDetail _appointment;
    AgendaService _service;
    std::function<void()> _onEdit;
    QWidget* _inner;
};
