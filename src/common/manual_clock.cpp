#include "music/clock.h"

#include <condition_variable>
#include <iterator>
#include <mutex>
#include <set>
#include <stop_token>
#include <utility>

#include "common/interrupt_token.h"

namespace musiclib {

struct MUSIC_HIDDEN ManualClock::State {
    explicit State(Mode mode) : mode(mode) {}

    std::mutex lock;
    std::condition_variable changed;
    Mode mode;
    TimePoint current{};
    std::multiset<TimePoint> sleepers;  // deadlines of the threads sleeping now
};

ManualClock::ManualClock(Mode mode) : state(std::make_unique<State>(mode)) {}

ManualClock::~ManualClock() = default;

Clock::TimePoint ManualClock::now() {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->current;
}

void ManualClock::sleepUntil(TimePoint deadline) { interruptibleSleepUntil(deadline, {}); }

void ManualClock::interruptibleSleepUntil(TimePoint deadline, const Interrupt& interrupt) {
    const std::stop_token token = tokenOf(interrupt);
    std::optional<std::multiset<TimePoint>::iterator> sleeper;  // guarded by the lock
    // The interrupt takes the sleeper off the list at once, so that a test
    // waiting for the next sleeper never sees this one once it was woken.
    // Removed only after the sleeper has let go of the lock the wake takes.
    const std::stop_callback wake(token, [&] {
        std::lock_guard<std::mutex> guard(state->lock);
        if (sleeper) state->sleepers.erase(*std::exchange(sleeper, std::nullopt));
        state->changed.notify_all();
    });
    std::unique_lock<std::mutex> guard(state->lock);
    if (token.stop_requested()) return;
    if (state->mode == Mode::Leap) {
        if (deadline > state->current) state->current = deadline;
        return;
    }
    if (deadline <= state->current) return;
    sleeper = state->sleepers.insert(deadline);
    state->changed.notify_all();
    state->changed.wait(guard, [&] {
        return state->mode == Mode::Leap || state->current >= deadline || token.stop_requested();
    });
    if (token.stop_requested()) return;
    if (state->current < deadline) state->current = deadline;
    if (sleeper) state->sleepers.erase(*std::exchange(sleeper, std::nullopt));
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->current += by;
    state->changed.notify_all();
}

void ManualClock::advanceTo(TimePoint time) {
    std::lock_guard<std::mutex> guard(state->lock);
    if (time > state->current) state->current = time;
    state->changed.notify_all();
}

std::optional<Clock::TimePoint> ManualClock::waitForSleeper(std::chrono::milliseconds patience) {
    return waitForSleepers(1, patience);
}

std::optional<Clock::TimePoint> ManualClock::waitForSleepers(std::size_t count, std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> guard(state->lock);
    // A sleeper whose deadline has been reached is already on its way out.
    auto ahead = [&] { return state->sleepers.upper_bound(state->current); };
    const bool found = state->changed.wait_for(guard, patience, [&] {
        return static_cast<std::size_t>(std::distance(ahead(), state->sleepers.end())) >= count;
    });
    if (!found) return std::nullopt;
    return *ahead();
}

std::optional<Clock::TimePoint> ManualClock::advanceToNextDeadline(std::chrono::milliseconds patience) {
    const std::optional<TimePoint> deadline = waitForSleeper(patience);
    if (deadline) advanceTo(*deadline);
    return deadline;
}

void ManualClock::leap() {
    std::lock_guard<std::mutex> guard(state->lock);
    state->mode = Mode::Leap;
    state->changed.notify_all();
}

}  // namespace musiclib
