// The monotonic clock on POSIX systems: clock_nanosleep until an absolute
// CLOCK_MONOTONIC deadline, which is what steady_clock reads on Linux.
#include <cerrno>
#include <ctime>

#include "common/interrupt_token.h"
#include "common/interruptible_sleep.h"
#include "music/clock.h"

namespace musiclib {
namespace {

class PosixClock : public Clock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }

    void sleepUntil(TimePoint deadline) override {
        const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
            deadline.time_since_epoch());
        if (sinceEpoch.count() <= 0) return;
        timespec target{};
        target.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1000000000);
        target.tv_nsec = static_cast<long>(sinceEpoch.count() % 1000000000);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
        }
    }

    // A futex wait on CLOCK_MONOTONIC, as exact as the sleep above.
    void interruptibleSleepUntil(TimePoint deadline, const Interrupt& interrupt) override {
        if (!interrupt.possible()) return sleepUntil(deadline);
        sleepOnSteadyClockUntil(deadline, tokenOf(interrupt));
    }
};

}  // namespace

std::shared_ptr<Clock> systemClock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<PosixClock>();
    return clock;
}

}  // namespace musiclib
