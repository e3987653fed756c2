#pragma once
// Between the program's threads and the thread that plays a pass: what the
// program asks (pause, resume, stop at once), the wake that ends the pass's
// sleep early when it asks, and where the pass is, for the program to read.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>

#include "music/clock.h"

namespace musiclib {

// Where a pass is on its timeline: `milliseconds` at `anchorTime`, running on
// with the clock up to `limitMilliseconds` (the step it waits for), or held
// at `milliseconds` while `frozen`.
struct PassProgress {
    std::uint64_t passes = 0;  // passes begun by the player
    int paragraph = 0;         // of this pass, from 1; 0 before its first
    Clock::TimePoint anchorTime{};
    double milliseconds = 0;
    double limitMilliseconds = 0;
    bool frozen = true;
    // The ticks under the milliseconds, for the beat: `anchorTick` was
    // reached at `anchorPlayed` ms, each tick lasting `millisecondsPerTick`.
    std::int64_t anchorTick = 0;
    double anchorPlayed = 0;
    double millisecondsPerTick = 0;
    std::int64_t paragraphStartTick = 0;
    int bar = 0;  // bars begun in the pass
};

// A fade the program asks for: the channels' expression from `from` (where
// it is, when none) to `to`, shares of full, over `over`; then, for a fade
// out, the music ends or pauses.
struct FadeRequest {
    enum class Then { playOn, stop, pause };
    double to = 1.0;
    std::optional<double> from;
    std::chrono::milliseconds over{0};
    Then then = Then::playOn;
};

class PlaybackControl {
public:
    // The program's side, from any thread; each wakes a sleeping pass.
    void pause();
    void resume();
    void stopNow();
    void clearStopNow();
    // A new fade in place of any that waits to begin; none clears it.
    void fade(std::optional<FadeRequest> request);
    // Wakes a paused pass, so that it sees a stop request set meanwhile.
    void wake();

    bool paused() const;
    bool stopNowRequested() const;
    // The pass's side: the fade asked for since the last look, once.
    std::optional<FadeRequest> takeFade();

    // The pass's side. A token stopped at the next request: taken before the
    // pass looks at the requests, so that none made after the look is missed.
    std::stop_token wakeToken();
    // Blocks while paused; false when a stop came instead (the `stopRequested`
    // flag, or stopNow), true when resumed. The flag set without a wake() is
    // seen within kStopFlagLook.
    bool waitWhilePaused(const std::atomic<bool>& stopRequested);
    static constexpr std::chrono::milliseconds kStopFlagLook{50};

    void publish(const PassProgress& progress);
    PassProgress progress() const;

private:
    // With `lock` held: wakes a paused pass, and gives the source of the
    // sleeping pass's token, to be stopped once the lock is let go (its
    // wakes take the clock's own lock).
    std::stop_source interrupt();

    mutable std::mutex lock;
    std::condition_variable changed;
    std::stop_source wakeSource;
    bool pauseRequested = false;
    bool cutRequested = false;
    std::optional<FadeRequest> fadeRequested;
    PassProgress published;
};

}  // namespace musiclib
