/*
 * Loads the user's tasks, keeps them with their outcomes, and announces new ones in a banner.
 * FocusTaskFlows drives it: the poll timer, the service's change signal and the window's return
 * each launch a load, and an accepted answer goes through _show to the hub, whose changed signal
 * refreshes the badges. The ids are then compared with those of the previous answer to find what
 * is new. Loads can overlap, so each carries a request number that decides whether its list or
 * error still counts.
 */
#include "focus/focus_task_hub.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "focus/focus_task_view.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

// The shell's accent (badges) and banner colours.
const QColor kAccent(0xFF586ACA);
const QColor kInk(0xFF29375D);
const QColor kTile(0xFFEDF0FA);
const QColor kLine(0xFFDBE0EF);

// A task that ends at once, so reload() can be awaited even when the hub was given no callback.
QCoro::Task<void> noReload() { co_return; }

// The service is taken by value so that the coroutine holds its own copy while it waits for the
// answer.
QCoro::Task<void> markSeenQuietly(ReminderService service, qint64 id)
{
    try {
        // Opening the task marks it, not a control; an unknown outcome is
        // left as it is: the next list shows it unread and the next opening
        // marks it again, harmlessly.
        const BackgroundWrite job("marque de lecture d’une tâche ouverte");
        co_await service.markSeen(job.handle(), id);
    } catch (...) {
        // Marking as seen is a courtesy to the server; its failure is not the user's business.
    }
}

// The answer is not used here; announceNewTasks reads the settings from
// ReminderService::inAppSettings().
QCoro::Task<void> fetchPreferencesQuietly(ReminderService service)
{
    try {
        co_await service.preferences();
    } catch (...) {
        // Until the user's settings arrive the defaults apply.
    }
}

FocusRoute::Builder tasksPanelBuilder(QList<ReminderItem> tasks)
{
    return [tasks](FocusRoute* route) -> QWidget* { return FocusTasksPanel::inSidePanel(tasks, route); };
}

// Expects at least one task. Three new tasks, the first titled "TVA", give "3 nouvelles tâches,
// dont : TVA".
QString bannerText(const QList<ReminderItem>& fresh)
{
    if (fresh.size() == 1)
        return QStringLiteral("Nouvelle tâche : ") + fresh.first().title;
    return QString::number(fresh.size()) + QStringLiteral(" nouvelles tâches, dont : ") + fresh.first().title;
}

} // namespace

// ---------------------------------------------------------------- hub

FocusTaskHub::FocusTaskHub(Reload reload, QObject* parent) : QObject(parent), _reload(std::move(reload)) {}

// Recorded outcomes survive a new list, so a task just completed stays out of pending() even if an
// answer still contains it.
void FocusTaskHub::setTasks(QList<ReminderItem> tasks)
{
    _tasks = std::move(tasks);
    emit changed();
}

void FocusTaskHub::setError(QString error)
{
    _error = std::move(error);
    emit changed();
}

void FocusTaskHub::mark(qint64 id, FocusTaskOutcome outcome)
{
    _outcomes.insert(id, outcome);
    emit changed();
}

// A recorded outcome wins. Otherwise a task missing from a loaded list counts as done: with tasks
// 4 and 7 loaded, 9 is done and 4 has no outcome. Before the first list nothing can be concluded,
// so there is none either.
std::optional<FocusTaskOutcome> FocusTaskHub::outcomeOf(qint64 id) const
{
    const auto found = _outcomes.constFind(id);
    if (found != _outcomes.constEnd())
        return *found;
    if (_tasks) {
        for (const ReminderItem& task : *_tasks)
            if (task.id == id)
                return std::nullopt;
        return FocusTaskOutcome::done;
    }
    return std::nullopt;
}

