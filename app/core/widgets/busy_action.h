#pragma once

#include "core/utils/background_write.h"
#include "core/utils/write_handle.h"
#include "core/widgets/after_unknown.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

class QAbstractButton;
class QAction;
class QObject;
class QWidget;

// The coroutine a press starts, given the handle its writes are sent with
// (or taking none, for a press that only opens what writes).
using PressHandler = WriteStep<QCoro::Task<void>()>;

struct PressOptions {
    // What an unknown outcome does: it runs, and ends, before the control
    // is offered again. No default: the screen names it.
    AfterUnknown unknown;
    // The action's name on its owner. Controls wired with the same key are
    // one action, busy together, and one built while it runs (a redraw)
    // comes busy. Empty: the control alone.
    QString key{};
    // The screen's own drawing of the action's run (a text beside the
    // control, the parts it keeps still): true as the press starts, false
    // once it and its unknown-outcome step ended, when the action no longer
    // runs (isPressRunning). Empty: the kit's ring on the control alone.
    std::function<void(bool)> busy{};
    // The part whose fields this write saves in place (the page stays):
    // what they show as the press starts is what was saved once it
    // succeeded, and leaving asks nothing for them; what is typed
    // meanwhile stays unsaved (TiskrelLeaveGuard::Saving). Null: the write
    // saves no field.
    QWidget* saves = nullptr;
};

// A press of button starts handler's coroutine on behalf of owner. From the
// press until the coroutine ends the button cannot be pressed and turns the
// kit's progress ring (its "tkBusy" property is true); another press
// meanwhile does nothing. A press inside a dialog holds the dialog's route
// open while it runs (Escape, the barrier and the close tile do nothing). A failure that escapes the handler is told as
// tellFailure tells it; Cancelled (the owner gone) ends it quietly.
void onPressRun(QAbstractButton* button, QObject* owner, PressHandler handler, PressOptions options);

// The same press for a control wired elsewhere (a menu's entry, a header
// action, a chip's choice); control may be null when options.key names the
// action. False, and nothing started, while the action still runs.
bool runPress(QWidget* control, QObject* owner, PressHandler handler, PressOptions options);

// The same press for a menu's entry: from its trigger until the write and
// its unknown-outcome step end the entry is disabled, and an entry of the
// same key built meanwhile (a menu drawn again) comes disabled; after an
// unknown outcome that nothing can read back it stays disabled. An entry
// and a button wired with the same key are one action. Without a key the
// entry alone is the action.
void onActionRun(QAction* action, QObject* owner, PressHandler handler, PressOptions options);

// The same press, awaited by the code that starts it: false at once, and
// nothing started, while the action still runs; otherwise true once the
// press ended (its coroutine, and the reload an unknown outcome asks). Its
// failure is told as runPress tells it, never thrown.
QCoro::Task<bool> awaitPress(QWidget* control, QObject* owner, PressHandler handler, PressOptions options);

// True while owner's action named key runs.
bool isPressRunning(const QObject* owner, const QString& key);

// For what a screen draws beside the controls a press holds (a progress
// bar, parts hidden meanwhile): drawn(true) when owner's action named key
// starts, drawn(false) once it ended, its unknown-outcome step included;
// each time isPressRunning already answers so. Called while context lives.
// The screen keeps no flag of its own: it reads isPressRunning as it draws.
void onPressRunning(QObject* owner, const QString& key, QObject* context, std::function<void(bool)> drawn);

// Runs then once owner's action named key has ended (the fields it saves
// marked saved, its controls live again): what a screen does with the
// write's answer that replaces the part the press stands in (a record drawn
// anew). At once when that action does not run, or owner is gone.
void afterPress(QObject* owner, const QString& key, std::function<void()> then);

// True while any press or dialog save step of the program runs: the window
// is not closed under a write that has not ended.
bool isAnyWriteRunning();

// Counts a write of the kit for as long as it lives (isAnyWriteRunning),
// and lets what it sends go out as the kit's (kit_writes): a press's and a
// dialog save's coroutine hold one from start to end, across its awaits.
class RunningWrite {
public:
    RunningWrite();
    ~RunningWrite();
    RunningWrite(const RunningWrite&) = delete;
    RunningWrite& operator=(const RunningWrite&) = delete;

    // What the write's requests are sent with.
    WriteHandle handle() const { return WriteHandle(); }

private:
    kit_writes::Scope _sent;
};

// What a screen wants of a control wired to a press: applied now, or when
// the press running on it ends (the press keeps it disabled meanwhile).
void setPressEnabled(QWidget* control, bool enabled);

// Tells a failure in a snack bar over context. A write whose outcome is
// unknown reads outcomeUnknownMessage(), and every press running on context
// or an object above it reloads before it is offered again; any other
// failure reads text, or settingsError of it when text is empty.
void tellFailure(QWidget* context, std::exception_ptr error, const QString& text = {});
