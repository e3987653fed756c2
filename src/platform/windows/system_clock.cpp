// The monotonic clock on Windows: steady_clock and the standard library's
// sleep until an absolute deadline.
#include <thread>

#include "interruptible_sleep.h"
#include "music/clock.h"

namespace music {
namespace {

class WindowsClock : public Clock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepUntil(TimePoint deadline) override { std::this_thread::sleep_until(deadline); }
    void interruptibleSleepUntil(TimePoint deadline, std::stop_token interrupt) override {
        sleepOnSteadyClockUntil(deadline, std::move(interrupt));
    }
};

}  // namespace

std::shared_ptr<Clock> systemClock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<WindowsClock>();
    return clock;
}

}  // namespace music
