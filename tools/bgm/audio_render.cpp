/*
 * Turns pass timelines of timed MIDI short messages into stereo float frames by driving a synth
 * engine. renderProblem rejects timelines and settings that cannot be rendered, planRender builds
 * a RenderPlan that maps score ticks to frames through tempo-weighted ticks, and renderPass plays
 * each step at its planned frame, handing kept frames to the sink and reporting progress before
 * letting the last notes ring out. In seamless mode each pass is rounded to whole synth blocks,
 * and lead-in passes are rendered but not kept, so the kept passes start with the previous pass's
 * tails already sounding. The intro is then crossfaded into the lead-in's end. renderPass must be
 * given the same first and later timelines that planned its plan.
 */
#include "audio_render.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "music/short_message.h"

namespace bgm {
namespace {

namespace sm = musiclib::short_message;

// Frames asked of the engine at a time, and the size of the render buffers.
constexpr std::int64_t kChunkFrames = 4096;
// Below half of 16 bits' smallest step a sample is written as silence.
constexpr float kSilence = 0.5f / 32768.0f;
// The intro fades into the loop's lead-in over this long.
constexpr double kCrossfadeSeconds = 0.01;
// The MIDI controller number for all notes off.
constexpr std::uint8_t kAllNotesOff = 123;

// A speed of zero or less means the step keeps the score's speed.
std::int32_t speedOf(const musiclib::TimedStep& step, std::int32_t scoreSpeed) {
    return step.speed > 0 ? step.speed : scoreSpeed;
}

double passSeconds(const musiclib::PassTimeline& pass, std::int32_t millisecondsPerBeat, std::int64_t tick) {
    return musiclib::passMilliseconds(pass, millisecondsPerBeat, tick) / 1000.0;
}

bool scoreSpeedPlays(const musiclib::PassTimeline& pass) {
    // A pass with no steps, or with any step lacking a tempo of its own, plays at the score's
    // speed, so that speed must be valid and counts toward the unit.
    return pass.steps.empty() ||
           std::any_of(pass.steps.begin(), pass.steps.end(), [](const musiclib::TimedStep& step) { return step.speed <= 0; });
}

// The largest unit that every tempo the passes play is a whole number of.
std::int32_t tempoUnit(const musiclib::PassTimeline& first, const musiclib::PassTimeline& later,
                       std::int32_t scoreSpeed) {
    // gcd(0, x) is x, so an unplayed score speed drops out; for example a score at 500 with a
    // paragraph at 250 gives a unit of 250.
    std::int32_t unit = scoreSpeedPlays(first) || scoreSpeedPlays(later) ? scoreSpeed : 0;
    for (const musiclib::PassTimeline* pass : {&first, &later}) {
        for (const musiclib::TimedStep& step : pass->steps) {
            if (step.speed > 0) unit = std::gcd(unit, step.speed);
        }
    }
    // With no tempo at all the gcd is 0, and 1 keeps the weights below from dividing by zero.
    return std::max(unit, 1);
}

// A step of the opening: before its end, or at its end and only ending notes
// (a held voice's, where its paragraph ends).
bool inOpening(const musiclib::TimedStep& step, std::int64_t openingTicks) {
    if (step.tick < openingTicks) return true;
    // Note-offs at exactly the opening's end release the intro's held voices, so they belong to
    // it; any other message at that tick belongs to the passes.
    return step.tick == openingTicks && !step.messages.empty() &&
           std::all_of(step.messages.begin(), step.messages.end(), [](std::uint32_t message) {
               return sm::isChannelMessage(message) && sm::kind(sm::status(message)) == sm::kNoteOff;
           });
}

}  // namespace

// Records where the weight changes: each tick counts its tempo over the unit. With unit 250, a
// score at 500 and a step at tick 960 with 250 give {0, 0, 2} and {960, 1920, 1}.
WeightedTicks::WeightedTicks(const musiclib::PassTimeline& pass, std::int32_t scoreSpeed, std::int32_t unit) {
    const std::int32_t first = pass.steps.empty() ? scoreSpeed : speedOf(pass.steps.front(), scoreSpeed);
    changes.push_back({0, 0, first / unit});
    for (const musiclib::TimedStep& step : pass.steps) {
        const std::int64_t weight = speedOf(step, scoreSpeed) / unit;
        if (weight == changes.back().weight) continue;
        const Change& last = changes.back();
        changes.push_back({step.tick, last.weightedBefore + (step.tick - last.tick) * last.weight, weight});
    }
}

std::int64_t WeightedTicks::at(std::int64_t tick) const {
    // A default-made mapping leaves ticks as they are.
    if (changes.empty()) return tick;
    auto after = std::upper_bound(changes.begin(), changes.end(), tick,
                                  [](std::int64_t t, const Change& change) { return t < change.tick; });
    // The last change at or before the tick applies; ticks before the first change use the first.
    const Change& change = after == changes.begin() ? changes.front() : *(after - 1);
    return change.weightedBefore + (tick - change.tick) * change.weight;
}

std::int64_t RenderPlan::frameOf(std::int64_t tick) const {
    auto frames = [&](std::int64_t weighted) {
        // A weighted tick times the unit is a beat's milliseconds per tick, so dividing by ticks a
        // beat and 1000 gives seconds, times the sample rate frames, rounded to the nearest.
        return (weighted * framesNumerator + ticksDenominator / 2) / ticksDenominator;
    };
    // Ticks in the opening, or a pass of no length, which would make the division below divide by
    // zero.
    if (tick < openingTicks || passTicks <= 0) return frames(opening.at(tick));
    const std::int64_t loop = (tick - openingTicks) / passTicks;
    const std::int64_t within = (tick - openingTicks) % passTicks;
    // Without whole blocks, frames follow the score's timing exactly: the opening, then full
    // passes, then the part of this one.
    if (!wholeBlockPasses) return frames(opening.at(openingTicks) + loop * pass.at(passTicks) + pass.at(within));
    // Each pass of whole blocks: its ticks spread over them.
    const std::int64_t passWeight = std::max<std::int64_t>(pass.at(passTicks), 1);
    // Every pass spans exactly passFrames, and a tick's place within it scales by its weight over
    // the pass's, rounded to the nearest frame.
    return introFrames + loop * passFrames + (pass.at(within) * passFrames + passWeight / 2) / passWeight;
}

std::optional<std::string> renderProblem(const musiclib::PassTimeline& pass, std::int32_t millisecondsPerBeat,
                                         const RenderSettings& settings) {
    return renderProblem(pass, pass, millisecondsPerBeat, settings);
}

std::optional<std::string> renderProblem(const musiclib::PassTimeline& first, const musiclib::PassTimeline& later,
                                         std::int32_t millisecondsPerBeat, const RenderSettings& settings) {
    // The score's speed, unless every paragraph has a tempo of its own.
    if ((scoreSpeedPlays(first) || (settings.loops > 1 && scoreSpeedPlays(later))) && millisecondsPerBeat <= 0) {
        return "a speed of " + std::to_string(millisecondsPerBeat) + " ms a beat gives the notes no time";
    }
    if (first.steps.empty() || first.lengthTicks <= 0) return "the score plays nothing";
    if (settings.loops < 1) return "at least one pass is rendered";
    // The first pass once and the later one for every other loop: three loops give first plus
    // twice later.
    const double seconds = passSeconds(first, millisecondsPerBeat, first.lengthTicks) +
                           passSeconds(later, millisecondsPerBeat, later.lengthTicks) * (settings.loops - 1);
    if (seconds > kLongestRenderSeconds) {
        return "its " + std::to_string(static_cast<long long>(seconds)) + " s are longer than a render may be (" +
               std::to_string(static_cast<int>(kLongestRenderSeconds / 3600)) + " hours)";
    }
    return std::nullopt;
}

RenderPlan planRender(const musiclib::PassTimeline& pass, std::int32_t millisecondsPerBeat,
                      const RenderSettings& settings, int blockFrames) {
    return planRender(pass, pass, millisecondsPerBeat, settings, blockFrames);
}

RenderPlan planRender(const musiclib::PassTimeline& first, const musiclib::PassTimeline& later,
                      std::int32_t millisecondsPerBeat, const RenderSettings& settings, int blockFrames) {
    RenderPlan plan;
    // The single-timeline overloads pass the same object twice, so only two distinct timelines
    // with a loop tick are looped.
    const bool looped = &first != &later && first.loopTick.has_value();
    const std::int32_t unit = tempoUnit(first, later, millisecondsPerBeat);
    plan.opening = WeightedTicks(first, millisecondsPerBeat, unit);
    plan.pass = WeightedTicks(later, millisecondsPerBeat, unit);
    plan.passTicks = later.lengthTicks;
    // Milliseconds a weighted tick: the unit over the ticks a beat.
    plan.framesNumerator = std::int64_t{unit} * settings.sampleRate;
    plan.ticksDenominator = musiclib::kTicksPerBeat * 1000;
    if (!settings.seamless) {
        // Looped, the whole first pass is the opening and the later pass fills the remaining
        // loops.
        plan.openingTicks = looped ? first.lengthTicks : 0;
        plan.passes = looped ? settings.loops - 1 : settings.loops;
        plan.longestRingOutFrames = static_cast<std::int64_t>(kLongestRingSeconds * settings.sampleRate);
        return plan;
    }
    // Notes start on the synthesizer's block boundaries: a pass of whole
    // blocks puts every pass's notes at the same place within them. The pass
    // is at most half a block away from its length in the score.
    const double exactFrames = passSeconds(later, millisecondsPerBeat, later.lengthTicks) * settings.sampleRate;
    plan.wholeBlockPasses = true;
    // Rounded to the nearest whole number of blocks, at least one: 44100 exact frames in blocks of
    // 64 give 689 blocks, 44096 frames.
    plan.passFrames = std::max<std::int64_t>(blockFrames, std::llround(exactFrames / blockFrames) * blockFrames);
    if (looped) {
        plan.openingTicks = *first.loopTick;
        // Here the opening ends at the loop tick, and its frames follow the score's timing,
        // rounded.
        plan.introFrames = (plan.opening.at(plan.openingTicks) * plan.framesNumerator + plan.ticksDenominator / 2) /
                           plan.ticksDenominator;
        plan.crossfadeFrames =
            std::min<std::int64_t>(plan.introFrames, std::llround(kCrossfadeSeconds * settings.sampleRate));
    }
    const double ringFrames = kLongestRingSeconds * settings.sampleRate;
    // Enough lead-in passes to cover the longest ring, so the kept passes begin with earlier notes
    // still sounding; a ring of 1.5 passes gives 2.
    plan.leadInPasses = std::max(1, static_cast<int>(std::ceil(ringFrames / static_cast<double>(plan.passFrames))));
    plan.passes = plan.leadInPasses + settings.loops;
    return plan;
}

RenderResult renderPass(musiclib::SynthEngine& engine, const musiclib::PassTimeline& pass, const RenderPlan& plan,
                        const FrameSink& sink, const RenderProgress& progress) {
    return renderPass(engine, pass, pass, plan, sink, progress);
}

RenderResult renderPass(musiclib::SynthEngine& engine, const musiclib::PassTimeline& first,
                        const musiclib::PassTimeline& later, const RenderPlan& plan, const FrameSink& sink,
                        const RenderProgress& progress) {
    RenderResult result;
    std::vector<float> left(kChunkFrames), right(kChunkFrames), frames(2 * kChunkFrames);
    const std::int64_t keptStart = plan.keptStart();
    const std::int64_t passesEnd = plan.passesEnd();
    // The intro's frames kept, but for its last, which wait to fade into the
    // lead-in's last before the kept passes.
    const std::int64_t fadeFrom = plan.introFrames - plan.crossfadeFrames;
    const std::int64_t fadeInto = keptStart - plan.crossfadeFrames;
    // Holds the intro's last frames, left and right interleaved, until the fade into the lead-in's
    // last frames.
    std::vector<float> fading(static_cast<std::size_t>(2 * plan.crossfadeFrames));
    std::int64_t rendered = 0;

    // Renders `count` frames and interleaves those kept; returns how many
    // that is, and their peak.
    auto renderChunk = [&](std::int64_t count, float& peak) {
        engine.render(left.data(), right.data(), static_cast<int>(count));
        std::int64_t kept = 0;
        peak = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t frame = rendered + i;
            float l = left[static_cast<std::size_t>(i)], r = right[static_cast<std::size_t>(i)];
            if (frame >= fadeFrom && frame < plan.introFrames) {
                const auto at = static_cast<std::size_t>(2 * (frame - fadeFrom));
                fading[at] = l;
                fading[at + 1] = r;
                continue;
            }
            // The lead-in is rendered only for the tails it leaves; these frames are dropped.
            if (frame >= plan.introFrames && frame < fadeInto) continue;
            if (frame >= fadeInto && frame < keptStart) {
                const auto at = static_cast<std::size_t>(2 * (frame - fadeInto));
                // Each frame's weight is taken at its middle, so it rises from just above 0 to
                // just below 1 and neither side is ever wholly dropped.
                const float w = (static_cast<float>(frame - fadeInto) + 0.5f) / static_cast<float>(plan.crossfadeFrames);
                l = fading[at] * (1 - w) + l * w;
                r = fading[at + 1] * (1 - w) + r * w;
            }
            frames[static_cast<std::size_t>(2 * kept)] = l;
            frames[static_cast<std::size_t>(2 * kept + 1)] = r;
            peak = std::max({peak, std::fabs(l), std::fabs(r)});
            ++kept;
        }
        rendered += count;
        return kept;
    };
    auto keep = [&](std::int64_t count, float peak) {
        if (count == 0) return true;
        result.peak = std::max(result.peak, peak);
        result.frames += count;
        // A sink that returns false stops the render, leaving finished false.
        return sink(frames.data(), count);
    };
    auto renderTo = [&](std::int64_t frame) {
        while (rendered < frame) {
            float peak = 0;
            const std::int64_t kept = renderChunk(std::min(kChunkFrames, frame - rendered), peak);
            if (!keep(kept, peak)) return false;
            // Progress is rendered frames over passesEnd; false from it also stops the render.
            if (!progress(static_cast<double>(rendered) / static_cast<double>(passesEnd))) return false;
        }
        return true;
    };
    auto play = [&](const musiclib::TimedStep& step, std::int64_t tick) {
        // Renders up to the step's frame first, so its messages take effect there.
        if (!renderTo(plan.frameOf(tick))) return false;
        for (const std::uint32_t message : step.messages) {
            if (sm::isChannelMessage(message)) engine.send(message);  // a rest sends nothing
        }
        return true;
    };

