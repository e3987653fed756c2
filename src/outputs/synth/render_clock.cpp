#include "outputs/synth/render_clock.h"

#include <algorithm>
#include <utility>

namespace musiclib {
namespace {

// A callback implying a start later by less than this is the stream's own jitter.
constexpr std::chrono::microseconds kJitter{2000};
// Time lost at once that counts as the stream having run dry.
constexpr std::chrono::microseconds kLostAtLeast{4000};

}  // namespace

RenderClock::TimePoint RenderClock::impliedStart(TimePoint now, std::int64_t frame) const {
    return now - std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(frame / sampleRate));
}

void RenderClock::callbackAt(TimePoint now, std::int64_t frame) {
    const TimePoint implied = impliedStart(now, frame);
    if (!start) {
        // Still filling the buffer, unless this callback waited for the stream.
        const bool waited = previousCallback && frame > previousFrame &&
                            std::chrono::duration<double>(now - *previousCallback).count() * sampleRate * 2 >=
                                static_cast<double>(frame - previousFrame);
        previousCallback = now;
        previousFrame = frame;
        if (!waited) return;
        earliestWaited = waitedCallbacks == 0 ? implied : std::min(earliestWaited, implied);
        if (++waitedCallbacks == kWaitedBeforeStart) start = earliestWaited;
        return;
    }
    if (implied <= *start) {
        start = implied;
        laterSince.reset();
        return;
    }
    if (implied - *start < kJitter) {
        laterSince.reset();
        return;
    }
    if (implied - *start > jumpAfter) {
        // The callbacks that refill the drained buffer come at once and imply
        // a later start than the steady ones after them, which move it back.
        start = implied;
        laterSince.reset();
        return;
    }
    if (!laterSince) {
        laterSince = now;
        earliestLater = implied;
        previousLater = now;
        underrunCounted = false;
        return;
    }
    if (implied < earliestLater) earliestLater = implied;
    if (now - *laterSince >= kUnderrunAfter) {
        // The stream's clock drifting against this one is followed at the
        // jitter's edge; an underrun loses more at once.
        if (earliestLater - *start >= kLostAtLeast && !std::exchange(underrunCounted, true)) ++underrunCount;
        const auto most = std::chrono::duration_cast<TimePoint::duration>((now - previousLater) * kFollowRate);
        start = *start + std::min<TimePoint::duration>(earliestLater - *start, most);
    }
    previousLater = now;
}

std::optional<std::int64_t> RenderClock::frameAt(TimePoint time) const {
    if (!start) return std::nullopt;
    const double seconds = std::chrono::duration<double>(time - *start).count();
    return static_cast<std::int64_t>(seconds * sampleRate + 0.5);
}

void RenderClock::reset() {
    start.reset();
    underrunCount = 0;
    previousCallback.reset();
    waitedCallbacks = 0;
    laterSince.reset();
}

}  // namespace musiclib
