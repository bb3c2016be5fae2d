/*
 * Runs the coroutine of a press and keeps its controls disabled until the write, and the step that
 * follows an unknown outcome, have ended. runPress and awaitPress go through startRun, which
 * refuses a second press or creates a Run and holds its controls; pressDriver then awaits the
 * handler, tells a failure, runs the follow-up step and calls release. A PressState, child of the
 * owner, keeps the runs and what is wired to each key. The state of a control itself lies in
 * dynamic properties, which HoldFilter reads when a screen enables it too early.
 */
#include "core/widgets/busy_action.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/leave_guard.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/save_bar.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QHash>
#include <QSet>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

namespace {

// A plain int without a lock: RunningWrite objects must be made and destroyed on one thread.
int& runningWrites()
{
    static int count = 0;
    return count;
}

// Set by hold() and cleared by release(). Being on the control, it refuses a second press under
// another key or owner too.
constexpr char kBusy[] = "tkBusy";
// A control whose write ended without a known outcome that nothing can read
// back: not offered again on this screen.
constexpr char kSpent[] = "tkSpent";
// What the screen wants of a held control once its press ends.
constexpr char kWanted[] = "tkPressWanted";

// What release() needs to put a control back; the pointer turns null when a redraw deletes the
// control during the run.
struct Held {
    QPointer<QWidget> control;
    QIcon icon;
    QSize iconSize;
};

// One running press: the controls it holds and whether a write of it ended
// without a known outcome.
struct Run {
    QString key;
    QList<Held> held;
    // Menu entries held, with whether each was enabled before.
    QList<QPair<QPointer<QAction>, bool>> heldActions;
    // The dialog the press stands in stays open until it ends.
    std::unique_ptr<FocusRouteHold> route;
    // Set by pressDriver for a failure that escapes the handler, and by tellFailure for one the
    // handler caught and told itself.
    bool unknown = false;
    // What waits for the press to end (afterPress).
    QList<std::function<void()>> after;
    // Its outcome unknown and nothing to read it back by.
    bool spent = false;
    std::unique_ptr<QTimer> spin;
    int step = 0;
};

// A screen that enables a held control (a redraw) states its wish; the
// control stays disabled until its press ends.
class HoldFilter : public QObject {
public:
    // setEnabled(true) clears WA_ForceDisabled, which is how a screen's wish is told from the
    // disabling done here: the inner setEnabled(false) sets the attribute again, so the event it
    // raises falls through. Disabling an already disabled control raises no event, so that wish
    // must go through setPressEnabled.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange) {
            auto* control = qobject_cast<QWidget*>(watched);
            if (control && (control->property(kBusy).toBool() || control->property(kSpent).toBool())
                && !control->testAttribute(Qt::WA_ForceDisabled)) {
                control->setProperty(kWanted, true);
                control->setEnabled(false);
            }
        }
        // The control still handles the event itself, to redraw in its new state.
        return false;
    }
    static HoldFilter* instance()
    {
        static auto* filter = new HoldFilter;
        return filter;
    }
};

// The presses running on one owner, as its child.
class PressState : public QObject {
public:
    // The owner deletes this state with its other children. By then the owner is partly destroyed,
    // so the destructor uses its address as a key and nothing more.
    explicit PressState(QObject* owner) : QObject(owner), _owner(owner) { all().insert(owner, this); }
    ~PressState() override { all().remove(_owner); }

    static PressState* of(const QObject* owner) { return owner ? all().value(owner) : nullptr; }
    static PressState* ensure(QObject* owner)
    {
        PressState* state = of(owner);
        return state ? state : new PressState(owner);
    }
    std::shared_ptr<Run> running(const QString& key) const
    {
        // Presses without a key are not matched with one another here; the busy property of the
        // control keeps them apart.
        if (key.isEmpty())
            return nullptr;
        for (const std::shared_ptr<Run>& run : runs)
            if (run->key == key)
                return run;
        return nullptr;
    }

