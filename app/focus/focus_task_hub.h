#pragma once

#include "core/reminders/reminder_models.h"
#include "core/utils/write_handle.h"
#include "core/reminders/reminder_service.h"
#include "core/utils/clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;

// The quick reload of the task list, and the life of the new-task banner.
inline Tunable kFocusTaskPollInterval{std::chrono::seconds(60)};
inline Tunable kFocusTaskBannerDuration{std::chrono::seconds(8)};

// What the user did with a task in this shell.
enum class FocusTaskOutcome { done, snoozed };

// The shell's task list: the reminders of the active company, with what the
// user did with them here. Emits changed() after every change.
class FocusTaskHub : public QObject {
    Q_OBJECT
public:
    using Reload = std::function<QCoro::Task<void>()>;

    explicit FocusTaskHub(Reload reload = {}, QObject* parent = nullptr);

    // None until a load has succeeded.
    const std::optional<QList<ReminderItem>>& tasks() const { return _tasks; }
    void setTasks(QList<ReminderItem> tasks);

    // The text of the last full load's failure, or none.
    const std::optional<QString>& error() const { return _error; }
    void setError(QString error);
    // Without a notification: the new list that follows notifies.
    void clearError() { _error.reset(); }

    void mark(qint64 id, FocusTaskOutcome outcome);
    const QHash<qint64, FocusTaskOutcome>& outcomes() const { return _outcomes; }
    // The recorded outcome; else done for a task that left a loaded list; else none.
    std::optional<FocusTaskOutcome> outcomeOf(qint64 id) const;
    // The next unhandled task after id, wrapping round; none when id is the only one.
    std::optional<ReminderItem> nextAfter(qint64 id) const;
    // The tasks without an outcome, in list order.
    QList<ReminderItem> pending() const;

    // The shell's full load (given at creation); does nothing without one.
    QCoro::Task<void> reload() const;

signals:
    void changed();

private:
    std::optional<QList<ReminderItem>> _tasks;
    std::optional<QString> _error;
    QHash<qint64, FocusTaskOutcome> _outcomes;
    Reload _reload;
};

// The banner at the top of the shell that announces new tasks.
class FocusTaskBanner : public QWidget {
    Q_OBJECT
public:
    explicit FocusTaskBanner(QWidget* page);

    void announce(const QString& text);
    QString text() const;

signals:
    void openRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _place();
    QLabel* _text;
};

// The filled circle on the dock's "Tâches" cell: "·" before the first
// load, else the number of pending tasks.
class FocusTaskBadge : public QWidget {
    Q_OBJECT
public:
    FocusTaskBadge(FocusTaskHub* hub, bool compact, QWidget* parent = nullptr);

    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<FocusTaskHub> _hub;
    bool _compact;
};

// The task flows of the home shell: loads, announcements, the task actions.
// The shell makes one with its page, calls start() when it is shown and
// stop() when it ends (destruction stops too), and hosts what the signals ask.
class FocusTaskFlows : public QObject {
    Q_OBJECT
public:
    explicit FocusTaskFlows(QWidget* page, AuthenticatedHttpClient client = {});
    ~FocusTaskFlows() override;

    FocusTaskHub* hub() const { return _hub; }
    // The banner of new tasks, once one was announced.
    FocusTaskBanner* banner() const { return _banner.data(); }

    // Listens to ReminderService::changes(), starts the periodic quick load,
    // runs a full load and fetches the in-app settings; reacts to the
    // application coming back to the foreground.
    void start();
    void stop();
    // The application came back to the foreground.
    void resume();

    // Full load; never fails.
    QCoro::Task<void> loadTasks();
    // Quick load; never fails.
    QCoro::Task<void> reloadKnownTasks();
    void announceNewTasks(const QList<ReminderItem>& tasks);

    // Marks an unread task seen, then asks the shell to show it.
    void openTask(ReminderItem task);
    QCoro::Task<void> complete(WriteHandle write, ReminderItem task);
    QCoro::Task<void> snooze(WriteHandle write, ReminderItem task);
    // Asks the shell for its home view, then runs a full load.
    void home();
    void showError(const QString& text);
    // Opens the tasks panel with the pending tasks; a chosen row opens its task.
    void showTasks();

    QList<ReminderItem> pending() const { return _hub->pending(); }
    FocusTaskBadge* tasksBadge(bool compact, QWidget* parent = nullptr) const;

signals:
    // The shell shows the task in its active space (or brings that space forward).
    void taskOpenRequested(const ReminderItem& task);
    void homeRequested();

private:
    bool _shown() const { return _running && _page; }
    quint64 _nextRequest() { return ++_requestCounter; }
    // Loads are numbered in the order they start. A full answer gives way
    // only to a newer full one; a quick answer to any newer list shown.
    bool _acceptFull(quint64 request) const { return request > _shownFull; }
    bool _acceptQuick(quint64 request) const { return request > _shownFull && request > _shownQuick; }
    // Shows the list of request; an error older than it goes.
    void _show(quint64 request, bool full, const QList<ReminderItem>& tasks);
    // The task marked on the hub once its write was taken, then the tasks read again.
    QCoro::Task<void> _marked(qint64 taskId, FocusTaskOutcome outcome);
    QCoro::Task<void> _showTasksPanel(QList<ReminderItem> tasks);
    void _onApplicationStateChanged(Qt::ApplicationState state);
    FocusTaskBanner* _bannerOnPage();

    QPointer<QWidget> _page;
    ReminderService _service;
    FocusTaskHub* _hub;
    QPointer<FocusTaskBanner> _banner;
    QTimer _pollTimer;
    QTimer _bannerTimer;
    std::optional<QSet<qint64>> _knownIds;
    std::optional<ReminderItem> _bannerTask;
    quint64 _requestCounter = 0;
    quint64 _shownFull = 0;
    quint64 _shownQuick = 0;
    quint64 _errorRequest = 0;
    bool _running = false;
    Qt::ApplicationState _applicationState = Qt::ApplicationActive;
    bool _seenActive = false;
    QMetaObject::Connection _changesConnection;
    QMetaObject::Connection _stateConnection;
};
