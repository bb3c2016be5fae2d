#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Holds fake answers until the test opens it: which answer comes last is then
// settled by the test, not by a delay a loaded machine may outrun. A handler
// of the fake backend calls pass() on the server's thread; copies share one
// gate. Should a test fail while the gate is shut, a held answer still goes
// after `limit`, so the server can stop.
class FakeGate {
public:
    explicit FakeGate(bool open = false, std::chrono::milliseconds limit = std::chrono::seconds(20))
        : _state(std::make_shared<State>())
    {
        _state->open = open;
        _state->limit = limit;
    }

    void open()
    {
        {
            std::lock_guard lock(_state->mutex);
            _state->open = true;
        }
        _state->changed.notify_all();
    }
    // How many answers wait at the gate now.
    int held() const
    {
        std::lock_guard lock(_state->mutex);
        return _state->held;
    }
    // How many answers have come to the gate so far, held or gone through.
    int arrived() const
    {
        std::lock_guard lock(_state->mutex);
        return _state->arrived;
    }

    void pass() const
    {
        State& state = *_state;
        std::unique_lock lock(state.mutex);
        ++state.arrived;
        ++state.held;
        state.changed.wait_for(lock, state.limit, [&state] { return state.open; });
        --state.held;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int held = 0;
        int arrived = 0;
        std::chrono::milliseconds limit{0};
    };
    std::shared_ptr<State> _state;
};
