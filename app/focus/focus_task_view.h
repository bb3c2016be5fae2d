#pragma once

#include "core/reminders/reminder_models.h"
#include "core/utils/write_handle.h"
#include "focus/focus_task_hub.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

struct FocusModule;
class FocusRoute;
class FocusSidePanel;
class QVBoxLayout;

// "Sans date", "Aujourd’hui · 09:05" or "03/02 · 17:30" (no year).
QString focusDueLabel(const std::optional<QDateTime>& dueAt);
// "Interventions", "Rappels", or the module code with a capital.
QString focusTaskModuleLabel(const ReminderItem& task);
// The task's icon: a wrench for field-service tasks, else an outlined bell.
QString focusTaskIcon(const ReminderItem& task);

// A tappable tile on accentSoft: label (and subtitle) on the left, icon on the right.
class FocusActionButton : public QAbstractButton {
    Q_OBJECT
public:
    FocusActionButton(const QString& label, const QString& icon, const QString& subtitle = {}, QWidget* parent = nullptr);

    QString subtitle() const { return _subtitle; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString _subtitle;
    QString _icon;
    bool _hovered = false;
};

// The band under a task's title: due time, priority, kind.
class FocusTaskStats : public QFrame {
    Q_OBJECT
public:
    FocusTaskStats(const ReminderItem& task, bool compact, QWidget* parent = nullptr);
};

// The page of one task inside a space. Holds no state of its own: it
// redraws from the hub, so a mark switches it to its finished block at once.
class FocusTaskView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // Run by the task's mark presses, with their handle.
        WriteStep<QCoro::Task<void>(ReminderItem)> complete;
        WriteStep<QCoro::Task<void>(ReminderItem)> snooze;
        std::function<void(ReminderItem)> openTask;
        std::function<void()> home;
        // Reads the tasks again: after a mark whose answer never came.
        std::function<QCoro::Task<void>()> reload;
    };

    FocusTaskView(ReminderItem task, FocusTaskHub* hub, Actions actions, QWidget* parent = nullptr);
    // The actions of the shell's task flows.
    static Actions actionsOf(FocusTaskFlows* flows);

    const ReminderItem& task() const { return _task; }

    // The intervention of a complement task, when its id reads as a number.
    std::optional<qint64> _complementInterventionId() const;
    QString _actionLabel() const;
    const FocusModule* _module() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _rebuild();
    QWidget* _pending(const std::optional<ReminderItem>& next);
    QWidget* _finished(FocusTaskOutcome outcome, const std::optional<ReminderItem>& next);
    QCoro::Task<void> _openAction(const FocusModule* module);
    QCoro::Task<void> _openIntervention(qint64 id);

    ReminderItem _task;
    QPointer<FocusTaskHub> _hub;
    Actions _actions;
    bool _compact = false;
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
    // The complement photos of the task's intervention, when an area provides them.
    QPointer<QWidget> _photos;
};

// The list of the tasks panel: the pending tasks at the time it opened; it
// does not follow later changes of the hub.
class FocusTasksPanel : public QWidget {
    Q_OBJECT
public:
    explicit FocusTasksPanel(QList<ReminderItem> tasks, QWidget* parent = nullptr);

    // The side panel "Tâches" around the list; choosing a row closes route with that task.
    static FocusSidePanel* inSidePanel(QList<ReminderItem> tasks, FocusRoute* route);

signals:
    // A row was chosen; the shell closes the panel, then opens the task.
    void taskChosen(const ReminderItem& task);
};
