#include "outputs/synth/synth_renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "music/short_message.h"
#include "outputs/synth/synth_engine.h"

namespace musiclib {
namespace {

// Below this a sample passes unchanged; above it is bent smoothly towards
// kCeiling, so that two players at full strength sum without clipping.
constexpr float kLimitFrom = 0.8f;
constexpr float kCeiling = 0.98f;
// Quieter than this (-60 dBFS) is not heard beside a program's own sounds: a
// note ringing on below it does not keep the stream open.
constexpr float kAudible = 1e-3f;
// FluidSynth's block: a control change takes effect from the next one.
constexpr int kBlockFrames = 64;
constexpr std::uint32_t kExpression = 11, kAllSoundOff = 120;

bool isNoteOn(std::uint32_t message) {
    namespace sm = short_message;
    return sm::kind(sm::status(message)) == sm::kNoteOn && sm::data2(message) > 0;
}

int channelOf(std::uint32_t message) { return short_message::channel(short_message::status(message)); }

float softLimit(float sample) {
    const float size = std::fabs(sample);
    if (size <= kLimitFrom) return sample;
    const float room = kCeiling - kLimitFrom;
    const float bent = kLimitFrom + room * std::tanh((size - kLimitFrom) / room);
    return std::copysign(bent, sample);
}

}  // namespace

SynthRenderer::SynthRenderer(SynthEngine& engine, double sampleRate, std::chrono::nanoseconds noteDelay,
                             std::chrono::nanoseconds bufferLength)
    : engine(engine),
      sampleRate(sampleRate),
      noteDelay(noteDelay),
      clock(sampleRate, std::max<std::chrono::nanoseconds>(RenderClock::kDefaultJumpAfter,
                                                           bufferLength + std::chrono::milliseconds(100))) {
    // Never grown on the audio thread.
    waiting.reserve(kMostWaiting);
    due.reserve(kMostWaiting);
    timelines.reserve(kTimelinesKept);
}

bool SynthRenderer::schedule(TimePoint sentAt, std::uint32_t message, Timeline timeline) {
    std::lock_guard<std::mutex> guard(lock);
    if (waiting.size() >= kMostWaiting) return false;
    const bool held = heldBack(timeline, channelOf(message));
    waiting.push_back({sentAt + noteDelay + (held ? shift : std::chrono::nanoseconds(0)), message, timeline, held});
    return true;
}

bool SynthRenderer::heldBack(Timeline timeline, int channel) {
    // Before the stream starts, the start holds back every note then waiting.
    if (!streamStarted) return false;
    if (timeline == kUntoldTimeline) return true;
    if (const std::optional<bool> held = heldBefore(timeline)) return *held;
    const bool follows = std::any_of(waiting.begin(), waiting.end(), [&](const Note& note) {
        return note.heldBack && channelOf(note.message) == channel;
    });
    remember(timeline, follows);
    return follows;
}

std::optional<bool> SynthRenderer::heldBefore(Timeline timeline) const {
    for (const auto& [known, held] : timelines) {
        if (known == timeline) return held;
    }
    return std::nullopt;
}

void SynthRenderer::remember(Timeline timeline, bool held) {
    if (timeline == kUntoldTimeline || heldBefore(timeline)) return;
    // Within the capacity reserved: the audio thread remembers too.
    if (timelines.size() == kTimelinesKept) timelines.erase(timelines.begin());
    timelines.emplace_back(timeline, held);
}

bool SynthRenderer::quietFor(std::chrono::nanoseconds span) const {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!waiting.empty()) return false;
    }
    const TimePoint audible{TimePoint::duration(lastAudible.load())};
    return std::chrono::steady_clock::now() - audible >= span;
}

bool SynthRenderer::hasWaiting() const {
    std::lock_guard<std::mutex> guard(lock);
    return !waiting.empty();
}

void SynthRenderer::restart(TimePoint now, std::optional<TimePoint> askedAt) {
    // Called while no stream renders.
    clock.reset();
    underrunsSeen = 0;
    fadePosition = 0;
    lastCallbackAt = now.time_since_epoch().count();
    std::lock_guard<std::mutex> guard(lock);
    // A note placed before then was sent more than the note delay before the
    // stream was asked for.
    const TimePoint keepFrom = askedAt.value_or(now);
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [&](const Note& note) { return note.at < keepFrom; }),
                  waiting.end());
    shift = std::chrono::nanoseconds(0);
    streamStarted = false;
    timelines.clear();
    fadeFrames = 0;
    fadeDone = false;
}

