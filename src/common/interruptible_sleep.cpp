#include "common/interruptible_sleep.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace musiclib {
namespace {

// How long a clock that knows no interruptible sleep of its own sleeps
// before it looks at its interrupt again.
constexpr auto kLongestSlice = std::chrono::milliseconds(10);

}  // namespace

void Clock::interruptibleSleepUntil(TimePoint deadline, const Interrupt& interrupt) {
    while (!interrupt.requested()) {
        const TimePoint now = this->now();
        if (now >= deadline) return;
        sleepUntil(std::min(deadline, now + kLongestSlice));
    }
}

void sleepOnSteadyClockUntil(Clock::TimePoint deadline, std::stop_token interrupt) {
    std::mutex lock;
    std::condition_variable woken;
    // Notified under the lock, so a stop between the sleeper's look at the
    // token and its wait is not missed. Declared first: it is removed only
    // after the sleeper has let go of the lock that it takes.
    const std::stop_callback wake(interrupt, [&] {
        std::lock_guard<std::mutex> guard(lock);
        woken.notify_all();
    });
    std::unique_lock<std::mutex> guard(lock);
    woken.wait_until(guard, deadline, [&] { return interrupt.stop_requested(); });
}

}  // namespace musiclib
