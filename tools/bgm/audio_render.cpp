#include "audio_render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "music/short_message.h"

namespace bgm {
namespace {

constexpr std::int64_t kChunkFrames = 4096;
// Below half of 16 bits' smallest step a sample is written as silence.
constexpr float kSilence = 0.5f / 32768.0f;

double passSeconds(const musiclib::PassTimeline& pass, std::int32_t millisecondsPerBeat) {
    return musiclib::ticksToMilliseconds(millisecondsPerBeat, pass.lengthTicks) / 1000.0;
}

}  // namespace

std::optional<std::string> renderProblem(const musiclib::PassTimeline& pass, std::int32_t millisecondsPerBeat,
                                         const RenderSettings& settings) {
    if (millisecondsPerBeat <= 0) {
        return "a speed of " + std::to_string(millisecondsPerBeat) + " ms a beat gives the notes no time";
    }
    if (pass.steps.empty() || pass.lengthTicks <= 0) return "the score plays nothing";
    if (settings.loops < 1) return "at least one pass is rendered";
    const double seconds = passSeconds(pass, millisecondsPerBeat) * settings.loops;
    if (seconds > kLongestRenderSeconds) {
        return "its " + std::to_string(static_cast<long long>(seconds)) + " s are longer than a render may be (" +
               std::to_string(static_cast<int>(kLongestRenderSeconds / 3600)) + " hours)";
    }
    return std::nullopt;
}

RenderPlan planRender(const musiclib::PassTimeline& pass, std::int32_t millisecondsPerBeat,
                      const RenderSettings& settings, int blockFrames) {
    RenderPlan plan;
    plan.passTicks = pass.lengthTicks;
    if (!settings.seamless) {
        plan.passes = settings.loops;
        plan.framesNumerator = std::int64_t{millisecondsPerBeat} * settings.sampleRate;
        plan.ticksDenominator = musiclib::kTicksPerBeat * 1000;
        plan.longestRingOutFrames = static_cast<std::int64_t>(kLongestRingSeconds * settings.sampleRate);
        return plan;
    }
    // Notes start on the synthesizer's block boundaries: a pass of whole
    // blocks puts every pass's notes at the same place within them. The pass
    // is at most half a block away from its length in the score.
    const double exactFrames = passSeconds(pass, millisecondsPerBeat) * settings.sampleRate;
    const std::int64_t passFrames =
        std::max<std::int64_t>(blockFrames, std::llround(exactFrames / blockFrames) * blockFrames);
    plan.framesNumerator = passFrames;
    plan.ticksDenominator = pass.lengthTicks;
    const double ringFrames = kLongestRingSeconds * settings.sampleRate;
    plan.leadInPasses = std::max(1, static_cast<int>(std::ceil(ringFrames / static_cast<double>(passFrames))));
    plan.passes = plan.leadInPasses + settings.loops;
    return plan;
}

RenderResult renderPass(musiclib::SynthEngine& engine, const musiclib::PassTimeline& pass, const RenderPlan& plan,
                        const FrameSink& sink, const RenderProgress& progress) {
    RenderResult result;
    std::vector<float> left(kChunkFrames), right(kChunkFrames), frames(2 * kChunkFrames);
    const std::int64_t keptStart = plan.keptStart();
    const std::int64_t passesEnd = plan.passesEnd();
    std::int64_t rendered = 0;

    // Renders `count` frames and interleaves those at or after the kept
    // start; returns how many that is, and their peak.
    auto renderChunk = [&](std::int64_t count, float& peak) {
        engine.render(left.data(), right.data(), static_cast<int>(count));
        const std::int64_t skip = std::clamp<std::int64_t>(keptStart - rendered, 0, count);
        rendered += count;
        peak = 0;
        for (std::int64_t i = skip; i < count; ++i) {
            frames[2 * (i - skip)] = left[i];
            frames[2 * (i - skip) + 1] = right[i];
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
        return count - skip;
    };
    auto keep = [&](std::int64_t count, float peak) {
        if (count == 0) return true;
        result.peak = std::max(result.peak, peak);
        result.frames += count;
        return sink(frames.data(), count);
    };
    auto renderTo = [&](std::int64_t frame) {
        while (rendered < frame) {
            float peak = 0;
            const std::int64_t kept = renderChunk(std::min(kChunkFrames, frame - rendered), peak);
            if (!keep(kept, peak)) return false;
            if (!progress(static_cast<double>(rendered) / static_cast<double>(passesEnd))) return false;
        }
        return true;
    };

    for (int p = 0; p < plan.passes; ++p) {
        const std::int64_t passStart = plan.passTicks * p;
        for (const musiclib::TimedStep& step : pass.steps) {
            if (!renderTo(plan.frameOf(passStart + step.tick))) return result;
            for (const std::uint32_t message : step.messages) {
                if (musiclib::short_message::isChannelMessage(message)) engine.send(message);  // a rest sends nothing
            }
        }
    }
    if (!renderTo(passesEnd)) return result;
    // The last notes die away, up to the first chunk that is silent, which is not kept.
    const std::int64_t latest = passesEnd + plan.longestRingOutFrames;
    while (rendered < latest && engine.fluid().fluid_synth_get_active_voice_count(engine.synth()) > 0) {
        float peak = 0;
        const std::int64_t kept = renderChunk(std::min(kChunkFrames, latest - rendered), peak);
        if (peak < kSilence) break;
        if (!keep(kept, peak)) return result;
    }
    result.finished = true;
    return result;
}

}  // namespace bgm