    // The controls wired to each named action: a press of one holds them all.
    QList<QPointer<QWidget>>& wired(const QString& key)
    {
        // Buttons deleted by a redraw leave null pointers behind, dropped at each access so that
        // the list does not grow with the redraws.
        QList<QPointer<QWidget>>& controls = _wired[key];
        controls.removeAll(QPointer<QWidget>());
        return controls;
    }

    // Tells the screen's drawing that the action named key started or ended.
    void tell(const QString& key, bool running)
    {
        if (key.isEmpty())
            return;
        QList<Follower>& followers = _followers[key];
        followers.removeIf([](const Follower& follower) { return !follower.context; });
        // Copied: a drawing may add a follower or drop this state's owner.
        const QList<Follower> now = followers;
        // The context is tested again inside the loop, since one drawing may delete the context of
        // the next.
        for (const Follower& follower : now)
            if (follower.context)
                follower.drawn(running);
    }
    void follow(const QString& key, QObject* context, std::function<void(bool)> drawn)
    {
        _followers[key].append({QPointer<QObject>(context), std::move(drawn)});
    }

    // The menu entries wired to each named action.
    QList<QPointer<QAction>>& wiredActions(const QString& key)
    {
        QList<QPointer<QAction>>& actions = _wiredActions[key];
        actions.removeAll(QPointer<QAction>());
        return actions;
    }

    QList<std::shared_ptr<Run>> runs;
    // Named actions whose write's outcome stayed unknown: never offered again.
    QSet<QString> spent;

private:
    static QHash<const QObject*, PressState*>& all()
    {
        static QHash<const QObject*, PressState*> states;
        return states;
    }

    struct Follower {
        QPointer<QObject> context;
        std::function<void(bool)> drawn;
    };

    const QObject* _owner;
    QHash<QString, QList<QPointer<QWidget>>> _wired;
    QHash<QString, QList<Follower>> _followers;
    QHash<QString, QList<QPointer<QAction>>> _wiredActions;
};

void paintRing(Run* run)
{
    for (const Held& held : std::as_const(run->held))
        if (auto* button = qobject_cast<QAbstractButton*>(held.control.data()))
            button->setIcon(QIcon(tiskrelRingFrame(18, TiskrelTheme::colors(button).onSurface, run->step)));
}

void hold(Run* run, QWidget* control)
{
    // The pressed button is usually wired to the key as well, so startRun passes it twice. Held
    // again, it would record the ring as its icon and "disabled" as the wanted state, and would
    // come back that way.
    if (!control || control->property(kBusy).toBool())
        return;
    // Read before the control is disabled. The attribute tells its own state, so a control that is
    // disabled merely because its parent is counts as wanted enabled.
    control->setProperty(kWanted, !control->testAttribute(Qt::WA_ForceDisabled));
    control->setProperty(kBusy, true);
    control->setEnabled(false);
    control->installEventFilter(HoldFilter::instance());
    Held held{control, {}, {}};
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        held.icon = button->icon();
        held.iconSize = button->iconSize();
        button->setIconSize(QSize(18, 18));
    }
    run->held.append(held);
    if (!run->spin) {
        run->spin = std::make_unique<QTimer>();
        run->spin->setInterval(80);
        // The bare pointer holds because the run owns the timer. Twelve steps of 80 ms make a turn
        // of 960 ms; after step 11 comes 0.
        QObject::connect(run->spin.get(), &QTimer::timeout, run->spin.get(), [run] {
            run->step = (run->step + 1) % 12;
            paintRing(run);
        });
        run->spin->start();
    }
    paintRing(run);
}

void holdAction(Run* run, QAction* action)
{
    if (!action)
        return;
    // An entry held twice would record the disabled state set by the first hold, and release()
    // would leave it disabled.
    for (const auto& held : std::as_const(run->heldActions))
        if (held.first == action)
            return;
    run->heldActions.append({QPointer<QAction>(action), action->isEnabled()});
    action->setEnabled(false);
}

