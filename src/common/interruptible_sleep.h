#pragma once
// A sleep on the steady clock that a stop request ends early: what the
// system clocks' interruptible sleeps are made of.

#include <stop_token>

#include "music/clock.h"

namespace musiclib {

// Until `deadline` on the steady clock, or until `interrupt` is asked to stop.
void sleepOnSteadyClockUntil(Clock::TimePoint deadline, std::stop_token interrupt);

}  // namespace musiclib