void SynthRenderer::setNoteDelay(std::chrono::nanoseconds delay) {
    std::lock_guard<std::mutex> guard(lock);
    noteDelay = delay;
}

void SynthRenderer::shiftWaitingNotesTo(TimePoint now) {
    // Called under the lock, when a new stream's clock starts.
    streamStarted = true;
    if (waiting.empty()) return;
    const TimePoint earliest =
        std::min_element(waiting.begin(), waiting.end(), [](const Note& a, const Note& b) { return a.at < b.at; })->at;
    const auto by = std::max(now - earliest, TimePoint::duration(0));
    for (Note& note : waiting) {
        note.at += by;
        note.heldBack = true;
        remember(note.timeline, true);
    }
    shift += by;
}

void SynthRenderer::takeFromShift(std::chrono::nanoseconds by) {
    by = std::min(by, shift);
    if (by <= std::chrono::nanoseconds(0)) return;
    for (Note& note : waiting) {
        if (note.heldBack) note.at -= by;
    }
    shift -= by;
}

void SynthRenderer::takeDueNotes(std::int64_t endFrame) {
    // Called under the lock.
    auto isDue = [&](const Note& note) { return clock.frameAt(note.at).value_or(0) < endFrame; };
    std::copy_if(waiting.begin(), waiting.end(), std::back_inserter(due), isDue);
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), isDue), waiting.end());
}

void SynthRenderer::render(TimePoint now, int frames, float* left, float* right) {
    lastCallbackAt = now.time_since_epoch().count();
    if (!ready.load()) {
        // The clock starts once there is sound, so the notes that waited
        // keep their spacing from then.
        clock.reset();
        framesRendered += frames;
        return;
    }
    const bool wasStarted = clock.started();
    const std::optional<TimePoint> startBefore = clock.startTime();
    clock.callbackAt(now, framesRendered);
    underrunsSeen = clock.underruns();
    if (wasStarted && now < settlingUntil && clock.startTime() < startBefore) owedToShift += *startBefore - *clock.startTime();
    due.clear();
    if (clock.started()) {
        // Never wait for a sender here: one preempted while holding the lock
        // would stall the audio. Its notes are taken at the next callback.
        std::unique_lock<std::mutex> guard(lock, std::try_to_lock);
        if (guard.owns_lock()) {
            if (!wasStarted) {
                // The notes that waited for this stream to start sound from now on.
                shiftWaitingNotesTo(now);
                settlingUntil = now + kSettling;
                owedToShift = std::chrono::nanoseconds(0);
            } else {
                takeFromShift(std::exchange(owedToShift, std::chrono::nanoseconds(0)));
            }
            takeDueNotes(framesRendered + frames);
        } else if (!wasStarted) {
            clock.reset();  // start at the next callbacks, the notes still waiting
        }
    }
    // Senders may interleave slightly out of order. Sorted by insertion, in
    // place: std::stable_sort may allocate, which the audio thread must not,
    // and the notes come nearly in order.
    for (std::size_t i = 1; i < due.size(); ++i) {
        const Note note = due[i];
        std::size_t j = i;
        for (; j > 0 && note.at < due[j - 1].at; --j) due[j] = due[j - 1];
        due[j] = note;
    }

    // A silencing asked since the last callback starts with this one's first frame.
    if (const std::uint16_t asked = silenceAsked.exchange(0); asked != 0) beginSilencing(asked);

    int position = 0;
    auto renderUpTo = [&](int frame) {
        if (frame <= position) return;
        engine.mixInto(left + position, right + position, frame - position);
        position = frame;
    };
    // The ramp steps a block at a time, from the callback's first frame on.
    int nextStep = 0;
    auto stepSilencingTo = [&](int frame) {
        for (; silencing != 0 && nextStep <= frame && nextStep < frames; nextStep += kBlockFrames) {
            renderUpTo(nextStep);
            silencingStep();
        }
    };
    for (const Note& note : due) {
        const std::int64_t frame = clock.frameAt(note.at).value_or(framesRendered) - framesRendered;
        const int at = static_cast<int>(std::clamp<std::int64_t>(frame, 0, frames));
        stepSilencingTo(at);
        renderUpTo(at);
        // A note sent after the silencing sounds: its channel is silent from here on.
        if (isNoteOn(note.message) && (silencing >> channelOf(note.message) & 1) != 0) endSilencing(channelOf(note.message));
        engine.send(note.message);
    }
    stepSilencingTo(frames);
    renderUpTo(frames);
    framesRendered += frames;

    applyFade(frames, left, right);
    float peak = 0;
    for (int i = 0; i < frames; ++i) peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
    // The limiter leaves every sample up to kLimitFrom as it is, and what it
    // bends stays above that: a quieter callback is left alone.
    if (peak > kLimitFrom) {
        for (int i = 0; i < frames; ++i) {
            left[i] = softLimit(left[i]);
            right[i] = softLimit(right[i]);
        }
    }
    if (peak > kAudible || !due.empty()) lastAudible = now.time_since_epoch().count();
}

