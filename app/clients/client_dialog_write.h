#pragma once

#include "core/widgets/dialog_save.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The write of a record dialog that saves itself, on the kit's save step:
// made only once the step runs, with its handle; busy while it runs (the
// dialog draws it from isDialogSaving), then closed with what was saved, or
// kept open with the failure's text and everything typed; nothing else
// closes it meanwhile. The failure text belongs to the dialog; a dialog gone
// meanwhile ends the write without touching it.
template <typename T>
QCoro::Task<void> clientDialogWrite(QWidget* dialog, WriteStep<QCoro::Task<T>()> write, std::optional<QString>& error,
                                    std::function<void()> redraw, AfterUnknown unknown)
{
    // Called only while the dialog lives: its member is there.
    std::optional<QString>* text = &error;
    DialogSaveSteps steps{.busy = [redraw](bool) { redraw(); },
                          .failure =
                              [text, redraw](QString told) {
                                  *text = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  redraw();
                              },
                          .unknown = std::move(unknown)};
    return dialogWriteThenClose<T>(dialog, std::move(write), std::move(steps));
}
