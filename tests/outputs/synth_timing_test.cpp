// Notes placed in the synthesizer's audio at their send time plus one fixed
// delay, whatever the audio callbacks' rhythm: driven here with made-up
// callback times, and compared sample for sample with the same notes
// rendered at their exact frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "music/short_message.h"
#include "outputs/synth/render_clock.h"
#include "outputs/synth/synth_engine.h"
#include "outputs/synth/synth_renderer.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;
using musiclib::RenderClock;

constexpr double kRate = 44100;
constexpr int kPeriod = 512;

TimePoint at(double seconds) {
    return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds + 100));
}

TEST(RenderClock, StartsFromTheFirstCallbacksThatWaitedAndLearnsOnlyFromEarlierOnes) {
    RenderClock clock(kRate);
    const double period = kPeriod / kRate;
    // A new stream fills its buffer of six periods at once.
    for (int i = 0; i < 6; ++i) clock.callbackAt(at(1e-5 * i), i * kPeriod);
    EXPECT_FALSE(clock.started());
    EXPECT_EQ(clock.frameAt(at(0)), std::nullopt);
    // Then it waits for the stream, a period each time, and starts at the
    // earliest start that the first few of those imply.
    const double start = 0.020 - 6 * period;
    for (int i = 0; i < RenderClock::kWaitedBeforeStart; ++i) {
        EXPECT_FALSE(clock.started());
        const double late = i == 1 ? 0 : 0.001;
        clock.callbackAt(at(start + (6 + i) * period + late), (6 + i) * kPeriod);
    }
    ASSERT_TRUE(clock.started());
    EXPECT_EQ(clock.frameAt(at(start + 1.0)), 44100);

    struct Case {
        const char* what;
        double lateBy;  // seconds after the callback's own time
        int callbacks;
        double startMovesBy;
    };
    const Case cases[] = {
        {"late callbacks (a busy machine) leave it", 0.015, 3, 0},
        {"an earlier callback moves it back", -0.004, 1, -0.004},
    };
    double moved = 0;
    int frame = (6 + RenderClock::kWaitedBeforeStart) * kPeriod;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.callbacks; ++i, frame += kPeriod) {
            clock.callbackAt(at(start + moved + frame / kRate + c.lateBy), frame);
        }
        moved += c.startMovesBy;
        EXPECT_NEAR(static_cast<double>(*clock.frameAt(at(start + 1.0))), 44100 - moved * kRate, 1.0);
    }

    // After an underrun every callback comes 50 ms later (the earliest 46 ms):
    // the start follows at half a percent, not in one jump, and stops there.
    const double lostFrom = start + moved;
    auto movedSoFar = [&] { return moved + (44100 - static_cast<double>(*clock.frameAt(at(start + 1.0))) - moved * kRate) / kRate; };
    double elapsed = 0;
    for (int i = 0; elapsed < 12.0; ++i, frame += kPeriod, elapsed += period) {
        const double late = i == 0 ? 0.046 : 0.050;
        clock.callbackAt(at(lostFrom + frame / kRate + late), frame);
        if (std::fabs(elapsed - 2.0) < period / 2) {
            const double expected = (elapsed - 0.5) * RenderClock::kFollowRate;
            EXPECT_NEAR(movedSoFar() - moved, expected, 0.002) << "after 2 s";
        }
    }
    EXPECT_NEAR(movedSoFar() - moved, 0.046, 1.5 / kRate) << "after 12 s";
    EXPECT_EQ(clock.underruns(), 1) << "one time lost, however long it takes to follow";
}

TEST(RenderClock, AStreamWhoseClockDriftsSlowIsFollowedAndHasNotRunDry) {
    RenderClock clock(kRate);
    // A sound card 200 ppm slow against this machine's clock, for a minute
    // (12 ms in all), after a buffer of three periods filled at once.
    auto callbackTime = [](std::int64_t frame) { return frame < 3 * kPeriod ? 1e-5 * static_cast<double>(frame) : 0.010 + frame / kRate * (1 + 200e-6); };
    std::int64_t frame = 0;
    for (; callbackTime(frame) < 60.0; frame += kPeriod) clock.callbackAt(at(callbackTime(frame)), frame);
    ASSERT_TRUE(clock.started());
    EXPECT_EQ(clock.underruns(), 0) << "drift is no underrun";
    // Followed: the last callback's frames fall where it renders them, give
    // or take the jitter the clock lets pass.
    const std::int64_t last = frame - kPeriod;
    const double ahead = static_cast<double>(*clock.frameAt(at(callbackTime(last))) - last) / kRate;
    EXPECT_GE(ahead, -1.0 / kRate);
    EXPECT_LT(ahead, 0.003);
}