void SynthRenderer::silenceNow(std::uint16_t channels) {
    if (channels == 0) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [&](const Note& note) {
                                         return isNoteOn(note.message) && (channels >> channelOf(note.message) & 1) != 0;
                                     }),
                      waiting.end());
    }
    silenceAsked.fetch_or(channels);
}

void SynthRenderer::beginSilencing(std::uint16_t channels) {
    for (int channel = 0; channel < 16; ++channel) {
        if ((channels >> channel & 1) == 0 || (silencing >> channel & 1) != 0) continue;
        int expression = 127;
        engine.fluid().fluid_synth_get_cc(engine.synth(), channel, static_cast<int>(kExpression), &expression);
        expressionBefore[static_cast<std::size_t>(channel)] = expression;
        silencingStepOf[static_cast<std::size_t>(channel)] = 0;
        silencing = static_cast<std::uint16_t>(silencing | 1u << channel);
    }
}

void SynthRenderer::silencingStep() {
    namespace sm = short_message;
    for (int channel = 0; channel < 16; ++channel) {
        if ((silencing >> channel & 1) == 0) continue;
        const int step = ++silencingStepOf[static_cast<std::size_t>(channel)];
        if (step > kSilenceRampBlocks) {
            endSilencing(channel);
            continue;
        }
        // Down by the same decibels each block, to -60 dBFS at the last; the
        // level follows the square of the expression.
        const double share = std::pow(10.0, -3.0 * step / kSilenceRampBlocks);
        const auto value = static_cast<std::uint32_t>(std::lround(expressionBefore[static_cast<std::size_t>(channel)] * std::sqrt(share)));
        engine.send(sm::make(sm::kControlChange | static_cast<std::uint32_t>(channel), kExpression, value));
    }
}

void SynthRenderer::endSilencing(int channel) {
    namespace sm = short_message;
    const auto status = sm::kControlChange | static_cast<std::uint32_t>(channel);
    engine.send(sm::make(status, kAllSoundOff));
    // What the timeline set the channel to, for the notes after.
    engine.send(sm::make(status, kExpression, static_cast<std::uint32_t>(expressionBefore[static_cast<std::size_t>(channel)])));
    silencing = static_cast<std::uint16_t>(silencing & ~(1u << channel));
}

void SynthRenderer::fadeOut(std::chrono::milliseconds length) {
    fadeFrames = std::max(1, static_cast<int>(sampleRate * static_cast<double>(length.count()) / 1000.0));
}

void SynthRenderer::applyFade(int frames, float* left, float* right) {
    const int length = fadeFrames.load();
    if (length == 0) return;
    for (int i = 0; i < frames; ++i) {
        const float gain = fadePosition >= length ? 0.0f : 1.0f - static_cast<float>(fadePosition) / length;
        left[i] *= gain;
        right[i] *= gain;
        if (fadePosition < length) ++fadePosition;
    }
    if (fadePosition >= length) fadeDone = true;
}

}  // namespace musiclib
