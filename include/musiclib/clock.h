#pragma once
/// \file
/// The monotonic clock that voices are timed by. Tests hand in their own.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "musiclib/export.h"
#include "musiclib/interrupt.h"

namespace musiclib {

class MUSIC_API Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    /// Returns at `deadline` or soon after; at once when it has passed.
    virtual void sleepUntil(TimePoint deadline) = 0;
    /// The same, but returns early once `interrupt` is requested, so that a
    /// pause or an immediate stop need not wait out a long note. This default
    /// sleeps in slices of at most 10 ms; the library's clocks wake at once
    /// instead (a clock of the program's own can with interrupt.onRequest).
    virtual void interruptibleSleepUntil(TimePoint deadline, const Interrupt& interrupt);
};

/// The real monotonic clock, sleeping until absolute deadlines.
MUSIC_API std::shared_ptr<Clock> systemClock();

/// A clock that moves only when it is told to, for driving players without
/// waiting. Two ways to move it:
/// - Leap (the default): a sleep moves the clock straight to its deadline, so
///   a whole score plays at once. Meant for one sleeping thread at a time:
///   with two, the first to sleep would leap past the other's deadlines.
/// - Step: a sleep waits until the test moves the clock to its deadline
///   (advance, advanceTo, advanceToNextDeadline), so a test can look at a
///   background thread's every wake and change things in between, in any
///   number of threads, deterministically.
class MUSIC_API ManualClock : public Clock {
public:
    enum class Mode { Leap, Step };
    explicit ManualClock(Mode mode = Mode::Leap);
    ~ManualClock() override;

    TimePoint now() override;
    void sleepUntil(TimePoint deadline) override;
    /// An interrupted sleep returns without moving the clock, in either mode.
    void interruptibleSleepUntil(TimePoint deadline, const Interrupt& interrupt) override;

    /// Moves the clock forward (never back) and wakes whoever's deadline it reaches.
    void advance(std::chrono::nanoseconds by);
    void advanceTo(TimePoint time);

    /// Step mode: waits (in real time, at most `patience`) until a thread
    /// sleeps on the clock with a deadline still ahead, and returns the
    /// earliest such deadline; nullopt if none came.
    std::optional<TimePoint> waitForSleeper(std::chrono::milliseconds patience = std::chrono::seconds(10));
    /// Step mode: the same, once `count` threads sleep with deadlines ahead.
    std::optional<TimePoint> waitForSleepers(std::size_t count,
                                             std::chrono::milliseconds patience = std::chrono::seconds(10));
    /// Step mode: waits for a sleeper, then moves the clock to its deadline.
    std::optional<TimePoint> advanceToNextDeadline(std::chrono::milliseconds patience = std::chrono::seconds(10));
    /// Leaps from now on, waking every sleeper: lets background threads run out.
    void leap();

private:
    /// Its time, mode and sleepers with their lock, in the library, so that
    /// music.h brings no lock of a test clock into every program.
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace musiclib
