#include "music/clock.h"

#include <utility>

namespace music {

Clock::TimePoint ManualClock::now() {
    std::lock_guard<std::mutex> guard(lock);
    return current;
}

void ManualClock::sleepUntil(TimePoint deadline) { interruptibleSleepUntil(deadline, {}); }

void ManualClock::interruptibleSleepUntil(TimePoint deadline, std::stop_token interrupt) {
    std::optional<std::multiset<TimePoint>::iterator> sleeper;  // guarded by `lock`
    // The interrupt takes the sleeper off the list at once, so that a test
    // waiting for the next sleeper never sees this one once it was woken.
    // Removed only after the sleeper has let go of the lock the wake takes.
    const std::stop_callback wake(interrupt, [&] {
        std::lock_guard<std::mutex> guard(lock);
        if (sleeper) sleepers.erase(*std::exchange(sleeper, std::nullopt));
        changed.notify_all();
    });
    std::unique_lock<std::mutex> guard(lock);
    if (interrupt.stop_requested()) return;
    if (mode == Mode::Leap) {
        if (deadline > current) current = deadline;
        return;
    }
    if (deadline <= current) return;
    sleeper = sleepers.insert(deadline);
    changed.notify_all();
    changed.wait(guard, [&] { return mode == Mode::Leap || current >= deadline || interrupt.stop_requested(); });
    if (interrupt.stop_requested()) return;
    if (current < deadline) current = deadline;
    if (sleeper) sleepers.erase(*std::exchange(sleeper, std::nullopt));
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    std::lock_guard<std::mutex> guard(lock);
    current += by;
    changed.notify_all();
}

void ManualClock::advanceTo(TimePoint time) {
    std::lock_guard<std::mutex> guard(lock);
    if (time > current) current = time;
    changed.notify_all();
}

std::optional<Clock::TimePoint> ManualClock::waitForSleeper(std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> guard(lock);
    // A sleeper whose deadline has been reached is already on its way out.
    auto ahead = [&] { return sleepers.upper_bound(current); };
    if (!changed.wait_for(guard, patience, [&] { return ahead() != sleepers.end(); })) return std::nullopt;
    return *ahead();
}

std::optional<Clock::TimePoint> ManualClock::advanceToNextDeadline(std::chrono::milliseconds patience) {
    const std::optional<TimePoint> deadline = waitForSleeper(patience);
    if (deadline) advanceTo(*deadline);
    return deadline;
}

void ManualClock::leap() {
    std::lock_guard<std::mutex> guard(lock);
    mode = Mode::Leap;
    changed.notify_all();
}

}  // namespace music
