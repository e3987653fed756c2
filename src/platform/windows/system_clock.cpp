// The monotonic clock on Windows: steady_clock, and sleeps on a waitable
// timer of the finest resolution the system gives, woken early by an event
// when the sleep may be interrupted.
#include <windows.h>

#include "common/interrupt_token.h"
#include "music/clock.h"
#include "platform/windows/high_resolution_timer.h"

namespace musiclib {
namespace {

class WindowsClock : public Clock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepUntil(TimePoint deadline) override { platform::sleepOnTimerUntil(deadline, nullptr); }
    void interruptibleSleepUntil(TimePoint deadline, const Interrupt& interrupt) override {
        if (!interrupt.possible()) return sleepUntil(deadline);
        const HANDLE woken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (woken == nullptr) return Clock::interruptibleSleepUntil(deadline, interrupt);
        {
            // Runs at once when the stop was asked for already.
            const std::stop_callback wake(tokenOf(interrupt), [woken] { SetEvent(woken); });
            platform::sleepOnTimerUntil(deadline, woken);
        }
        CloseHandle(woken);
    }
};

}  // namespace

std::shared_ptr<Clock> systemClock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<WindowsClock>();
    return clock;
}

}  // namespace musiclib
