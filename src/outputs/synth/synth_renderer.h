#pragma once
// The synthesizer's audio callback: every note is placed in the audio at its
// send time plus one fixed delay, to FluidSynth's block of 64 frames, so the
// period size of the audio stream no longer moves the timing. Also the
// stream's fade to silence, channels silenced at once (a pause), and a soft
// limit that keeps several players' sum from clipping.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "outputs/synth/render_clock.h"
#include "outputs/timelines.h"

namespace musiclib {

class SynthEngine;

class SynthRenderer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // At most this many notes wait at once, as a recording keeps at most as
    // many: a score that sends faster than the audio takes them cannot take
    // the machine's memory.
    static constexpr std::size_t kMostWaiting = 65536;

    // `noteDelay` must cover one callback's frames and the senders' jitter:
    // a note must wait here before its frames are rendered. `bufferLength`
    // is the stream's: a callback later than that drained it.
    SynthRenderer(SynthEngine& engine, double sampleRate, std::chrono::nanoseconds noteDelay,
                  std::chrono::nanoseconds bufferLength = std::chrono::milliseconds(70));

    // Places `message` at `sentAt` plus the note delay; from any thread.
    // False when it was dropped, with kMostWaiting notes waiting already.
    //
    // The notes that waited for a new stream to start are held back by that
    // wait, and so are the later ones of their `timeline`, which keep their
    // spacing. A timeline that begins once the stream runs sounds after the
    // note delay alone, unless a held-back one still has notes waiting on
    // its channel: a note off or all notes off of the old would otherwise
    // land after the new one's notes. An untold timeline is held back.
    bool schedule(TimePoint sentAt, std::uint32_t message, Timeline timeline = kUntoldTimeline);
    // Renders the next `frames` frames into `left` and `right` (zeroed
    // before), at `now`: the audio callback, on the audio thread.
    void render(TimePoint now, int frames, float* left, float* right);

    // The sound of `channels` (a bit each) ramps down to silence from the
    // start of the next callback, over kSilenceRampBlocks blocks, instead of
    // after the note delay; their notes waiting to sound are dropped. What is
    // sent after it plays at its own time. From any thread.
    void silenceNow(std::uint16_t channels);
    // 11.6 ms: short enough to be silent at once, long enough not to click.
    static constexpr int kSilenceRampBlocks = 8;
    // How long after a stream's clock starts its start still settles: the
    // first callbacks that waited for the stream can imply a start some
    // milliseconds later than the steady ones do.
    static constexpr std::chrono::milliseconds kSettling{1000};

    // From the next callback on the sound ramps down to silence over
    // `length`, and stays silent.
    void fadeOut(std::chrono::milliseconds length);
    bool fadedOut() const { return fadeDone.load(); }
    // No note waits, and nothing audible was rendered for `span` (a note
    // that rings on below hearing does not count).
    bool quietFor(std::chrono::nanoseconds span) const;
    // The stream is about to be opened again, at `now`, asked for at
    // `askedAt` (now, when not said): its first callback starts a new clock,
    // and the notes placed since it was asked for keep their spacing, the
    // first sounding then. Older ones are dropped: they were due while
    // nothing played, and would hold every later note back.
    void restart(TimePoint now, std::optional<TimePoint> askedAt = std::nullopt);
    // Whether a note waits to be played.
    bool hasWaiting() const;
    // Until then callbacks render silence and notes wait (the engine is
    // still loading its SoundFont); from any thread.
    void holdUntilReady() { ready = false; }
    void engineReady() { ready = true; }
    // How often this stream has run dry since it started (RenderClock::underruns).
    int underruns() const { return underrunsSeen.load(); }
    // The note delay for the streams opened from now on (a longer period
    // needs a longer one); from any thread.
    void setNoteDelay(std::chrono::nanoseconds delay);
    // When the last callback came: a stream whose callbacks have stopped has
    // ended (its sound server went away), though its driver is still open.
    TimePoint lastCallback() const { return TimePoint{TimePoint::duration(lastCallbackAt.load())}; }

private:
    struct Note {
        TimePoint at;
        std::uint32_t message;
        Timeline timeline;
        bool heldBack;  // by the stream's shift
    };
    // How many timelines a stream remembers being held back or not; the
    // oldest is forgotten first (it has long ended).
    static constexpr std::size_t kTimelinesKept = 64;

    void takeDueNotes(std::int64_t endFrame);
    // Under the lock: whether a note of `timeline` on `channel`, sent now,
    // is held back by the shift; decided at the timeline's first note.
    bool heldBack(Timeline timeline, int channel);
    // Under the lock: whether `timeline` was held back, when it was decided.
    std::optional<bool> heldBefore(Timeline timeline) const;
    void remember(Timeline timeline, bool held);
    // Moves this stream's notes `by` earlier, out of the shift they waited
    // for the stream with; never more than that shift. Under the lock.
    void takeFromShift(std::chrono::nanoseconds by);
    void shiftWaitingNotesTo(TimePoint now);
    void applyFade(int frames, float* left, float* right);
    void beginSilencing(std::uint16_t channels);
    // One block further down the ramp, for every channel on it.
    void silencingStep();
    void endSilencing(int channel);

    SynthEngine& engine;
    const double sampleRate;
    std::chrono::nanoseconds noteDelay;  // guarded by lock

    mutable std::mutex lock;  // guards waiting, shift, streamStarted and timelines
    std::vector<Note> waiting;
    // How much later than sent+delay the notes held back sound: the wait
    // the first notes of this stream had.
    std::chrono::nanoseconds shift{0};
    bool streamStarted = false;  // this stream's clock has started and the shift is known
    std::vector<std::pair<Timeline, bool>> timelines;  // held back or not, oldest first

    // The audio thread's own.
    RenderClock clock;
    // While the clock settles, a start it learns to be earlier comes out of
    // the shift (owed until the lock is had), so that the notes that waited
    // for the stream keep their spacing with the ones after them.
    TimePoint settlingUntil{};
    std::chrono::nanoseconds owedToShift{0};
    std::int64_t framesRendered = 0;
    std::vector<Note> due;

    std::atomic<std::uint16_t> silenceAsked{0};
    // The audio thread's own: the channels ramping down, how far each is, and
    // the expression each had, given back once it is silent.
    std::uint16_t silencing = 0;
    std::array<int, 16> silencingStepOf{};
    std::array<int, 16> expressionBefore{};

    std::atomic<int> fadeFrames{0};  // 0: no fade asked
    int fadePosition = 0;
    std::atomic<bool> fadeDone{false};
    std::atomic<TimePoint::rep> lastAudible{0};  // when the last audible audio was rendered
    std::atomic<TimePoint::rep> lastCallbackAt{0};
    std::atomic<bool> ready{true};
    std::atomic<int> underrunsSeen{0};
};

}  // namespace musiclib