TEST(RenderClock, AStreamThatWasStoppedForSecondsIsReanchoredAtOnce) {
    RenderClock clock(kRate, 250ms);
    const double period = kPeriod / kRate;
    std::int64_t frame = 0;
    for (int i = 0; i < 4; ++i, frame += kPeriod) clock.callbackAt(at(i * period), frame);
    ASSERT_TRUE(clock.started());
    const double start = 0;
    EXPECT_EQ(clock.frameAt(at(start + 1.0)), 44100);
    // A late callback that the buffer covered (200 ms here) is no jump.
    for (int i = 0; i < 3; ++i, frame += kPeriod) clock.callbackAt(at(start + frame / kRate + 0.2), frame);
    EXPECT_EQ(clock.frameAt(at(start + 1.0)), 44100) << "a busy machine moved the clock";
    // The process was stopped for 5 s: the first callback after it comes 5 s
    // late, then the drained buffer of three periods fills at once, then the
    // callbacks wait for the stream again.
    const double stopped = 5.0;
    const std::int64_t resumedAt = frame;
    for (int i = 0; i < 3; ++i, frame += kPeriod) clock.callbackAt(at(start + resumedAt / kRate + stopped + 1e-5 * i), frame);
    for (int i = 0; i < 4; ++i, frame += kPeriod) clock.callbackAt(at(start + (frame - 3 * kPeriod) / kRate + stopped), frame);
    // The frames now fall 5 s later, less the buffer that was filled ahead.
    const double newStart = start + stopped - 3 * period;
    EXPECT_NEAR(static_cast<double>(*clock.frameAt(at(newStart + 20.0))), 20.0 * kRate, 64)
        << "the notes after the stop would sound seconds late";
    EXPECT_EQ(clock.underruns(), 0) << "a stopped process is no sign of a machine too busy for its periods";
}

// The largest difference, sample by sample, between a rendering and its reference.
float largestDifference(const std::vector<float>& rendered, const std::vector<float>& wanted) {
    float largest = 0;
    for (std::size_t i = 0; i < rendered.size() && i < wanted.size(); ++i) largest = std::max(largest, std::fabs(rendered[i] - wanted[i]));
    return largest;
}

// A new stream's callbacks: six that fill its buffer at once, then one a
// period from 10 ms on. A note that waited for the stream sounds from the
// callback that starts its clock.
constexpr int kFilledAtOnce = 6;
double freshStreamCallback(int i) { return i < kFilledAtOnce ? 1e-5 * i : 0.010 + (i - kFilledAtOnce) * kPeriod / kRate; }
constexpr std::int64_t kFirstSoundingFrame = (kFilledAtOnce + RenderClock::kWaitedBeforeStart - 1) * kPeriod;

// Renders through a SynthRenderer with callbacks at the given times, or, for
// the reference, sends each note at its frame exactly.
class SynthTiming : public testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        engine = musiclib::SynthEngine::create(musiclib::SynthSettings{}, whyNot);
        reference = musiclib::SynthEngine::create(musiclib::SynthSettings{}, whyNot);
        if (!engine || !reference) GTEST_SKIP() << whyNot;
    }

    std::vector<float> renderReference(const std::vector<std::pair<std::int64_t, std::uint32_t>>& notes, int total) {
        std::vector<float> left(total), right(total);
        int position = 0;
        auto renderUpTo = [&](int frame) {
            if (frame <= position) return;
            float* out[2] = {left.data() + position, right.data() + position};
            float* effects[4] = {out[0], out[1], out[0], out[1]};
            reference->fluid().fluid_synth_process(reference->synth(), frame - position, 4, effects, 2, out);
            position = frame;
        };
        for (const auto& [frame, message] : notes) {
            renderUpTo(static_cast<int>(frame));
            reference->send(message);
        }
        renderUpTo(total);
        return left;
    }

    std::unique_ptr<musiclib::SynthEngine> engine, reference;
};

