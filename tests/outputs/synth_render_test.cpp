// The synthesizer rendered offline, deterministically: the notes a player
// sends come out at the right samples with the right pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio_analysis.h"
#include "music/voice.h"
#include "outputs/synth/synth_engine.h"

namespace {

constexpr double kRate = 44100;

// Renders `seconds` of audio, sending each step of `voice` at its start.
audio::Recording renderVoice(const std::string& voice, int speed, double seconds, int velocity = 79) {
    // Reports why the engine could not be created; the empty recording returned then makes each
    // test's later checks fail as well.
    std::string whyNot;
    auto engine = musiclib::SynthEngine::create(musiclib::SynthSettings{}, whyNot);
    EXPECT_TRUE(engine) << whyNot;
    audio::Recording recording;
    if (!engine) return recording;
    const musiclib::VoiceSchedule schedule = musiclib::scheduleVoice(voice, velocity);
    const auto total = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> left(total), right(total);
    std::size_t rendered = 0;
    // Renders only the frames not yet rendered, clamped to `total`, so a step at or before the
    // frame already reached renders nothing and `rendered` never goes back.
    auto renderUpTo = [&](std::size_t frame) {
        frame = std::min(frame, total);
        if (frame > rendered) engine->render(&left[rendered], &right[rendered], static_cast<int>(frame - rendered));
        rendered = std::max(rendered, frame);
    };
    for (const musiclib::Step& step : schedule.steps) {
        renderUpTo(static_cast<std::size_t>(musiclib::ticksToMilliseconds(speed, step.startTick) / 1000 * kRate));
        // Sent after rendering up to the step's start, so the messages take effect from that frame
        // on.
        for (const std::uint32_t message : step.messages) engine->send(message);
    }
    // Renders the tail after the last step up to the full length.
    renderUpTo(total);
    recording.sampleRate = kRate;
    recording.samples.resize(total);
    // Averages the two channels into the one-channel recording the analysis reads.
    for (std::size_t i = 0; i < total; ++i) recording.samples[i] = 0.5f * (left[i] + right[i]);
    return recording;
}

TEST(SynthRender, NotesStartOnTimeWithTheirPitch) {
    const audio::Recording recording = renderVoice("1 3 5 1^ 6,", 400, 2.6);
    const std::vector<double> onsets = audio::findOnsets(recording);
    const int keys[] = {60, 64, 67, 72, 57};
    ASSERT_EQ(onsets.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // The tolerance of 0.012 s is about 529 frames at 44100 frames a second.
        EXPECT_NEAR(onsets[i], 0.4 * static_cast<double>(i), 0.012) << "onset " << i;
        EXPECT_NEAR(audio::keyOfFrequency(audio::pitchAt(recording, onsets[i])), keys[i], 0.3) << "note " << i;
    }
    // Checks the absolute tuning of the first key, which rounding to a key number within 0.3 would
    // not catch.
    EXPECT_NEAR(audio::pitchAt(recording, onsets[0]), 261.6, 2.0);
}

TEST(SynthRender, ChordsSoundAllTheirNotes) {
    const audio::Recording recording = renderVoice("[1 3 5] [2 4# 6]", 600, 1.5);
    const std::vector<double> onsets = audio::findOnsets(recording);
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_NEAR(onsets[1], 0.6, 0.012);
    // Each chord's three keys must all be present at that chord's onset.
    for (int key : {60, 64, 67}) EXPECT_GT(audio::presenceAt(recording, onsets[0], audio::frequencyOfKey(key)), 0.2) << key;
    for (int key : {62, 66, 69}) EXPECT_GT(audio::presenceAt(recording, onsets[1], audio::frequencyOfKey(key)), 0.2) << key;
    // A key that is not played stays weak.
    EXPECT_LT(audio::presenceAt(recording, onsets[0], audio::frequencyOfKey(70)), 0.1);
}

TEST(SynthRender, RestsAreSilentAndVolume79IsClearlyAudible) {
    const audio::Recording silent = renderVoice("0 0 0", 200, 0.8);
    // Rests send no note, so the output must stay below -90 dBFS.
    EXPECT_LT(audio::peakDbfs(silent), -90.0);
    const audio::Recording note = renderVoice("1", 500, 1.0, 79);
    EXPECT_GT(audio::peakDbfs(note), -20.0);
    EXPECT_LT(audio::peakDbfs(note), -10.0);
    // A dense chord of both voices still leaves headroom.
    const audio::Recording chord = renderVoice("[1, 3, 5, 1 3 5 1^ 3^]", 500, 1.0, 79);
    // Above -1 dBFS would leave the chord close to clipping.
    EXPECT_LT(audio::peakDbfs(chord), -1.0);
}

}  // namespace

namespace {

TEST(SynthRender, ARepeatedKeyStartsAgain) {
    const audio::Recording recording = renderVoice("1 3 5 7 1 3 5 7", 250, 2.4);
    const std::vector<double> onsets = audio::findOnsets(recording);
    // Eight onsets: each repeat of the same key must be heard again, not merged into the note
    // before it.
    ASSERT_EQ(onsets.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(onsets[i], 0.25 * static_cast<double>(i), 0.012) << "onset " << i;
}

}  // namespace
