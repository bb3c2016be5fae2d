#pragma once

#include <QDateTime>

#include <chrono>
#include <optional>

// "Now" for the whole application, settable by tests.
class Clock {
public:
    static QDateTime nowUtc();
    static QDateTime now() { return nowUtc().toLocalTime(); }
    // Test hooks: defined in the test kit only, never in the program.
    static void setForTesting(std::optional<QDateTime> now);
    static void advanceForTesting(std::chrono::milliseconds by);

private:
    static std::optional<QDateTime>& _fixed();
};

// A named time limit or delay. Each owner declares its own
// (`inline Tunable kTokenWait{15s};`); tests shorten it with ScopedTunable.
class Tunable {
public:
    constexpr explicit Tunable(std::chrono::milliseconds value) : _value(value), _default(value) {}
    std::chrono::milliseconds value() const { return _value; }
    int ms() const { return int(_value.count()); }
    operator std::chrono::milliseconds() const { return _value; }
    void set(std::chrono::milliseconds value) { _value = value; }
    void reset() { _value = _default; }

private:
    std::chrono::milliseconds _value;
    std::chrono::milliseconds _default;
};

class ScopedTunable {
public:
    ScopedTunable(Tunable& tunable, std::chrono::milliseconds value) : _tunable(tunable) { _tunable.set(value); }
    ~ScopedTunable() { _tunable.reset(); }
    ScopedTunable(const ScopedTunable&) = delete;
    ScopedTunable& operator=(const ScopedTunable&) = delete;

private:
    Tunable& _tunable;
};
