#pragma once
// Sleeping to a deadline on Windows finer than the 15.6 ms system tick: a
// waitable timer made with CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10
// 1803 and later). Where the system refuses that, a plain waitable timer,
// which follows the timer resolution that timeBeginPeriod sets.
#include <windows.h>

#include <chrono>

namespace musiclib::platform {

// Whether this system gives high-resolution timers; asked once.
bool highResolutionTimerAvailable();

// Sleeps the calling thread until `deadline` on the steady clock, or until
// `wake` (an event, or null) is signalled. Never returns early otherwise.
void sleepOnTimerUntil(std::chrono::steady_clock::time_point deadline, HANDLE wake);

}  // namespace musiclib::platform
