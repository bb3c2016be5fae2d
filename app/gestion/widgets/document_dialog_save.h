#pragma once

#include "core/utils/json.h"
#include "core/widgets/dialog_save.h"

#include <functional>

#include <qcoro/qcorotask.h>

// What a document page gives a dialog that leads to a write (a payment, a
// letter): the write of what the dialog collected, answered with the
// server's answer, and the page's reading again after a write whose outcome
// is unknown. The write is given the handle of the dialog's save step.
struct DocumentDialogSave {
    WriteStep<QCoro::Task<Json>(Json value)> write;
    AfterUnknown unknown;
};

// Sends value through save's write by the kit's dialog save step: content's
// dialog is held open while it runs, closed with the write's answer once
// saved; a refusal is told through steps with everything chosen kept.
inline QCoro::Task<void> documentDialogSend(QWidget* content, DocumentDialogSave save, Json value,
                                            std::function<DialogSaveSteps(AfterUnknown)> steps)
{
    const WriteStep<QCoro::Task<Json>(Json)> write = save.write;
    WriteStep<QCoro::Task<Json>()> step = [write, value](WriteHandle handle) { return write(handle, value); };
    co_await dialogWriteThenClose<Json>(content, std::move(step), steps(save.unknown));
}
