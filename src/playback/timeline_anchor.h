#pragma once
// Where a score's ticks fall on the clock, for the music's passes and the
// effects alike: tick `tick` at `time`, and from there a tick lasts
// `speed` / 32 / `tempo` ms. Every deadline is measured from it, so lateness
// never adds up; it moves only for a tempo change, a stall or a pause.

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "music/clock.h"
#include "music/voice.h"

namespace musiclib {

// A deadline this far ahead is as good as never and still fits the clock.
constexpr double kLongestWaitMilliseconds = 1e12;

// `ms` after `time`, saturating at a deadline that is as good as never.
inline Clock::TimePoint later(Clock::TimePoint time, double ms) {
    using Duration = Clock::TimePoint::duration;
    const double bounded = std::clamp(ms, 0.0, kLongestWaitMilliseconds);
    const auto by = std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(bounded));
    if (time > Clock::TimePoint::max() - by) return Clock::TimePoint::max();
    return time + by;
}

struct TimelineAnchor {
    Clock::TimePoint time;
    std::int64_t tick = 0;
    std::int32_t speed = 0;
    double tempo = 1.0;
    double played = 0;  // the milliseconds a pass had played at `tick`

    double millisecondsTo(std::int64_t t) const { return ticksToMilliseconds(speed, t - tick) / tempo; }
    Clock::TimePoint at(std::int64_t t) const { return later(time, millisecondsTo(t)); }
};

}  // namespace musiclib