// Finds the task to offer after this one, going round to the start of the list. The current task
// stays a candidate even when it has an outcome, because its place tells where to go on: with 1,
// 2, 3 and 2 just completed, the next after 2 is 3, and the next after 3 is 1.
std::optional<ReminderItem> FocusTaskHub::nextAfter(qint64 id) const
{
    QList<ReminderItem> candidates;
    if (_tasks)
        for (const ReminderItem& task : *_tasks)
            if (task.id == id || !_outcomes.contains(task.id))
                candidates.append(task);
    if (candidates.isEmpty())
        return std::nullopt;
    // An id not in the list leaves -1, and (-1 + 1) % size is 0, so the first candidate is
    // offered.
    qsizetype position = -1;
    for (qsizetype i = 0; i < candidates.size(); ++i)
        if (candidates[i].id == id) {
            position = i;
            break;
        }
    const ReminderItem& next = candidates[(position + 1) % candidates.size()];
    // With a single candidate the modulo comes back to the task itself, which means there is no
    // other.
    if (next.id == id)
        return std::nullopt;
    return next;
}

// Empty both before the first list and when nothing is left. A caller that must tell these apart
// checks tasks() too, as the badge does.
QList<ReminderItem> FocusTaskHub::pending() const
{
    QList<ReminderItem> result;
    if (_tasks)
        for (const ReminderItem& task : *_tasks)
            if (!outcomeOf(task.id))
                result.append(task);
    return result;
}

QCoro::Task<void> FocusTaskHub::reload() const { return _reload ? _reload() : noReload(); }

// ---------------------------------------------------------------- banner

FocusTaskBanner::FocusTaskBanner(QWidget* page) : QWidget(page)
{
    setObjectName(QStringLiteral("focus-task-banner"));
    // A QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#focus-task-banner { background-color: %1; border-bottom: 1px solid %2; }")
                      .arg(kTile.name(), kLine.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto* bell = new TiskrelIconLabel(QStringLiteral("notifications_active"), 22);
    bell->setFixedColor(kInk);
    row->addWidget(bell, 0, Qt::AlignVCenter);
    _text = new QLabel();
    _text->setObjectName(QStringLiteral("focus-task-banner-text"));
    // Task titles come in as data, so markup in one must show as typed.
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setStyleSheet(QStringLiteral("color: %1;").arg(kInk.name()));
    row->addWidget(_text, 1);
    auto* close = new QPushButton(QStringLiteral("Fermer"));
    close->setObjectName(QStringLiteral("focus-task-banner-close"));
    TiskrelTheme::setVariant(close, QStringLiteral("text"));
    auto* open = new QPushButton(QStringLiteral("Ouvrir"));
    open->setObjectName(QStringLiteral("focus-task-banner-open"));
    TiskrelTheme::setVariant(open, QStringLiteral("filled"));
    row->addWidget(close, 0, Qt::AlignVCenter);
    row->addWidget(open, 0, Qt::AlignVCenter);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    connect(open, &QPushButton::clicked, this, [this] {
        hide();
        emit openRequested();
    });
    // The banner lies over the page, outside any layout of it, so it has to watch the page's
    // resizes to follow its width.
    page->installEventFilter(this);
    QWidget::hide();
}

void FocusTaskBanner::announce(const QString& text)
{
    // Two lines at most: cut what would need a third.
    const QFontMetrics metrics(_text->font());
    // On a page 900 wide this gives 640, and the text is cut at two such lines less four average
    // characters. The floor of 120 keeps a narrow page from giving a tiny or negative width.
    const int width = std::max(120, parentWidget()->width() - 260);
    _text->setText(metrics.elidedText(text, Qt::ElideRight, width * 2 - metrics.averageCharWidth() * 4));
    // The tooltip keeps the whole text, and text() reads it back from there because the label may
    // hold a shortened one.
    _text->setToolTip(plain_text::toolTip(text));
    // Placed after the text is set, since the height depends on it, and raised so that the page's
    // other children do not cover it.
    _place();
    raise();
    QWidget::show();
}

QString FocusTaskBanner::text() const { return plain_text::toolTipText(_text->toolTip()); }

bool FocusTaskBanner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _place();
    // The event is passed on, not consumed, so the page still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void FocusTaskBanner::_place()
{
    QWidget* page = parentWidget();
    // The wrapped label needs more height on a narrow page. heightForWidth gives -1 when the
    // layout has no such dependency, and then the size hint wins.
    const int height = std::max(sizeHint().height(), heightForWidth(page->width()));
    setGeometry(0, 0, page->width(), height);
}

// ---------------------------------------------------------------- badge

FocusTaskBadge::FocusTaskBadge(FocusTaskHub* hub, bool compact, QWidget* parent)
    : QWidget(parent), _hub(hub), _compact(compact)
{
    setObjectName(QStringLiteral("focus-task-badge"));
    // Clicks go through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    if (hub)
        connect(hub, &FocusTaskHub::changed, this, [this] {
            // A change from 9 to 10 tasks can widen the badge, so the layout is told as well as
            // the painting.
            updateGeometry();
            update();
        });
}

QString FocusTaskBadge::text() const
{
    // A dot stands for "not known yet"; 0 would claim that there are no tasks.
    if (!_hub || !_hub->tasks())
        return QStringLiteral("·");
    return QString::number(_hub->pending().size());
}

QSize FocusTaskBadge::sizeHint() const
{
    // The width is at least the height, so a short number sits in a circle and a longer one
    // stretches it into a pill. In compact form a text 14 wide needs 14 + 8 = 22, more than 16.
    // The font must be the same as in paintEvent, or the number may not fit.
    const int diameter = _compact ? 16 : 20;
    QFont font = TiskrelTheme::font(TiskrelTextStyle::labelSmall, QFont::Bold);
    font.setPixelSize(_compact ? 10 : 11);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text()) + 8;
    return {std::max(diameter, textWidth), diameter};
}

void FocusTaskBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the smoothed edge inside the widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAccent);
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::labelSmall, QFont::Bold);
    font.setPixelSize(_compact ? 10 : 11);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(area, Qt::AlignCenter, text());
}

// ---------------------------------------------------------------- flows

FocusTaskFlows::FocusTaskFlows(QWidget* page, AuthenticatedHttpClient client)
    : QObject(page), _page(page), _service(std::move(client))
{
    // The hub is a child of this object and calls back into it, so a view that knows only the hub
    // can ask for a reload.
    _hub = new FocusTaskHub([this] { return loadTasks(); }, this);
    _pollTimer.setSingleShot(false);
    // A poll sends only the quick request and keeps quiet about failures, unlike loadTasks.
    connect(&_pollTimer, &QTimer::timeout, this, [this] { launch(this, reloadKnownTasks()); });
    _bannerTimer.setSingleShot(true);
    connect(&_bannerTimer, &QTimer::timeout, this, [this] {
        if (_banner)
            _banner->hide();
    });
}

FocusTaskFlows::~FocusTaskFlows() { stop(); }

FocusTaskBanner* FocusTaskFlows::_bannerOnPage()
{
    // Made for the first new task it announces: a page that never gets one
    // (the first screen among them) does not build it.
    if (!_banner && _page) {
        _banner = new FocusTaskBanner(_page);
        // Connected once, when the banner is made. The task is read at the click, so the same
        // connection serves later announcements.
        connect(_banner, &FocusTaskBanner::openRequested, this, [this] {
            _bannerTimer.stop();
            if (_bannerTask)
                openTask(*_bannerTask);
        });
    }
    return _banner.data();
}

// The guard matters because a second pass would connect the signals twice and load the tasks twice
// at each change.
void FocusTaskFlows::start()
{
    if (_running)
        return;
    _running = true;
    _changesConnection = connect(&ReminderService::changes(), &ReminderChanges::changed, this,
                                 [this] { launch(this, loadTasks()); });
    // Recorded before the handler is connected, because the handler compares each new state with
    // the last one.
    _applicationState = QGuiApplication::applicationState();
    _seenActive = _applicationState == Qt::ApplicationActive;
    _stateConnection = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                               &FocusTaskFlows::_onApplicationStateChanged);
    _pollTimer.start(kFocusTaskPollInterval.ms());
    // The timer first fires after a whole interval, so the first load is launched here.
    launch(this, loadTasks());
    launch(this, fetchPreferencesQuietly(_service));
}

