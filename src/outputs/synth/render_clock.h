#pragma once
// Where the frames of an audio stream fall in time, learnt from the times of
// its callbacks: frame F is rendered no earlier than `start + F / rate`.
//
// A new stream's first callbacks come at once, filling its buffer before
// anything is heard, so they say nothing of the stream's pace: the clock
// starts after the first few callbacks that waited for the stream (that came
// half their frames' time or more after the one before), at the earliest
// start they imply. From then on a callback comes at its frames' time or
// later (the system was busy), never earlier, so the earliest start any
// callback implies is the stream's: each that implies an earlier one moves it
// there. When every callback for a while implies a later start, the stream
// lost time (an underrun), and the start follows the earliest of them, slowly
// enough (half a percent) not to be heard as a jump in the music. A callback
// later than a whole buffer's worth (the process was stopped, a debugger held
// it) re-anchors the start at once: the stream was silent meanwhile, so there
// is nothing to be heard jumping, and following at half a percent would keep
// every note that many seconds late for minutes.

#include <chrono>
#include <cstdint>
#include <optional>

namespace musiclib {

class RenderClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // `jumpAfter`: a start later by more than this is re-anchored at once; it
    // must exceed the stream's buffer, which a late callback may drain.
    explicit RenderClock(double sampleRate, std::chrono::nanoseconds jumpAfter = kDefaultJumpAfter)
        : sampleRate(sampleRate), jumpAfter(jumpAfter) {}

    // A callback at `now` is about to render frames from `frame` on.
    void callbackAt(TimePoint now, std::int64_t frame);
    // The frame rendered for `time`; nullopt until the clock has started.
    std::optional<std::int64_t> frameAt(TimePoint time) const;
    bool started() const { return start.has_value(); }
    // The earliest start the callbacks implied; nullopt until started.
    std::optional<TimePoint> startTime() const { return start; }
    // Forgets the stream: a new one starts with the next callback.
    void reset();
    // How often the stream has lost time since it started (an underrun: the
    // start had to move later), not counting a process that was stopped.
    int underruns() const { return underrunCount; }

    // How long every callback must imply a later start before the start moves.
    static constexpr std::chrono::milliseconds kUnderrunAfter{500};
    // How fast it then moves: this much of the time between callbacks.
    static constexpr double kFollowRate = 0.005;
    // How many callbacks that waited the clock learns from before it starts.
    static constexpr int kWaitedBeforeStart = 2;
    static constexpr std::chrono::milliseconds kDefaultJumpAfter{250};

private:
    TimePoint impliedStart(TimePoint now, std::int64_t frame) const;

    double sampleRate;
    std::chrono::nanoseconds jumpAfter;
    std::optional<TimePoint> start;
    std::optional<TimePoint> previousCallback;
    std::int64_t previousFrame = 0;
    int waitedCallbacks = 0;
    TimePoint earliestWaited;
    std::optional<TimePoint> laterSince;  // since when every callback implied a later start
    TimePoint earliestLater;              // the earliest of those
    TimePoint previousLater;              // the time of the last of those
    bool underrunCounted = false;         // for the present run of later callbacks
    int underrunCount = 0;
};

}  // namespace musiclib