TEST_F(SynthTiming, NotesLandAtTheirFramesWhateverTheCallbacksRhythm) {
    const auto delay = 15ms;
    musiclib::SynthRenderer renderer(*engine, kRate, delay);
    const double period = kPeriod / kRate;
    // The stream fills six periods at once, then waits a period each time;
    // some callbacks are late, one by 40 ms, and catch up at once.
    std::vector<std::pair<double, int>> callbacks;  // time, frames
    for (int i = 0; i < 6; ++i) callbacks.push_back({1e-5 * i, kPeriod});
    const double start = 0.010 - 6 * period;  // the first callback that waited
    for (int i = 6; i < 200; ++i) {
        double late = (i * 7 % 5) * 0.0008;   // up to 3.2 ms
        if (i == 6) late = 0;
        if (i >= 60 && i < 64) late = 0.040 - (i - 60) * period;  // a stall, then a burst
        callbacks.push_back({start + i * period + late, kPeriod});
    }
    // Notes sent a little after the clock started, 100 ms apart, in the
    // middle of a synthesizer block so that rounding cannot move a block.
    std::vector<std::pair<std::int64_t, std::uint32_t>> expected;
    std::vector<std::pair<double, std::uint32_t>> sends;
    for (int n = 0; n < 12; ++n) {
        const std::int64_t frame = 64 * (120 + 69 * n) + 32;
        const double sentAt = start + frame / kRate - std::chrono::duration<double>(delay).count();
        const std::uint32_t note = musiclib::short_message::noteOn(100, 60 + n);
        sends.push_back({sentAt, note});
        expected.push_back({frame, note});
    }
    const int total = 200 * kPeriod;
    std::vector<float> left(total), right(total);
    std::size_t sent = 0;
    int position = 0;
    for (const auto& [time, frames] : callbacks) {
        // What was sent before this callback is waiting in the renderer.
        while (sent < sends.size() && sends[sent].first <= time) {
            renderer.schedule(at(sends[sent].first), sends[sent].second);
            ++sent;
        }
        renderer.render(at(time), frames, left.data() + position, right.data() + position);
        position += frames;
    }
    const std::vector<float> wanted = renderReference(expected, total);
    int differing = 0;
    for (int i = 0; i < total; ++i) differing += std::fabs(left[i] - wanted[i]) > 1e-6f;
    EXPECT_EQ(differing, 0);
}

// Where a note of a stream whose first notes waited for it lands: `after`
// seconds after the first, which sounds at `firstFrame`.
std::int64_t frameAfterWaiting(double after, std::int64_t firstFrame) {
    return firstFrame + static_cast<std::int64_t>(std::lround(after * kRate));
}

TEST_F(SynthTiming, NotesSentBeforeTheStreamRunsKeepTheirSpacingAndTheFirstSoundsAtItsStart) {
    const auto delay = 15ms;
    const double period = kPeriod / kRate;
    struct Case {
        const char* what;
        double firstWaitedLateBy;  // the callbacks that start the clock, against the steady ones after
    };
    const Case cases[] = {
        {"a stream steady from its first callbacks", 0},
        // Seen on PulseAudio: the first callbacks that wait imply a start
        // 3 to 4 ms later than the steady ones; the notes after the first
        // would sound that much later than their spacing from it.
        {"a stream whose start settles earlier", 0.0035},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        musiclib::SynthRenderer renderer(*engine, kRate, delay);
        // Three notes sent 50 ms apart while the stream was closed.
        for (int n = 0; n < 3; ++n) renderer.schedule(at(-0.2 + 0.05 * n), musiclib::short_message::noteOn(100, 60 + 4 * n));
        const int total = 100 * kPeriod;
        std::vector<float> left(total), right(total);
        const int firstWaited = 6, steadyFrom = firstWaited + musiclib::RenderClock::kWaitedBeforeStart;
        auto callbackTime = [&](int i) {
            if (i < firstWaited) return 1e-5 * i;
            return 0.010 + (i - firstWaited) * period + (i < steadyFrom ? c.firstWaitedLateBy : 0);
        };
        for (int i = 0; i < 100; ++i) renderer.render(at(callbackTime(i)), kPeriod, left.data() + i * kPeriod, right.data() + i * kPeriod);
        // The first note at the frame where the clock started; the rest in step.
        const std::int64_t first = (steadyFrom - 1) * kPeriod;
        std::vector<std::pair<std::int64_t, std::uint32_t>> expected;
        for (int n = 0; n < 3; ++n) {
            expected.push_back({frameAfterWaiting(0.05 * n, first), musiclib::short_message::noteOn(100, 60 + 4 * n)});
        }
        const std::vector<float> wanted = renderReference(expected, total);
        EXPECT_LT(largestDifference(left, wanted), 1e-6f);
    }
}

