#pragma once

#include "core/utils/async.h"
#include "core/utils/exceptions.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

// The write of a press whose screen tells a refusal in its own place (an
// error line, a notice above the form): the answer, or nothing once tell was
// given the refusal or failure. An unknown outcome goes on to the press,
// which tells it and reads again before the control is live; the owner gone
// ends it quietly (Cancelled).
template <typename T>
QCoro::Task<std::optional<T>> answerOrRefusalTold(QObject* owner, QCoro::Task<T> write, std::function<void(const std::exception&)> tell)
{
    std::optional<T> answer;
    try {
        answer.emplace(co_await guarded(owner, std::move(write)));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        if (isOutcomeUnknown(failure))
            throw;
        tell(failure);
    }
    co_return answer;
}

// The same for a write that answers nothing: true once written.
inline QCoro::Task<bool> writtenOrRefusalTold(QObject* owner, QCoro::Task<void> write, std::function<void(const std::exception&)> tell)
{
    try {
        co_await guarded(owner, std::move(write));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        if (isOutcomeUnknown(failure))
            throw;
        tell(failure);
        co_return false;
    }
    co_return true;
}
