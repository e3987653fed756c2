#pragma once
// A pass's schedule rendered offline through the synthesizer's engine, as
// the player would send it: each step's note-ons at its frame, no
// note-offs, the notes left to die away.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "music/pass_schedule.h"
#include "outputs/synth/synth_engine.h"

namespace bgm {

struct RenderSettings {
    int sampleRate = 44100;
    int loops = 1;
    // A file that loops without a click or a gap: the frames kept start
    // after enough passes for what rings into a pass to sound at its start,
    // and each pass lasts a whole number of the synthesizer's blocks, so
    // that every pass sounds alike to the sample. Otherwise the file starts
    // in silence and the last notes ring out.
    bool seamless = false;
};

// How long a note may ring on after its start: the piano of the usual
// SoundFonts falls below what 16 bits hold within 20 s. The ring-out stops
// there at the latest, and a seamless loop starts this late at least.
inline constexpr double kLongestRingSeconds = 30;
// The longest render: a WAV file holds 4 GiB, two hours at 96 kHz in 16 bits.
inline constexpr double kLongestRenderSeconds = 2 * 60 * 60;

// Where a render's ticks fall, in frames, and which frames the file keeps.
struct RenderPlan {
    std::int64_t passTicks = 0;
    int passes = 0;        // rendered, the lead-in included
    int leadInPasses = 0;  // rendered before the kept frames
    // After the last pass the notes die away, up to silence or this many frames.
    std::int64_t longestRingOutFrames = 0;
    // Tick t sounds at frame (t * framesNumerator + ticksDenominator / 2) / ticksDenominator.
    std::int64_t framesNumerator = 0;
    std::int64_t ticksDenominator = 1;

    std::int64_t frameOf(std::int64_t tick) const {
        return (tick * framesNumerator + ticksDenominator / 2) / ticksDenominator;
    }
    std::int64_t keptStart() const { return frameOf(passTicks * leadInPasses); }
    std::int64_t passesEnd() const { return frameOf(passTicks * passes); }
};

// Why `pass` cannot be rendered at `millisecondsPerBeat` with `settings`, or nullopt.
std::optional<std::string> renderProblem(const musiclib::PassTimeline& pass, std::int32_t millisecondsPerBeat,
                                         const RenderSettings& settings);

// The plan for a pass that renderProblem accepts; `blockFrames` is the
// synthesizer's block, on whose boundaries its notes start.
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

// Renders the plan's passes of `pass` through `engine` into `sink`.
RenderResult renderPass(musiclib::SynthEngine& engine, const musiclib::PassTimeline& pass, const RenderPlan& plan,
                        const FrameSink& sink, const RenderProgress& progress);

}  // namespace bgm