// Keeps control disabled for good: its write may have been recorded and
// nothing on this screen can tell.
void spend(QWidget* control)
{
    if (!control || control->property(kSpent).toBool())
        return;
    control->setProperty(kSpent, true);
    control->installEventFilter(HoldFilter::instance());
    control->setEnabled(false);
}

void release(const std::shared_ptr<Run>& run, const QPointer<PressState>& state)
{
    // The state is null when the owner died during the run; controls that outlived it are still
    // put back. The run leaves the list first, so code called further down finds the action ended.
    if (state) {
        state->runs.removeAll(run);
        if (run->spent && !run->key.isEmpty())
            state->spent.insert(run->key);
    }
    run->spin.reset();
    run->route.reset();
    for (const Held& held : std::as_const(run->held)) {
        QWidget* control = held.control;
        if (!control)
            continue;
        // The filter and the busy mark go before setEnabled below; with both in place, enabling
        // the control would disable it again at once.
        control->removeEventFilter(HoldFilter::instance());
        control->setProperty(kBusy, false);
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->setIcon(held.icon);
            button->setIconSize(held.iconSize);
        }
        if (run->spent)
            spend(control);
        else
            control->setEnabled(control->property(kWanted).toBool());
    }
    run->held.clear();
    for (const auto& [action, wasEnabled] : std::as_const(run->heldActions))
        if (action)
            action->setEnabled(!run->spent && wasEnabled);
    run->heldActions.clear();
    // Told last, when the controls are live again and isPressRunning answers false. The pointer is
    // tested anew because enabling controls can run screen code.
    if (state)
        state->tell(run->key, false);
}

QWidget* contextOf(QObject* owner, const Run& run)
{
    if (auto* widget = qobject_cast<QWidget*>(owner))
        return widget;
    // An owner that is no widget has no place for a message, so a held control that still lives
    // lends its own; null when there is none, and then no snack bar is shown.
    for (const Held& held : run.held)
        if (held.control)
            return held.control;
    return nullptr;
}

// Everything is taken by value, as the coroutine outlives its caller. The handler must stay in
// this frame until its task ends: a lambda's captures live in the lambda, not in the coroutine it
// starts.
QCoro::Task<void> pressDriver(QPointer<QObject> owner, QPointer<PressState> state, std::shared_ptr<Run> run, PressHandler handler,
                              AfterUnknown after, std::function<void(bool)> busy, QPointer<QWidget> saves)
{
    if (busy)
        busy(true);
    // Made before the handler runs, so that it covers the fields as they stand when the press
    // starts.
    std::optional<TiskrelLeaveGuard::Saving> saving;
    if (saves)
        saving.emplace(saves.data());
    // Lives to the end of this coroutine, so isAnyWriteRunning stays true through the follow-up
    // step and the afterPress callbacks.
    const RunningWrite counted;
    std::exception_ptr failure;
    bool ended = false;
    try {
        QCoro::Task<void> task = handler(counted.handle());
        co_await std::move(task);
        ended = true;
    } catch (const Cancelled&) {
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && owner) {
        tellFailure(contextOf(owner, *run), failure);
        // Set here as well as in tellFailure, whose walk starts from the context and misses this
        // run when the owner is not among the context's parents.
        run->unknown = run->unknown || isOutcomeUnknown(failure);
    }
    // Both tests count: a handler that caught an unknown outcome and told it ends normally, yet
    // its fields cannot be called saved.
    if (saving && ended && !run->unknown)
        saving->done();
    if (run->unknown && after.kind() == AfterUnknown::Kind::notOfferedAgain)
        run->spent = true;
    // Runs before release(), so the controls stay held while the screen reads again. The two kinds
    // that name a reason carry no step.
    if (run->unknown && after.step() && owner) {
        try {
            QCoro::Task<void> again = after.step()();
            co_await guarded(owner.data(), std::move(again));
        } catch (...) {
            // The reload shows its own failure; the control is offered again.
        }
    }
    release(run, state);
    // After release(), so a drawing that asks isPressRunning gets false.
    if (owner && busy)
        busy(false);
    // Copied: a follower may start another press.
    const QList<std::function<void()>> followers = std::exchange(run->after, {});
    // The owner is not tested here, so a callback has to guard what it captured.
    for (const std::function<void()>& then : followers)
        then();
}

