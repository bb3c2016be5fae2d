#pragma once

#include "core/utils/write_handle.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

// What a write started from the interface does when its outcome is unknown
// (no answer came: the server may have recorded it). Every press that
// writes and every dialog save step takes one, and there is no default: the
// screen says which of three it is, and the compiler refuses a write that
// does not.
//   - reload: reads the page or list again, so that what was recorded shows
//     before the control is offered again;
//   - lookUp: looks the same key up (the record made under the write's key),
//     so that a second press finds it instead of making it again;
//   - nothingToRead: the write leaves nothing to read back (a test message
//     sent, a file opened) or repeats harmlessly (a whole record put again);
//     its reason is named, for the reader of the code and for the crawl;
//   - notOfferedAgain: the screen has no way to find what was recorded (no
//     key, no list of it here): the control is not offered again on this
//     screen, nor the dialog's save, so that the write is never made twice;
//     opened anew, the screen reads what is there.
// The step runs, and ends, before the control that started the write is
// live again. A dialog's save is offered again only after nothingToRead or a
// look-up that did not find the record (one that finds it closes the
// dialog); after a reload the list behind shows what was recorded and the
// dialog keeps what was typed, its save spent.
class AfterUnknown {
public:
    using Step = std::function<QCoro::Task<void>()>;
    enum class Kind { reload, lookUp, nothingToRead, notOfferedAgain };

    static AfterUnknown reload(Step read) { return {Kind::reload, std::move(read), {}}; }
    static AfterUnknown lookUp(Step find) { return {Kind::lookUp, std::move(find), {}}; }
    // A reload that the step only starts, for a screen that shows its
    // loading at once in place of the pressed control.
    static AfterUnknown reloadStarted(std::function<void()> start);
    template <std::size_t N>
    static AfterUnknown nothingToRead(const char (&reason)[N])
    {
        static_assert(N > 8, "name why nothing is read again");
        return {Kind::nothingToRead, {}, QString::fromUtf8(reason)};
    }

    template <std::size_t N>
    static AfterUnknown notOfferedAgain(const char (&reason)[N])
    {
        static_assert(N > 8, "name why nothing can be read again");
        return {Kind::notOfferedAgain, {}, QString::fromUtf8(reason)};
    }
    // A press that only opens a dialog or a page: the write is that one's
    // save, which says what its own unknown outcome does.
    static AfterUnknown opensItsOwnSave() { return nothingToRead("only opens a dialog or page, whose own save says what follows an unknown outcome"); }

    Kind kind() const { return _kind; }
    const Step& step() const { return _step; }
    const QString& reason() const { return _reason; }

private:
    AfterUnknown(Kind kind, Step step, QString reason) : _kind(kind), _step(std::move(step)), _reason(std::move(reason)) {}

    Kind _kind;
    Step _step;
    QString _reason;
};

// A write a control starts, with what its unknown outcome does: for the
// kit's pieces that wire a press for the screen (a header action, a row's
// action).
struct PressWrite {
    WriteStep<QCoro::Task<void>()> run;
    AfterUnknown unknown;
};
