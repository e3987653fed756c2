// What the listening tests rely on, on signals made here: drop-outs, clicks,
// how a sound ends, onsets found to a sample, and spacing against a score.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "audio_analysis.h"

namespace {

constexpr double kRate = 44100;

audio::Recording silence(double seconds) {
    audio::Recording recording;
    recording.sampleRate = kRate;
    recording.samples.assign(static_cast<std::size_t>(seconds * kRate), 0.0f);
    return recording;
}

std::size_t at(double seconds) { return static_cast<std::size_t>(std::lround(seconds * kRate)); }

// Adds a sine from `from` to `to` seconds; the phase counts from 0 s, so a
// stretch left out and resumed comes back mid-wave, as after a drop-out.
void addSine(audio::Recording& recording, double from, double to, double hertz, double amplitude) {
    for (std::size_t i = at(from); i < at(to) && i < recording.samples.size(); ++i) {
        recording.samples[i] += static_cast<float>(amplitude * std::sin(2 * M_PI * hertz * static_cast<double>(i) / kRate));
    }
}

// A struck string: a few harmonics that die away, starting at sample `start`.
void addNote(audio::Recording& recording, std::size_t start, double hertz, double amplitude) {
    for (std::size_t i = start; i < recording.samples.size(); ++i) {
        const double t = static_cast<double>(i - start) / kRate;
        double value = 0;
        for (int harmonic = 1; harmonic <= 4; ++harmonic) {
            value += std::sin(2 * M_PI * hertz * harmonic * t) / harmonic;
        }
        recording.samples[i] += static_cast<float>(amplitude * std::exp(-8 * t) * value);
    }
}

TEST(AudioAnalysis, DropoutsAreSilencesInsideTheMusicOfTwoMillisecondsOrMore) {
    struct Case {
        const char* what;
        double gapStart, gapLength;
        float gapLevel;  // the largest sample in the gap
        bool found;
    };
    const Case cases[] = {
        {"exact zeros, 10 ms", 0.500, 0.010, 0.0f, true},
        {"near silence, one 16-bit step, 4 ms", 0.300, 0.004, 1.0f / 32768, true},
        {"exact zeros, 2.5 ms", 0.700, 0.0025, 0.0f, true},
        {"exact zeros, 1 ms: too short to hear as a gap", 0.700, 0.001, 0.0f, false},
        {"quiet but audible, -60 dBFS", 0.500, 0.010, 0.001f, false},
    };
    for (const Case& c : cases) {
        audio::Recording recording = silence(1.2);
        addSine(recording, 0.1, 1.0, 220, 0.3);
        for (std::size_t i = at(c.gapStart); i < at(c.gapStart + c.gapLength); ++i) {
            recording.samples[i] = (i % 2 ? c.gapLevel : -c.gapLevel);
        }
        const auto span = audio::soundSpan(recording);
        ASSERT_TRUE(span) << c.what;
        EXPECT_NEAR(span->start, 0.1, 0.001) << c.what;
        EXPECT_NEAR(span->start + span->length, 1.0, 0.001) << c.what;
        const auto dropouts = audio::findDropouts(recording, span->start, span->start + span->length);
        ASSERT_EQ(dropouts.size(), c.found ? 1u : 0u) << c.what;
        if (c.found) {
            EXPECT_NEAR(dropouts[0].start, c.gapStart, 2 / kRate) << c.what;
            EXPECT_NEAR(dropouts[0].length, c.gapLength, 2 / kRate) << c.what;
        }
    }
}

TEST(AudioAnalysis, SilenceBeforeAndAfterTheMusicAndOutsideTheWindowIsNoDropout) {
    audio::Recording recording = silence(1.0);
    addSine(recording, 0.2, 0.4, 440, 0.3);
    addSine(recording, 0.6, 0.8, 440, 0.3);
    // The whole recording: only the gap between the two stretches counts.
    const auto whole = audio::findDropouts(recording, 0, 1.0);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_NEAR(whole[0].start, 0.4, 0.001);
    EXPECT_NEAR(whole[0].length, 0.2, 0.001);
    // A window that ends before the second stretch has no sound after the gap.
    EXPECT_TRUE(audio::findDropouts(recording, 0.2, 0.5).empty());
    EXPECT_TRUE(audio::findDropouts(recording, 0.25, 0.35).empty());
}

TEST(AudioAnalysis, JumpsAreStepsFarLargerThanTheMusicsOwn) {
    // Cut at a peak of a 220 Hz sine (0.3 at 1/(4 * 220) s into a period).
    const double peak = 100.25 / 220;
    struct Case {
        const char* what;
        double gapFrom, gapTo;  // zeros in the sine, or none
        std::vector<double> jumps;
    };
    const Case cases[] = {
        {"a plain sine", 0, 0, {}},
        {"a drop-out that starts and ends at peaks", peak, peak + 10.0 / 220, {peak, peak + 10.0 / 220}},
        {"cut at a zero crossing and resumed at a peak", 100.0 / 220, peak + 10.0 / 220, {peak + 10.0 / 220}},
    };
    for (const Case& c : cases) {
        audio::Recording recording = silence(1.0);
        addSine(recording, 0.1, 0.9, 220, 0.3);
        for (std::size_t i = at(c.gapFrom); i < at(c.gapTo); ++i) recording.samples[i] = 0;
        const auto jumps = audio::findJumps(recording);
        // The sine's own start and end at 0.1 and 0.9 s are at zero crossings: no jump.
        ASSERT_EQ(jumps.size(), c.jumps.size()) << c.what;
        for (std::size_t i = 0; i < jumps.size(); ++i) {
            EXPECT_NEAR(jumps[i].seconds, c.jumps[i], 2 / kRate) << c.what;
            EXPECT_GT(jumps[i].step, 0.25) << c.what;
            EXPECT_LT(jumps[i].ownStep, 0.05) << c.what;
        }
    }
    // A step of a quiet sound is no click, however sudden.
    audio::Recording quiet = silence(0.5);
    addSine(quiet, 0.1, peak - 0.2, 220, 0.005);
    EXPECT_TRUE(audio::findJumps(quiet).empty());
}

TEST(AudioAnalysis, AnEndingIsACutOrAFade) {
    const double peak = 100.25 / 220;
    // Cut at a peak, about -13 dBFS: the level holds to the last sample.
    audio::Recording cut = silence(1.0);
    addSine(cut, 0.1, peak, 220, 0.3);
    // Cut at a zero crossing at -30 dBFS RMS: no large step, but no fade either.
    audio::Recording quietCut = silence(1.0);
    addSine(quietCut, 0.1, 100.0 / 220, 220, 0.0447);
    // A 50 ms fade to nothing.
    audio::Recording fade = silence(1.0);
    addSine(fade, 0.1, 0.5, 220, 0.3);
    for (std::size_t i = at(0.45); i < at(0.5); ++i) {
        fade.samples[i] *= static_cast<float>(static_cast<double>(at(0.5) - i) / static_cast<double>(at(0.05)));
    }
    // A note that rings out by itself.
    audio::Recording rangOut = silence(6.0);
    addNote(rangOut, at(0.1), 220, 0.3);

    const auto cutEnd = audio::endOfSound(cut);
    ASSERT_TRUE(cutEnd);
    EXPECT_NEAR(cutEnd->seconds, peak, 2 / kRate);
    EXPECT_NEAR(cutEnd->levelDbfs, -13.5, 1.0);
    EXPECT_NEAR(cutEnd->lastLevelDbfs, cutEnd->levelDbfs, 3.0);
    EXPECT_GT(cutEnd->lastStep, 5 * cutEnd->ownStep);
    EXPECT_FALSE(cutEnd->faded());

    const auto quietCutEnd = audio::endOfSound(quietCut);
    ASSERT_TRUE(quietCutEnd);
    EXPECT_NEAR(quietCutEnd->levelDbfs, -30, 1.0);
    EXPECT_FALSE(quietCutEnd->faded());

    const auto fadeEnd = audio::endOfSound(fade);
    ASSERT_TRUE(fadeEnd);
    EXPECT_NEAR(fadeEnd->seconds, 0.5, 0.001);
    EXPECT_LT(fadeEnd->lastLevelDbfs, fadeEnd->levelDbfs - 20);
    EXPECT_TRUE(fadeEnd->faded());

    const auto rangOutEnd = audio::endOfSound(rangOut);
    ASSERT_TRUE(rangOutEnd);
    EXPECT_GT(rangOutEnd->seconds, 1.0);
    EXPECT_TRUE(rangOutEnd->faded());

    EXPECT_FALSE(audio::endOfSound(silence(0.1)));
}

TEST(AudioAnalysis, ANoteMovedInTimeIsFoundMovedByAsMuchOverNotesStillRinging) {
    // Notes 125 ms apart, each over the ones before it, low and high, louder
    // and quieter; then the same with each note moved by its own amount, as a
    // late note-on moves it. Found near the written places, each note moves
    // by its own amount, within the 3 ms that the notes still ringing, moved
    // too, blur it by at worst (1 ms mostly).
    const double hertz[] = {65.4, 261.6, 523.3, 98.0, 329.6, 130.8, 392.0, 196.0};
    const double amplitude[] = {0.2, 0.15, 0.15, 0.2, 0.12, 0.2, 0.1, 0.15};
    const std::size_t moved[] = {0, 37, 441, 5, 300, 1, 882, 150};  // up to 20 ms
    audio::Recording onTime = silence(1.5), late = silence(1.5);
    for (std::size_t i = 0; i < 8; ++i) {
        addNote(onTime, at(0.1 + 0.125 * static_cast<double>(i)), hertz[i], amplitude[i]);
        addNote(late, at(0.1 + 0.125 * static_cast<double>(i)) + moved[i], hertz[i], amplitude[i]);
    }
    const std::vector<double> onsets = audio::findOnsets(onTime);
    ASSERT_EQ(onsets.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const double written = 0.1 + 0.125 * static_cast<double>(i);
        EXPECT_NEAR(onsets[i], written, 0.012) << "note " << i;
        const double reference = audio::refineOnset(onTime, written, 0.03, 0.03);
        EXPECT_NEAR(reference, written, 0.012) << "note " << i;
        const double shift = audio::refineOnset(late, written, 0.03, 0.03) - reference;
        EXPECT_NEAR(shift, static_cast<double>(moved[i]) / kRate, 0.003) << "note " << i;
    }
}

TEST(AudioAnalysis, SpacingIsComparedIntervalByInterval) {
    const std::vector<double> grid = {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75};
    struct Case {
        const char* what;
        std::vector<double> heard;  // from an origin of its own
        std::size_t intervals, missed, unmatched;
        double firstError, maxError;
    };
    const Case cases[] = {
        {"as written", {3.0, 3.125, 3.25, 3.375, 3.5, 3.625, 3.75}, 6, 0, 0, 0, 0},
        {"one note 10 ms late", {3.0, 3.125, 3.25, 3.385, 3.5, 3.625, 3.75}, 6, 0, 0, 0, 0.010},
        {"the first note 30 ms early", {2.97, 3.125, 3.25, 3.375, 3.5, 3.625, 3.75}, 6, 0, 0, 0.030, 0},
        {"a note not heard", {3.0, 3.125, 3.25, 3.5, 3.625, 3.75}, 4, 1, 0, 0, 0},
        {"a rise heard between notes", {3.0, 3.125, 3.19, 3.25, 3.375, 3.5, 3.625, 3.75}, 6, 0, 1, 0, 0},
        // A stall moves the rest of the music later: one interval shows it.
        {"the timeline moved 40 ms later", {3.0, 3.125, 3.25, 3.415, 3.54, 3.665, 3.79}, 6, 0, 0, 0, 0.040},
    };
    for (const Case& c : cases) {
        const audio::SpacingReport report = audio::compareSpacing(c.heard, grid, 0.05);
        EXPECT_EQ(report.intervals, c.intervals) << c.what;
        EXPECT_EQ(report.missed, c.missed) << c.what;
        EXPECT_EQ(report.unmatched, c.unmatched) << c.what;
        EXPECT_TRUE(report.firstHeard) << c.what;
        EXPECT_NEAR(report.firstError, c.firstError, 1e-9) << c.what;
        EXPECT_NEAR(report.maxError, c.maxError, 1e-9) << c.what;
    }
    // Two voices starting together are one onset of the score.
    const auto together = audio::compareSpacing({1.0, 1.125, 1.25}, {0, 0, 0.125, 0.125, 0.25}, 0.05);
    EXPECT_EQ(together.intervals, 2u);
    EXPECT_EQ(together.missed, 0u);
    EXPECT_EQ(audio::compareSpacing({}, grid, 0.05).missed, grid.size());
}

TEST(AudioAnalysis, TheNinetyFifthPercentileLeavesTheRareWorstOut) {
    std::vector<double> grid, heard;
    for (int i = 0; i <= 100; ++i) {
        grid.push_back(0.125 * i);
        heard.push_back(0.125 * i + (i == 50 ? 0.020 : i % 2 ? 0.002 : 0));
    }
    const audio::SpacingReport report = audio::compareSpacing(heard, grid, 0.05);
    EXPECT_EQ(report.intervals, 100u);
    EXPECT_NEAR(report.maxError, 0.018, 1e-9);  // 20 ms late after a note 2 ms late
    EXPECT_NEAR(report.p95Error, 0.002, 1e-9);
}

// A note that starts at `start` seconds, between samples if need be: a 2 ms
// rise (so that it is band-limited enough to sample at any fraction) into a
// few harmonics that die away.
void addNoteAt(audio::Recording& recording, double start, double hertz, double amplitude) {
    for (std::size_t i = 0; i < recording.samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate - start;
        if (t <= 0) continue;
        const double rise = t < 0.002 ? 0.5 - 0.5 * std::cos(M_PI * t / 0.002) : 1.0;
        double value = 0;
        for (int harmonic = 1; harmonic <= 4; ++harmonic) value += std::sin(2 * M_PI * hertz * harmonic * t) / harmonic;
        recording.samples[i] += static_cast<float>(amplitude * rise * std::exp(-8 * t) * value);
    }
}

TEST(AudioAnalysis, AStretchIsFoundInTheRecordingToAFractionOfASample) {
    struct Case {
        const char* what;
        double delaySamples;  // of the recording against the reference
        double noise;         // amplitude of the recording's noise
    };
    const Case cases[] = {
        {"in place", 0, 0},
        {"half a sample late", 0.5, 0},
        {"37.3 samples late, with noise at -40 dB", 37.3, 0.01},
        {"12.6 samples early", -12.6, 0},
        {"10 ms and a fraction late, with noise", 441.71, 0.01},
    };
    for (const Case& c : cases) {
        const double delay = c.delaySamples / kRate;
        audio::Recording reference = silence(0.5), recording = silence(0.5);
        // The note looked for, and one still ringing from before, in both.
        for (audio::Recording* r : {&reference, &recording}) {
            const double shift = r == &recording ? delay : 0;
            addNoteAt(*r, 0.05 + shift, 196, 0.3);
            addNoteAt(*r, 0.2 + shift, 330, 0.4);
        }
        std::uint32_t state = 12345;  // the same noise every run
        for (float& sample : recording.samples) {
            state = state * 1664525u + 1013904223u;
            sample += static_cast<float>(c.noise * (static_cast<double>(state) / 4294967296.0 - 0.5));
        }
        const audio::Match match = audio::matchStretch(reference, 0.197, 0.240, recording, -0.015, 0.015);
        EXPECT_NEAR(match.shift * kRate, c.delaySamples, 0.05) << c.what;
        EXPECT_GT(match.correlation, 0.99) << c.what;
        EXPECT_FALSE(match.atEdge) << c.what;
    }
}

TEST(AudioAnalysis, AStretchOutsideTheShiftsSearchedIsFoundAtTheirEdge) {
    // A swell without a period of its own, so that nearer is always better.
    const auto addSwell = [](audio::Recording& recording, double start) {
        for (std::size_t i = at(start); i < at(start + 0.04); ++i) {
            const double t = static_cast<double>(i) / kRate - start;
            recording.samples[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * t / 0.04));
        }
    };
    audio::Recording reference = silence(0.5), recording = silence(0.5);
    addSwell(reference, 0.2);
    addSwell(recording, 0.23);
    const audio::Match match = audio::matchStretch(reference, 0.195, 0.245, recording, -0.010, 0.010);
    EXPECT_TRUE(match.atEdge);
    EXPECT_NEAR(match.shift, 0.010, 1.0 / kRate);
    // Nothing to match in silence.
    EXPECT_EQ(audio::matchStretch(reference, 0.0, 0.1, recording, -0.01, 0.01).correlation, 0.0);
}

}  // namespace
