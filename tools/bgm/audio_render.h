#pragma once
// A score's passes rendered offline through the synthesizer's engine, as
// the player would send them: each step's messages at its frame, at its
// paragraph's tempo, the notes left to die away unless the score ends them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "music/pass_schedule.h"
#include "outputs/synth/synth_engine.h"

namespace bgm {

struct RenderSettings {
    int sampleRate = 44100;
    int loops = 1;
    // A file that loops without a click or a gap: the frames kept start
    // after enough passes for what rings into a pass to sound at its start,
    // and each pass lasts a whole number of the synthesizer's blocks, so
    // that every pass sounds alike to the sample; a score's intro comes
    // before them, once. Otherwise the file starts in silence and the last
    // notes ring out.
    bool seamless = false;
};

// How long a note may ring on after its start: the piano of the usual
// SoundFonts falls below what 16 bits hold within 20 s. The ring-out stops
// there at the latest, and a seamless loop starts this late at least.
inline constexpr double kLongestRingSeconds = 30;
// The longest render: a WAV file holds 4 GiB, two hours at 96 kHz in 16 bits.
inline constexpr double kLongestRenderSeconds = 2 * 60 * 60;

// A pass's ticks, each counted by the tempo of its paragraph: a weight that
// is its milliseconds a beat over the `unit` common to every tempo.
class WeightedTicks {
public:
    WeightedTicks() = default;
    WeightedTicks(const musiclib::PassTimeline& pass, std::int32_t scoreSpeed, std::int32_t unit);
    std::int64_t at(std::int64_t tick) const;

private:
    struct Change {
        std::int64_t tick;
        std::int64_t weightedBefore;
        std::int64_t weight;
    };
    std::vector<Change> changes;  // the first at tick 0
};

// Where a render's ticks fall, in frames, and which frames the file keeps.
// Its timeline: an opening played once, then passes one after another. A
// score with a #loop opens with its first pass (in a seamless file with the
// intro alone) and its passes are the loop's; without one every pass is
// alike and there is no opening.
struct RenderPlan {
    std::int64_t openingTicks = 0;
    std::int64_t passTicks = 0;
    int passes = 0;        // rendered after the opening, the lead-in included
    int leadInPasses = 0;  // rendered before the kept passes
    // After the last pass the notes die away, up to silence or this many frames.
    std::int64_t longestRingOutFrames = 0;
    WeightedTicks opening, pass;
    // A weighted tick w sounds at frame (w * framesNumerator + ticksDenominator / 2) / ticksDenominator,
    // counted from the timeline's start; in a seamless file, counted from its pass's start.
    std::int64_t framesNumerator = 0;
    std::int64_t ticksDenominator = 1;
    bool wholeBlockPasses = false;  // seamless: each pass lasts passFrames
    std::int64_t passFrames = 0;
    // A seamless file with an intro keeps the opening's frames, then the kept
    // passes; the last crossfadeFrames of the intro fade into the lead-in's
    // last, so that it leads into the loop as the loop's end does.
    std::int64_t introFrames = 0;
    std::int64_t crossfadeFrames = 0;

    std::int64_t frameOf(std::int64_t tick) const;
    std::int64_t keptStart() const {
        return wholeBlockPasses ? frameOf(openingTicks + passTicks * leadInPasses) : 0;
    }
    std::int64_t passesEnd() const { return frameOf(openingTicks + passTicks * passes); }
    // The kept passes' frames in the file: its loop, in a seamless file.
    std::int64_t loopStart() const { return introFrames; }
};

// The passes rendered: `first`, then `later` for every loop after the first.
// A score with a #loop has its loop's pass as `later`, and its first pass
// says where the loop begins; otherwise `later` is `first` again.

// Why the passes cannot be rendered at `millisecondsPerBeat` with `settings`, or nullopt.
std::optional<std::string> renderProblem(const musiclib::PassTimeline& first, const musiclib::PassTimeline& later,
                                         std::int32_t millisecondsPerBeat, const RenderSettings& settings);
std::optional<std::string> renderProblem(const musiclib::PassTimeline& pass, std::int32_t millisecondsPerBeat,
                                         const RenderSettings& settings);

// The plan for passes that renderProblem accepts; `blockFrames` is the
// synthesizer's block, on whose boundaries its notes start.
RenderPlan planRender(const musiclib::PassTimeline& first, const musiclib::PassTimeline& later,
                      std::int32_t millisecondsPerBeat, const RenderSettings& settings, int blockFrames);
RenderPlan planRender(const musiclib::PassTimeline& pass, std::int32_t millisecondsPerBeat,
                      const RenderSettings& settings, int blockFrames);

struct RenderResult {
    bool finished = false;   // false: stopped by the sink or by `progress`
    std::int64_t frames = 0; // written to the sink
    float peak = 0;          // the largest sample written, 1 is full scale
};

// Interleaved stereo frames; false stops the render.
using FrameSink = std::function<bool(const float* frames, std::int64_t count)>;
// Told the part done, 0..1, after each block; false stops the render.
using RenderProgress = std::function<bool(double done)>;

// Renders the plan's opening of `first` and its passes of `later` through `engine` into `sink`.
RenderResult renderPass(musiclib::SynthEngine& engine, const musiclib::PassTimeline& first,
                        const musiclib::PassTimeline& later, const RenderPlan& plan, const FrameSink& sink,
                        const RenderProgress& progress);
RenderResult renderPass(musiclib::SynthEngine& engine, const musiclib::PassTimeline& pass, const RenderPlan& plan,
                        const FrameSink& sink, const RenderProgress& progress);

}  // namespace bgm
