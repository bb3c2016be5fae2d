/*
 * Wraps route handlers so that each request blocks its server thread on a condition variable until
 * the test releases it. All wrapped handlers share one State with the object, so a single release
 * opens them all, and the counters show the test how far the requests have come.
 */
#include "support/held_answers.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct HeldAnswers::State {
    mutable std::mutex mutex;
    std::condition_variable opened;
    bool released = false;
    int arrived = 0;
    int waiting = 0;
    int answered = 0;
};

HeldAnswers::HeldAnswers() : _state(std::make_shared<State>()) {}

HeldAnswers::~HeldAnswers() { release(); }

FakeBackend::Handler HeldAnswers::hold(FakeBackend::Handler handler) const
{
    // Captures the state, not `this`: a route still registered after the hold is destroyed keeps a
    // valid mutex and finds it released.
    return [state = _state, handler = std::move(handler)](const RecordedRequest& request) {
        {
            std::unique_lock lock(state->mutex);
            ++state->arrived;
            ++state->waiting;
            state->opened.wait_for(lock, std::chrono::minutes(1), [&] { return state->released; });
            --state->waiting;
        }
        // Runs without the lock, so a slow handler doesn't block the counters.
        FakeResponse response = handler(request);
        std::lock_guard lock(state->mutex);
        ++state->answered;
        return response;
    };
}

FakeBackend::Handler HeldAnswers::hold(FakeResponse answer) const
{
    return hold([answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

int HeldAnswers::arrived() const
{
    std::lock_guard lock(_state->mutex);
    return _state->arrived;
}

int HeldAnswers::waiting() const
{
    std::lock_guard lock(_state->mutex);
    return _state->waiting;
}

int HeldAnswers::answered() const
{
    std::lock_guard lock(_state->mutex);
    return _state->answered;
}

void HeldAnswers::release()
{
    {
        std::lock_guard lock(_state->mutex);
        _state->released = true;
    }
    _state->opened.notify_all();
}
