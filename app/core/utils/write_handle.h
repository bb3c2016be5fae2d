#pragma once

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

// What a write needs to be sent: the HTTP clients and the backend frame take
// one on every write (post, put, patch, delete, a request that is not a
// load), and only the kit's pieces that start a write hand one out: a press
// (onPressRun and its kin), a dialog's save step, an auto-saved field, a
// device operation and a named background job. A service's write takes it
// from its caller, so a screen that writes without the kit does not compile.
// It is a proof, not a key: a copy kept past its write is still caught as
// it goes out (kit_writes).
class WriteHandle {
public:
    WriteHandle(const WriteHandle&) = default;
    WriteHandle& operator=(const WriteHandle&) = default;

private:
    WriteHandle() = default;
    friend class RunningWrite;
    friend class BackgroundWrite;
    // Defined by the tests' support alone: a service's test writes as a kit
    // piece would.
    friend struct WriteHandleForTests;
};

// The coroutine a kit piece runs for a write, given the handle of that
// write. Made from a callable that takes the handle first, or from one that
// does not (a press that only opens a dialog, a step that writes nothing
// itself).
//   onPressRun(button, this, [this](WriteHandle write) -> QCoro::Task<void> {
//       co_await _service.save(write, record); }, {...});
template <typename Signature>
class WriteStep;

template <typename R, typename... Args>
class WriteStep<R(Args...)> {
public:
    WriteStep() = default;
    WriteStep(std::nullptr_t) {}

    template <typename F>
        requires(!std::is_same_v<std::decay_t<F>, WriteStep> && std::is_invocable_r_v<R, std::decay_t<F>&, WriteHandle, Args...>)
    WriteStep(F&& f) : _run(std::forward<F>(f))
    {
    }

    template <typename F>
        requires(!std::is_same_v<std::decay_t<F>, WriteStep> && !std::is_invocable_v<std::decay_t<F>&, WriteHandle, Args...> &&
                 std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
    WriteStep(F&& f)
        : _run([g = std::decay_t<F>(std::forward<F>(f))](WriteHandle, Args... args) mutable -> R {
            return g(std::forward<Args>(args)...);
        })
    {
    }

    R operator()(WriteHandle write, Args... args) const { return _run(write, std::forward<Args>(args)...); }
    explicit operator bool() const { return static_cast<bool>(_run); }

private:
    std::function<R(WriteHandle, Args...)> _run;
};