// Ends as soon as reload returns, whatever reload left under way, so the pressed control is
// released without waiting for the loading.
QCoro::Task<void> startReload(std::function<void()> reload)
{
    if (reload)
        reload();
    co_return;
}


// The run of a press that may start: its controls held; null while the action runs.
std::shared_ptr<Run> startRun(QWidget* control, PressState* state, const QString& key)
{
    // Three refusals: the key is running, the control is held or spent under whatever key, or the
    // key was spent earlier, which also stops a new control wired to it.
    if (state->running(key) || (control && (control->property(kBusy).toBool() || control->property(kSpent).toBool()))
        || (!key.isEmpty() && state->spent.contains(key)))
        return nullptr;
    auto run = std::make_shared<Run>();
    run->key = key;
    state->runs.append(run);
    hold(run.get(), control);
    if (!key.isEmpty()) {
        for (const QPointer<QWidget>& sibling : state->wired(key))
            hold(run.get(), sibling);
        for (const QPointer<QAction>& entry : state->wiredActions(key))
            holdAction(run.get(), entry);
    }
    // The route of the pressed control, else of the owner: a write started
    // inside a dialog holds it whoever wired the press.
    FocusRoute* route = FocusRoute::of(control);
    if (!route)
        route = FocusRoute::of(qobject_cast<QWidget*>(state->parent()));
    if (route)
        run->route = std::make_unique<FocusRouteHold>(route);
    // Told once the run is listed and its controls are held, so a drawing sees the action as
    // running.
    state->tell(key, true);
    return run;
}

} // namespace

AfterUnknown AfterUnknown::reloadStarted(std::function<void()> start)
{
    // The step keeps start and hands a copy to each coroutine it makes, so it can be called more
    // than once.
    return reload([start = std::move(start)] { return startReload(start); });
}

// True means started, not ended. False comes for a missing owner, an empty handler or a press that
// startRun refuses.
bool runPress(QWidget* control, QObject* owner, PressHandler handler, PressOptions options)
{
    if (!owner || !handler)
        return false;
    PressState* state = PressState::ensure(owner);
    const std::shared_ptr<Run> run = startRun(control, state, options.key);
    if (!run)
        return false;
    launch(owner, pressDriver(QPointer<QObject>(owner), QPointer<PressState>(state), run, std::move(handler), std::move(options.unknown),
                              std::move(options.busy), QPointer<QWidget>(options.saves)));
    return true;
}

QCoro::Task<bool> awaitPress(QWidget* control, QObject* owner, PressHandler handler, PressOptions options)
{
    if (!owner || !handler)
        co_return false;
    PressState* state = PressState::ensure(owner);
    // The bare control pointer is used before the first await and not after it, when the control
    // may be gone.
    const std::shared_ptr<Run> run = startRun(control, state, options.key);
    if (!run)
        co_return false;
    co_await pressDriver(QPointer<QObject>(owner), QPointer<PressState>(state), run, std::move(handler), std::move(options.unknown),
                         std::move(options.busy), QPointer<QWidget>(options.saves));
    co_return true;
}