TEST_F(SynthTiming, NotesSentWhileNoStreamOpenedAreNotReplayedWhenOneOpens) {
    const auto delay = 15ms;
    musiclib::SynthRenderer renderer(*engine, kRate, delay);
    const double period = kPeriod / kRate;
    // Eight seconds of notes while no audio device would open.
    for (int n = 0; n < 80; ++n) renderer.schedule(at(-8.0 + 0.1 * n), musiclib::short_message::noteOn(100, 40 + n % 30));
    // A device opens: what was sent since the opening began waits for the
    // stream and sounds at its start, and a note sent once it runs sounds at
    // its own time plus the delay, not eight seconds later.
    renderer.restart(at(-0.05));
    renderer.schedule(at(-0.02), musiclib::short_message::noteOn(100, 72));
    const int total = 100 * kPeriod;
    std::vector<float> left(total), right(total);
    const double later = 0.5;  // sent half a second after the first callback that waited
    bool laterSent = false;
    for (int i = 0; i < 100; ++i) {
        const double time = freshStreamCallback(i);
        if (!laterSent && time >= 0.010 + later - 6 * period) {
            renderer.schedule(at(0.010 + later - 6 * period), musiclib::short_message::noteOn(100, 76));
            laterSent = true;
        }
        renderer.render(at(time), kPeriod, left.data() + i * kPeriod, right.data() + i * kPeriod);
    }
    const std::int64_t first = kFirstSoundingFrame;
    // The notes of this stream keep their spacing with the one that waited
    // for it, which moved from its time to the callback that started the clock.
    const double sentApart = (0.010 + later - 6 * period) - (-0.02);
    const std::vector<float> wanted = renderReference(
        {{first, musiclib::short_message::noteOn(100, 72)}, {frameAfterWaiting(sentApart, first), musiclib::short_message::noteOn(100, 76)}},
        total);
    EXPECT_LT(largestDifference(left, wanted), 1e-6f);
}

TEST_F(SynthTiming, ATimelineBegunOnceTheStreamRunsIsNotHeldBackByTheWaitOfTheFirstNotes) {
    namespace sm = musiclib::short_message;
    const auto delay = 15ms;
    const double period = kPeriod / kRate;
    musiclib::SynthRenderer renderer(*engine, kRate, delay);
    const musiclib::Timeline music = 11, effect = 12, nextTune = 13;
    // The music's first note waits for the stream to start.
    renderer.schedule(at(-0.2), sm::noteOn(100, 60), music);
    const double start = 0.010 - 6 * period;  // the stream's clock: frame F at start + F / rate
    const std::int64_t first = kFirstSoundingFrame;
    // An effect begun once the stream runs, in the middle of a block.
    const std::int64_t effectFrame = 64 * 300 + 32;
    const double effectSent = start + effectFrame / kRate - std::chrono::duration<double>(delay).count();
    struct Send {
        double at;
        std::uint32_t message;
        musiclib::Timeline timeline;
        std::int64_t frame;  // where it sounds
    };
    const std::vector<Send> sends = {
        // The music goes on, held back as its first note was.
        {0.30, sm::noteOn(100, 64), music, frameAfterWaiting(0.50, first)},
        // The effect on a channel of its own sounds after the delay alone.
        {effectSent, sm::noteOn(100, 72) | 1u, effect, effectFrame},
        // A tune begun while the music's notes still wait on its channel
        // follows them, or the music's note off would cut it.
        {0.37, sm::noteOn(100, 67), nextTune, frameAfterWaiting(0.57, first)},
        // A sender that does not say is held back.
        {0.40, sm::noteOn(100, 76) | 2u, musiclib::kUntoldTimeline, frameAfterWaiting(0.60, first)},
    };
    const int total = 120 * kPeriod;
    std::vector<float> left(total), right(total);
    std::size_t sent = 0;
    for (int i = 0; i < 120; ++i) {
        for (; sent < sends.size() && sends[sent].at <= freshStreamCallback(i); ++sent) {
            renderer.schedule(at(sends[sent].at), sends[sent].message, sends[sent].timeline);
        }
        renderer.render(at(freshStreamCallback(i)), kPeriod, left.data() + i * kPeriod, right.data() + i * kPeriod);
    }
    std::vector<std::pair<std::int64_t, std::uint32_t>> expected = {{first, sm::noteOn(100, 60)}};
    for (const Send& send : sends) expected.push_back({send.frame, send.message});
    std::sort(expected.begin(), expected.end());
    const std::vector<float> wanted = renderReference(expected, total);
    EXPECT_LT(largestDifference(left, wanted), 1e-6f);
}

