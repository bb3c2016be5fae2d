#pragma once

#include "core/utils/exceptions.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Coroutine rules on g++ 12: no capturing lambda in the same expression as a
// co_await, no capturing lambda that is itself a coroutine, parameters by value.

namespace async_detail {
void reportEscapedFailure(const QString& text);
}

// Awaits a task, then resumes its caller only while owner lives. When owner
// is gone by then, throws Cancelled, which launch() swallows: the C++ form of
// "if the page is no longer shown, stop".
template <typename T>
QCoro::Task<T> guarded(QObject* owner, QCoro::Task<T> task)
{
    QPointer<QObject> alive(owner);
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!alive)
                throw Cancelled();
            throw;
        }
        if (!alive)
            throw Cancelled();
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            if (!alive)
                throw Cancelled();
            throw;
        }
        if (!alive)
            throw Cancelled();
        co_return std::move(*value);
    }
}

// Starts a coroutine on behalf of owner and lets it run to its end. A
// failure that escapes it is reported (never terminates the program);
// Cancelled ends it quietly.
QCoro::Task<void> launchDriver(QPointer<QObject> owner, QCoro::Task<void> task);
inline void launch(QObject* owner, QCoro::Task<void> task) { (void)launchDriver(QPointer<QObject>(owner), std::move(task)); }

// Waits the given time on the event loop.
inline QCoro::Task<void> delay(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// One operation whose result any number of callers await (the single token
// refresh, a shared discovery). Each waiter gets a copy of the value or the
// failure. A waiter may give up after a time limit without stopping the
// operation.
template <typename T>
class SharedTask {
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::function<void()>> waiters;
    };

public:
    SharedTask() = default;
    explicit SharedTask(QCoro::Task<T> task) : _state(std::make_shared<State>()) { (void)drive(_state, std::move(task)); }

    bool isValid() const { return bool(_state); }
    bool isDone() const { return _state && _state->done; }
    bool operator==(const SharedTask& other) const { return _state == other._state; }

    struct Awaiter {
        std::shared_ptr<State> state;
        std::optional<std::chrono::milliseconds> limit;
        QString timeoutMessage;
        std::shared_ptr<bool> resumed = std::make_shared<bool>(false);
        bool timedOut = false;

        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            auto flag = resumed;
            auto pending = std::make_shared<QPointer<QTimer>>();
            state->waiters.push_back([flag, handle, pending] {
                if (!*flag) {
                    // The limit has not fired (its slot sets the flag first): its timer goes now.
                    delete pending->data();
                    *flag = true;
                    handle.resume();
                }
            });
            if (limit) {
                auto* timer = new QTimer();
                *pending = timer;
                timer->setSingleShot(true);
                QObject::connect(timer, &QTimer::timeout, timer, [this, flag, handle, timer] {
                    timer->deleteLater();
                    if (!*flag) {
                        *flag = true;
                        timedOut = true;
                        handle.resume();
                    }
                });
                timer->start(*limit);
            }
        }
        T await_resume()
        {
            if (timedOut)
                throw TimeoutException(timeoutMessage);
            if (state->error)
                std::rethrow_exception(state->error);
            return *state->value;
        }
    };

    Awaiter operator co_await() const { return Awaiter{_state, std::nullopt, {}}; }
    // Fails with TimeoutException(message) when the operation has not ended within limit.
    Awaiter waitFor(std::chrono::milliseconds limit, QString message) const { return Awaiter{_state, limit, std::move(message)}; }

private:
    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        try {
            state->value.emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        auto waiters = std::exchange(state->waiters, {});
        for (auto& waiter : waiters)
            waiter();
    }

    std::shared_ptr<State> _state;
};