    if (plan.openingTicks > 0) {
        for (const musiclib::TimedStep& step : first.steps) {
            // The opening's steps come from the first timeline, at their own ticks.
            if (inOpening(step, plan.openingTicks) && !play(step, step.tick)) return result;
        }
        if (plan.introFrames > 0) {
            // What the intro left sounding ends before the lead-in, which the file does not keep.
            if (!renderTo(plan.introFrames)) return result;
            // Sent at the intro's end, once the frames up to it are rendered.
            for (std::uint32_t channel = 0; channel < 16; ++channel) {
                engine.send(sm::make(sm::kControlChange | channel, kAllNotesOff));
            }
        }
    }
    for (int p = 0; p < plan.passes; ++p) {
        // Seamless lead-in passes come first in this count, so kept passes start after them.
        const std::int64_t passStart = plan.openingTicks + plan.passTicks * p;
        for (const musiclib::TimedStep& step : later.steps) {
            if (!play(step, passStart + step.tick)) return result;
        }
    }
    // Renders on to the last pass's end even when its last step comes earlier.
    if (!renderTo(passesEnd)) return result;
    // The last notes die away, up to the first chunk that is silent, which is not kept.
    const std::int64_t latest = passesEnd + plan.longestRingOutFrames;
    while (rendered < latest && engine.fluid().fluid_synth_get_active_voice_count(engine.synth()) > 0) {
        float peak = 0;
        const std::int64_t kept = renderChunk(std::min(kChunkFrames, latest - rendered), peak);
        // The first chunk below the silence level is dropped and ends the ring-out.
        if (peak < kSilence) break;
        if (!keep(kept, peak)) return result;
    }
    // Reached only when every step and the ring-out ran without the sink or progress stopping
    // them.
    result.finished = true;
    return result;
}

}  // namespace bgm