TEST_F(SynthTiming, ANoteSentAsTheStreamClosedIsKeptByTheStreamOpenedForIt) {
    namespace sm = musiclib::short_message;
    const auto delay = 15ms;
    const double period = kPeriod / kRate;
    musiclib::SynthRenderer renderer(*engine, kRate, delay);
    renderer.schedule(at(-3.0), sm::noteOn(100, 48));  // long before: dropped
    // Sent 30 ms before the stream opens again, as the old one closed; the
    // stream was asked for 40 ms before.
    renderer.schedule(at(-0.03), sm::noteOn(100, 72));
    renderer.restart(at(0.0), at(-0.04));
    const int total = 60 * kPeriod;
    std::vector<float> left(total), right(total);
    auto callbackTime = [&](int i) { return i < 6 ? 0.001 + 1e-5 * i : 0.010 + (i - 6) * period; };
    for (int i = 0; i < 60; ++i) renderer.render(at(callbackTime(i)), kPeriod, left.data() + i * kPeriod, right.data() + i * kPeriod);
    const std::vector<float> wanted = renderReference({{kFirstSoundingFrame, sm::noteOn(100, 72)}}, total);
    EXPECT_LT(largestDifference(left, wanted), 1e-6f);
}

TEST_F(SynthTiming, AtMostSoManyNotesWait) {
    musiclib::SynthRenderer renderer(*engine, kRate, 15ms);
    for (std::size_t n = 0; n < musiclib::SynthRenderer::kMostWaiting; ++n) {
        ASSERT_TRUE(renderer.schedule(at(0), musiclib::short_message::noteOn(1, 60))) << n;
    }
    EXPECT_FALSE(renderer.schedule(at(0), musiclib::short_message::noteOn(1, 60)));
    // Once the stream has taken them, there is room again.
    std::vector<float> left(kPeriod), right(kPeriod);
    for (int i = 0; i < 8; ++i) renderer.render(at(i < 2 ? 1e-5 * i : 0.010 + (i - 2) * kPeriod / kRate + 1.0), kPeriod, left.data(), right.data());
    EXPECT_TRUE(renderer.schedule(at(1.0), musiclib::short_message::noteOn(1, 60)));
}

TEST_F(SynthTiming, TheSumStaysBelowFullScaleAndAFadeEndsInSilence) {
    musiclib::SynthRenderer renderer(*engine, kRate, 0ms);
    // Ten loud notes on five channels at once: far past full scale unlimited.
    for (int channel = 0; channel < 5; ++channel) {
        for (int key : {48, 60}) {
            renderer.schedule(at(0), musiclib::short_message::make(musiclib::short_message::kNoteOn | channel, key, 127));
        }
    }
    const int total = 40 * kPeriod;
    std::vector<float> left(total), right(total);
    for (int i = 0; i < 40; ++i) {
        if (i == 20) renderer.fadeOut(30ms);
        const double time = i < 2 ? 1e-5 * i : 0.010 + (i - 2) * kPeriod / kRate;
        renderer.render(at(time), kPeriod, left.data() + i * kPeriod, right.data() + i * kPeriod);
    }
    float peak = 0, beforeFade = 0, stepAtFade = 0;
    for (int i = 0; i < total; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    for (int i = 10 * kPeriod; i < 20 * kPeriod; ++i) beforeFade = std::max(beforeFade, std::fabs(left[i]));
    for (int i = 20 * kPeriod; i < total; ++i) stepAtFade = std::max(stepAtFade, std::fabs(left[i] - left[i - 1]));
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(beforeFade, 0.5f);  // loud enough that the limit did its work
    const int fadeEnd = 20 * kPeriod + static_cast<int>(0.030 * kRate) + 1;
    for (int i = fadeEnd; i < total; ++i) ASSERT_EQ(left[i], 0.0f) << "frame " << i;
    EXPECT_TRUE(renderer.fadedOut());
    // No jump at the fade larger than the music's own.
    float musicStep = 0;
    for (int i = 10 * kPeriod; i < 20 * kPeriod; ++i) musicStep = std::max(musicStep, std::fabs(left[i] - left[i - 1]));
    EXPECT_LE(stepAtFade, musicStep * 1.01f);
}

}  // namespace

