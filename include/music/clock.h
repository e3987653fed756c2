#pragma once
// The monotonic clock that voices are timed by. Tests hand in their own.

#include <chrono>
#include <memory>
#include <mutex>

namespace music {

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    // Returns at `deadline` or soon after; at once when it has passed.
    virtual void sleepUntil(TimePoint deadline) = 0;
};

// The real monotonic clock, sleeping until absolute deadlines.
std::shared_ptr<Clock> systemClock();

// A clock that only moves when it is told to or when someone sleeps on it:
// sleeping jumps straight to the deadline. For driving voices without waiting.
// Safe to share between voice threads, which then leap it forward together.
class ManualClock : public Clock {
public:
    TimePoint now() override {
        std::lock_guard<std::mutex> guard(lock);
        return current;
    }
    void sleepUntil(TimePoint deadline) override {
        std::lock_guard<std::mutex> guard(lock);
        if (deadline > current) current = deadline;
    }
    void advance(std::chrono::nanoseconds by) {
        std::lock_guard<std::mutex> guard(lock);
        current += by;
    }

private:
    std::mutex lock;
    TimePoint current{};
};

}  // namespace music