// Can be called twice or without start, and start works again afterwards. Loads already under way
// are not cancelled here. _knownIds is kept, so the next answer is compared with the list from
// before the stop.
void FocusTaskFlows::stop()
{
    _running = false;
    disconnect(_changesConnection);
    disconnect(_stateConnection);
    _pollTimer.stop();
    _bannerTimer.stop();
    if (_banner)
        _banner->hide();
}

void FocusTaskFlows::resume() { launch(this, loadTasks()); }

void FocusTaskFlows::_onApplicationStateChanged(Qt::ApplicationState state)
{
    // The first activation of the window is the start itself, not a return.
    const bool cameBack = state == Qt::ApplicationActive && _applicationState != Qt::ApplicationActive && _seenActive;
    // Updated only after cameBack is worked out from the old values. Active, inactive, active
    // reloads on the last step; a start in an inactive window does not reload on its first
    // activation.
    _applicationState = state;
    _seenActive = _seenActive || state == Qt::ApplicationActive;
    if (cameBack)
        resume();
}

void FocusTaskFlows::_show(quint64 request, bool full, const QList<ReminderItem>& tasks)
{
    (full ? _shownFull : _shownQuick) = std::max(full ? _shownFull : _shownQuick, request);
    // Only an answer to a later request clears the error. After a failure of request 6, the list
    // of request 7 clears it and a late list of request 5 does not.
    if (_hub->error() && request > _errorRequest)
        _hub->clearError();
    _hub->setTasks(tasks);
    announceNewTasks(tasks);
}

// Until the hub has a list, a quick request goes first so that something shows early; the full
// request follows in either case. Once there is a list, only the full one is sent.
QCoro::Task<void> FocusTaskFlows::loadTasks()
{
    const ReminderService service = _service;
    try {
        if (!_hub->tasks()) {
            const quint64 request = _nextRequest();
            try {
                QList<ReminderItem> quick = co_await guarded(this, service.reminders(false));
                if (_acceptQuick(request))
                    _show(request, false, quick);
            } catch (const Cancelled&) {
                // Must come before the general catch, which would swallow the cancellation and let
                // the coroutine go on using an object that has gone.
                throw;
            } catch (...) {
                // The quick first answer is only a head start.
            }
        }
        const quint64 request = _nextRequest();
        // Kept until after the try, then weighed against what is shown. If request 5 fails once
        // the list of request 6 is up, 5 > 6 is false and the error is dropped.
        std::optional<QString> failure;
        try {
            QList<ReminderItem> full = co_await guarded(this, service.reminders(true));
            if (_acceptFull(request))
                _show(request, true, full);
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& error) {
            failure = stripExceptionPrefix(errorText(error));
        }
        // A failure older than the list shown says nothing about it.
        if (failure && request > _shownFull && request > _shownQuick && request > _errorRequest) {
            // Remembered so that _show can tell whether a later answer outdates this error.
            _errorRequest = request;
            _hub->setError(*failure);
        }
    } catch (const Cancelled&) {
        // The shell has gone.
    }
}

// The catch takes in cancellation too, which is fine here because nothing follows it that touches
// this object.
QCoro::Task<void> FocusTaskFlows::reloadKnownTasks()
{
    const ReminderService service = _service;
    const quint64 request = _nextRequest();
    try {
        QList<ReminderItem> quick = co_await guarded(this, service.reminders(false));
        if (_acceptQuick(request))
            _show(request, false, quick);
    } catch (...) {
        // Silent: the next round or a full load catches up.
    }
}