void onPressRun(QAbstractButton* button, QObject* owner, PressHandler handler, PressOptions options)
{
    if (!button || !owner)
        return;
    TiskrelLeaveGuard::savesItself(options.saves);
    // A control drawn again while its action runs comes busy.
    if (!options.key.isEmpty()) {
        PressState* state = PressState::ensure(owner);
        state->wired(options.key).append(button);
        if (const std::shared_ptr<Run> run = state->running(options.key))
            hold(run.get(), button);
        else if (state->spent.contains(options.key))
            spend(button);
    }
    // The button is the connection's context, so its bare pointer cannot outlive it; the owner may
    // die first and is tested. Handler and options are copied at each click, which leaves them
    // whole for the next.
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [button, owner = QPointer<QObject>(owner), handler = std::move(handler), options = std::move(options)] {
                         if (owner)
                             runPress(button, owner, handler, options);
                     });
}

void onActionRun(QAction* action, QObject* owner, PressHandler handler, PressOptions options)
{
    if (!action || !owner)
        return;
    // An entry reaches runPress without a control, so an empty key would leave nothing to refuse a
    // second trigger or to hold. The address gives it a key of its own: 4096 becomes
    // "tk-action-4096".
    if (options.key.isEmpty())
        options.key = QStringLiteral("tk-action-%1").arg(quintptr(action));
    PressState* state = PressState::ensure(owner);
    state->wiredActions(options.key).append(action);
    // An entry built while its action runs, or after it was spent, comes disabled.
    if (const std::shared_ptr<Run> run = state->running(options.key))
        holdAction(run.get(), action);
    else if (state->spent.contains(options.key))
        action->setEnabled(false);
    QObject::connect(action, &QAction::triggered, action,
                     [owner = QPointer<QObject>(owner), handler = std::move(handler), options = std::move(options)] {
                         if (owner)
                             runPress(nullptr, owner, handler, options);
                     });
}

RunningWrite::RunningWrite() { ++runningWrites(); }
RunningWrite::~RunningWrite() { --runningWrites(); }
bool isAnyWriteRunning() { return runningWrites() > 0; }

bool isPressRunning(const QObject* owner, const QString& key)
{
    // Looks the state up without creating one: an owner that has had no press or wiring simply
    // answers false.
    const PressState* state = PressState::of(owner);
    return state && state->running(key);
}

void onPressRunning(QObject* owner, const QString& key, QObject* context, std::function<void(bool)> drawn)
{
    // Creates the state when needed, so a screen can follow an action before its first press.
    // drawn is not called now, even if the action already runs.
    if (owner && context && drawn && !key.isEmpty())
        PressState::ensure(owner)->follow(key, context, std::move(drawn));
}

void afterPress(QObject* owner, const QString& key, std::function<void()> then)
{
    if (!then)
        return;
    PressState* state = PressState::of(owner);
    // Nothing is appended too late: release() takes the run off the list before pressDriver
    // empties after, and from then on the callback runs at once.
    if (const std::shared_ptr<Run> run = state ? state->running(key) : nullptr)
        run->after.append(std::move(then));
    else
        then();
}

void setPressEnabled(QWidget* control, bool enabled)
{
    // A spent control ignores the wish. On a held one the last wish before the press ends wins:
    // false then true leaves it enabled.
    if (!control || control->property(kSpent).toBool())
        return;
    if (control->property(kBusy).toBool())
        control->setProperty(kWanted, enabled);
    else
        control->setEnabled(enabled);
}

void tellFailure(QWidget* context, std::exception_ptr error, const QString& text)
{
    const bool unknown = isOutcomeUnknown(error);
    // Marks the runs of context and of each parent above it, so a press whose handler catches its
    // own failure still gets its follow-up step. The walk does not tell which run failed: two
    // presses running on one owner are both marked.
    if (unknown)
        for (QObject* object = context; object; object = object->parent())
            if (PressState* state = PressState::of(object))
                for (const std::shared_ptr<Run>& run : std::as_const(state->runs))
                    run->unknown = true;
    // An unknown outcome takes precedence over the caller's text, which is shown for other
    // failures when it is not empty.
    if (context)
        showSnackBar(context, unknown ? outcomeUnknownMessage() : text.isEmpty() ? settingsError(error) : text);
}
