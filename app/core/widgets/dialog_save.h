#pragma once

#include "core/ui/focus_dialog.h"
#include "core/utils/async.h"
#include "core/widgets/after_unknown.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// How the save of a dialog ended.
enum class DialogSaveOutcome {
    saved,   // written: the dialog may close
    refused, // refused or failed: told inside the dialog, everything typed kept
    unknown, // no answer: told inside, the caller's list read again
    running, // a save of this dialog was already running: nothing sent
};

// Thrown by a dialog's write that was refused: the dialog stays open and
// tells told, in the area's own words, or adds nothing when the write has
// told the user why itself (told empty).
class DialogSaveRefused : public std::exception {
public:
    explicit DialogSaveRefused(QString told = {}) : _told(std::move(told)) {}
    const char* what() const noexcept override { return "refused"; }
    const QString& told() const { return _told; }

private:
    QString _told;
};

// What a dialog adds to its save step: what an unknown outcome does, always;
// its own drawing, when it has one.
struct DialogSaveSteps {
    // The content's own drawing while the write runs, besides the dialog
    // frame's body and actions, which are disabled meanwhile.
    std::function<void(bool)> busy = {};
    // The content's own place for the outcome's text (an empty text clears
    // it). Without it the text shows as a notice in the dialog frame.
    std::function<void(QString)> failure = {};
    // What an unknown outcome does (the caller's list read again, the key
    // looked up, or nothing to read and why), before the dialog offers the
    // save again: what was recorded shows there. No default.
    AfterUnknown unknown;
};

// The steps of a content that keeps its own busy flag and failure text and
// draws them with redraw (the flag and the text are the content's members).
DialogSaveSteps dialogSaveFlags(bool& busy, std::optional<QString>& failure, std::function<void()> redraw, AfterUnknown unknown);

// The write of a dialog, from its confirm: while it runs the dialog's route
// is held open (Escape, the barrier and the close tile do nothing) and its
// controls are disabled; a refusal or a network failure is told inside the
// dialog with everything typed kept, ready to send again; an unknown outcome
// says so and runs its step first (see AfterUnknown for when the same save
// is offered again; a spent save answers unknown and sends nothing). The
// dialog stays open: the caller closes it on saved. A second press while
// the write runs sends nothing (running).
// The write is given the handle its requests are sent with.
QCoro::Task<DialogSaveOutcome> dialogSave(QWidget* content, WriteStep<QCoro::Task<void>()> write, DialogSaveSteps steps);

// True while a save step of content runs.
bool isDialogSaving(const QWidget* content);

// The usual confirm: the write, then the dialog closed with value once it
// was saved.
template <typename T>
QCoro::Task<void> dialogSaveThenClose(QWidget* content, T value, WriteStep<QCoro::Task<void>()> write, DialogSaveSteps steps)
{
    const DialogSaveOutcome outcome = co_await dialogSave(content, std::move(write), std::move(steps));
    if (outcome == DialogSaveOutcome::saved)
        if (FocusRoute* route = FocusRoute::of(content))
            route->closeWith(std::move(value));
}

namespace dialog_save_detail {
template <typename T>
QCoro::Task<void> keep(QCoro::Task<T> write, std::shared_ptr<std::optional<T>> into)
{
    *into = co_await std::move(write);
}
} // namespace dialog_save_detail

// A confirm whose dialog closes with what the write gave (the created record).
template <typename T>
QCoro::Task<void> dialogWriteThenClose(QWidget* content, WriteStep<QCoro::Task<T>()> write, DialogSaveSteps steps)
{
    auto written = std::make_shared<std::optional<T>>();
    WriteStep<QCoro::Task<void>()> step = [write, written](WriteHandle handle) {
        return dialog_save_detail::keep<T>(write(handle), written);
    };
    const DialogSaveOutcome outcome = co_await dialogSave(content, std::move(step), std::move(steps));
    if (outcome == DialogSaveOutcome::saved && *written)
        if (FocusRoute* route = FocusRoute::of(content))
            route->closeWith(std::move(**written));
}

// Opens a dialog frame (title, body, actions) over context, like
// showFocusDialog: for a body whose confirm runs one of the steps above.
template <typename T>
QCoro::Task<std::optional<T>> showSavingDialog(QWidget* context, QString title, QWidget* body, QList<QWidget*> actions = {},
                                               QString key = {}, int width = FocusDialog::kWidth)
{
    auto* frame = new FocusDialog(title, body, actions);
    frame->setMaxWidth(width);
    if (!key.isEmpty())
        frame->setObjectName(key);
    if (!context) {
        delete frame;
        co_return std::nullopt;
    }
    FocusRoute::Builder builder = [frame](FocusRoute*) -> QWidget* { return frame; };
    co_return co_await showFocusDialog<T>(context, std::move(builder));
}