namespace {

namespace sm = musiclib::short_message;

TEST_F(SynthTiming, AllSoundOffSilencesEvenWithANoteOffAfterItInTheSameBlock) {
    // What follows all sound off in the same block must not bring back the
    // voices it cut as a release that rings for half a second.
    struct Case {
        const char* what;
        std::vector<std::uint32_t> messages;
        bool silent;
    };
    const Case cases[] = {
        {"all sound off", {sm::make(sm::kControlChange, 120)}, true},
        {"as a pause ends: all notes off, expression back",
         {sm::make(sm::kControlChange, 120), sm::make(sm::kControlChange, 123), sm::make(sm::kControlChange, 11, 127)},
         true},
        {"a note off", {sm::make(sm::kControlChange, 120), sm::make(sm::kNoteOff, 60)}, true},
        {"all notes off alone lets the notes ring out", {sm::make(sm::kControlChange, 123)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string whyNot;
        auto synth = musiclib::SynthEngine::create(musiclib::SynthSettings{}, whyNot);
        ASSERT_TRUE(synth) << whyNot;
        std::vector<float> left(kPeriod), right(kPeriod);
        for (int key : {60, 64, 67}) synth->send(sm::noteOn(79, key));
        for (int i = 0; i < 20; ++i) synth->mixInto(left.data(), right.data(), kPeriod);
        for (const std::uint32_t message : c.messages) synth->send(message);
        float peakAfter = 0;  // from the next block on, over 100 ms
        for (int i = 0; i < 9; ++i) {
            std::fill(left.begin(), left.end(), 0.0f);
            synth->mixInto(left.data(), right.data(), kPeriod);
            for (int f = i == 0 ? 64 : 0; f < kPeriod; ++f) peakAfter = std::max(peakAfter, std::fabs(left[f]));
        }
        if (c.silent) {
            EXPECT_EQ(peakAfter, 0.0f);
        } else {
            EXPECT_GT(peakAfter, 1e-3f);
        }
    }
}

TEST_F(SynthTiming, ASilencingNowIsSilentARampAfterTheNextCallbackAndTheRestPlaysOnTime) {
    const auto delay = 15ms;
    constexpr int kRamp = musiclib::SynthRenderer::kSilenceRampBlocks * 64;
    // A period shorter than the ramp carries it into the next callback.
    for (const int period : {128, 512, 1024}) {
        SCOPED_TRACE(testing::Message() << "period " << period);
        SetUp();  // engines from their start
        musiclib::SynthRenderer renderer(*engine, kRate, delay);
        const int callbacks = 64 * 300 / period;
        const int total = callbacks * period;
        // The clock starts from the third callback, on the second's start.
        const double start = 0.010 - 2.0 * period / kRate;
        auto callbackTime = [&](int i) { return i < 2 ? 1e-5 * i : start + i * period / kRate; };
        auto sentFor = [&](std::int64_t frame) { return start + frame / kRate - std::chrono::duration<double>(delay).count(); };
        const int silencedAt = 64 * 160 / period;  // the callback before which the silencing is asked
        const std::int64_t silentFrom = std::int64_t{silencedAt} * period + kRamp;
        const double call = callbackTime(silencedAt) - 0.0005;

        const std::uint32_t chord[] = {sm::noteOn(90, 60), sm::noteOn(90, 64), sm::noteOn(90, 67)};
        const std::uint32_t other = sm::make(sm::kNoteOn | 1, 55, 90), otherLater = sm::make(sm::kNoteOn | 1, 62, 90);
        const std::uint32_t waitingThen = sm::noteOn(90, 72), resumed = sm::noteOn(90, 69);
        std::vector<std::pair<double, std::uint32_t>> sends;
        for (const std::uint32_t note : chord) sends.push_back({sentFor(64 * 80 + 32), note});
        sends.push_back({sentFor(64 * 85 + 32), other});
        // Sent before the call, to sound after it: dropped.
        sends.push_back({sentFor(std::int64_t{silencedAt} * period + 64 * 3 + 32), waitingThen});
        // The player's own fade and silence, on its timeline from the call.
        for (int step = 1; step <= 6; ++step) sends.push_back({call + 0.005 * (step - 1), sm::make(sm::kControlChange, 11, 127 * (6 - step) / 6)});
        for (const std::uint32_t message : {sm::make(sm::kControlChange, 120), sm::make(sm::kControlChange, 123), sm::make(sm::kControlChange, 11, 127)}) {
            sends.push_back({call + 0.030, message});
        }
        // The other channel plays on, and the silenced one again after a resume.
        sends.push_back({sentFor(64 * 230 + 32), otherLater});
        sends.push_back({sentFor(64 * 240 + 32), resumed});
        std::stable_sort(sends.begin(), sends.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        std::vector<float> left(total), right(total);
        std::size_t sent = 0;
        for (int i = 0; i < callbacks; ++i) {
            while (sent < sends.size() && sends[sent].first <= callbackTime(i)) {
                if (i == silencedAt && sends[sent].first > call) break;
                renderer.schedule(at(sends[sent].first), sends[sent].second);
                ++sent;
            }
            if (i == silencedAt) renderer.silenceNow(1u << 0);
            renderer.render(at(callbackTime(i)), period, left.data() + i * period, right.data() + i * period);
        }

        std::vector<std::pair<std::int64_t, std::uint32_t>> before;
        for (const std::uint32_t note : chord) before.push_back({64 * 80 + 32, note});
        before.push_back({64 * 85 + 32, other});
        const std::vector<float> playing = renderReference(before, total);
        std::string whyNot;
        reference = musiclib::SynthEngine::create(musiclib::SynthSettings{}, whyNot);  // from its start again
        // The same notes cut where the ramp ends (FluidSynth's voices as the renderer leaves them).
        std::vector<std::pair<std::int64_t, std::uint32_t>> cut = before;
        cut.push_back({silentFrom, sm::make(sm::kControlChange, 120)});
        cut.push_back({64 * 230 + 32, otherLater});
        cut.push_back({64 * 240 + 32, resumed});
        const std::vector<float> after = renderReference(cut, total);
        float beforeDifference = 0, afterDifference = 0, musicStep = 0, rampStep = 0;
        for (std::int64_t f = 1; f < total; ++f) {
            const auto i = static_cast<std::size_t>(f);
            if (f < std::int64_t{silencedAt} * period) {
                beforeDifference = std::max(beforeDifference, std::fabs(left[i] - playing[i]));
                if (f > 64 * 90) musicStep = std::max(musicStep, std::fabs(left[i] - left[i - 1]));
            } else if (f < silentFrom) {
                rampStep = std::max(rampStep, std::fabs(left[i] - left[i - 1]));
            } else {
                afterDifference = std::max(afterDifference, std::fabs(left[i] - after[i]));
            }
        }
        EXPECT_LT(beforeDifference, 1e-6f);
        EXPECT_LT(afterDifference, 1e-6f) << "the silenced notes sound on, or the others moved";
        EXPECT_LE(rampStep, musicStep) << "the ramp clicks";
        // The resumed note is there, at its own time.
        float resumedPeak = 0;
        for (std::int64_t f = 64 * 240 + 32; f < std::min<std::int64_t>(total, 64 * 240 + 32 + 4410); ++f) {
            resumedPeak = std::max(resumedPeak, std::fabs(after[static_cast<std::size_t>(f)]));
        }
        EXPECT_GT(resumedPeak, 0.05f);
    }
}

}  // namespace