void FocusTaskFlows::announceNewTasks(const QList<ReminderItem>& tasks)
{
    QSet<qint64> ids;
    for (const ReminderItem& task : tasks)
        ids.insert(task.id);
    // The ids are stored even when nothing is announced, so tasks that arrive while the page is
    // not shown are not announced later as new. The first answer only sets the baseline. Going
    // from 1, 2 to 2, 3 makes 3 new, and 1 would count as new again if it came back.
    const std::optional<QSet<qint64>> previous = std::exchange(_knownIds, ids);
    if (!previous || !_shown())
        return;
    // Read for every answer, so a changed setting applies from the next one.
    const InAppNotificationSettings settings = ReminderService::inAppSettings().value();
    QList<ReminderItem> fresh;
    for (const ReminderItem& task : tasks)
        if (!previous->contains(task.id) && settings.accepts(task))
            fresh.append(task);
    if (fresh.isEmpty())
        return;
    if (settings.sound)
        QApplication::beep();
    // bannerText names the first new task, so this must be the same one for "Ouvrir" to open what
    // the banner shows.
    _bannerTask = fresh.first();
    if (FocusTaskBanner* banner = _bannerOnPage()) {
        banner->hide();
        banner->announce(bannerText(fresh));
    }
    // Starting a running timer restarts it, so a newer announcement gets its full time on screen.
    _bannerTimer.start(kFocusTaskBannerDuration.ms());
}

// The read mark is sent in the background, and the task opens without waiting for it or depending
// on its success.
void FocusTaskFlows::openTask(ReminderItem task)
{
    if (task.unread)
        launch(this, markSeenQuietly(_service, task.id));
    emit taskOpenRequested(task);
}

// A failure goes on to the press, which tells it and, for an unknown
// outcome, reads the tasks again.
QCoro::Task<void> FocusTaskFlows::complete(WriteHandle write, ReminderItem task)
{
    // If the service throws, _marked is never reached and the task keeps its place among the
    // pending ones.
    const ReminderService service = _service;
    co_await guarded(this, service.complete(write, task.id));
    co_await _marked(task.id, FocusTaskOutcome::done);
}

QCoro::Task<void> FocusTaskFlows::snooze(WriteHandle write, ReminderItem task)
{
    const ReminderService service = _service;
    co_await guarded(this, service.snooze(write, task.id));
    co_await _marked(task.id, FocusTaskOutcome::snoozed);
}

QCoro::Task<void> FocusTaskFlows::_marked(qint64 taskId, FocusTaskOutcome outcome)
{
    // Marked before the reload so that the task leaves the badge and the pending list at once, not
    // when the answer arrives.
    _hub->mark(taskId, outcome);
    co_await loadTasks();
}

void FocusTaskFlows::home()
{
    // Asked for first, so going home does not wait for the network.
    emit homeRequested();
    launch(this, loadTasks());
}

void FocusTaskFlows::showError(const QString& text)
{
    if (!_shown())
        return;
    showSnackBar(_page, text);
}

// The panel gets the tasks pending at this moment; a load that ends while it is open does not
// change its list.
void FocusTaskFlows::showTasks()
{
    if (_shown())
        launch(this, _showTasksPanel(pending()));
}

QCoro::Task<void> FocusTaskFlows::_showTasksPanel(QList<ReminderItem> tasks)
{
    FocusRoute::Builder builder = tasksPanelBuilder(std::move(tasks));
    const std::optional<ReminderItem> chosen = co_await guarded(this, showFocusSidePanel<ReminderItem>(_page, std::move(builder)));
    // Closing the panel without a choice gives no value, and nothing opens.
    if (chosen)
        openTask(*chosen);
}

// The new badge belongs to parent; with a null parent the caller owns it.
FocusTaskBadge* FocusTaskFlows::tasksBadge(bool compact, QWidget* parent) const
{
    return new FocusTaskBadge(_hub, compact, parent);
}
