#pragma once

#include "support/fake_backend.h"

#include <memory>

// Holds a fake route's answers until the test lets them go. The test sees the
// request arrive and chooses the moment it is answered: a delayMs races the
// code under test, which a loaded machine may slow past the delay.
// Destroying the hold lets every held answer go, so no server thread stays
// blocked; a held answer never waits more than a minute.
class HeldAnswers {
public:
    HeldAnswers();
    ~HeldAnswers();
    HeldAnswers(const HeldAnswers&) = delete;
    HeldAnswers& operator=(const HeldAnswers&) = delete;

    // A handler that waits for release(), then answers as handler (or answer) does.
    FakeBackend::Handler hold(FakeBackend::Handler handler) const;
    FakeBackend::Handler hold(FakeResponse answer) const;

    int arrived() const; // requests that reached the hold so far
    int waiting() const; // requests held now
    int answered() const; // requests let go whose answer has been made
    void release();      // lets the held requests and every later one through

private:
    struct State;
    std::shared_ptr<State> _state;
};
