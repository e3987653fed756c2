// The process's one synthesizer on a real audio stream (a sound server of
// the test's own): shared by its outputs, closed while idle, opened again
// for the next note, and ended with a fade rather than a hang or a cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "music/short_message.h"
#include "music/midi_output.h"
#include "outputs/synth/shared_synth.h"
#include "outputs/synth/synth_settings.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

// Waits until `condition` holds, at most `limit`; whether it held.
template <typename Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::chrono::milliseconds slack(int milliseconds) {
    return std::chrono::milliseconds(static_cast<int>(test::slack(milliseconds)));
}

TEST(SharedSynth, OutputsShareOneSynthesizerEachOnAChannelOfItsOwn) {
    std::string whyNot;
    auto first = musiclib::SharedSynth::acquire(musiclib::SynthSettings{}, whyNot);
    ASSERT_TRUE(first) << whyNot;
    auto second = musiclib::SharedSynth::acquire(musiclib::SynthSettings{}, whyNot);
    EXPECT_EQ(first, second);
    std::vector<int> channels;
    for (int i = 0; i < 15; ++i) channels.push_back(first->claimChannel().value_or(-1));
    std::sort(channels.begin(), channels.end());
    EXPECT_EQ(std::adjacent_find(channels.begin(), channels.end()), channels.end()) << "a channel given twice";
    EXPECT_EQ(std::count(channels.begin(), channels.end(), 9), 0) << "the drum channel was given";
    // A sixteenth would share a channel, and one's silencing would cut the other's notes.
    EXPECT_EQ(first->claimChannel(), std::nullopt);
    for (int channel : channels) first->releaseChannel(channel);
    EXPECT_EQ(first->claimChannel(), 0);
    first->releaseChannel(0);
}

TEST(SharedSynth, ASixteenthOutputIsRefusedWithTheReason) {
    std::vector<std::unique_ptr<musiclib::MidiOutput>> outputs;
    std::string whyNot;
    for (int i = 0; i < 15; ++i) {
        outputs.push_back(musiclib::openSynthOutput(musiclib::SynthSettings{}, whyNot));
        ASSERT_TRUE(outputs.back()) << whyNot;
    }
    EXPECT_EQ(musiclib::openSynthOutput(musiclib::SynthSettings{}, whyNot), nullptr);
    EXPECT_NE(whyNot.find("all 15 of the synthesizer's channels"), std::string::npos) << whyNot;
    outputs.pop_back();
    EXPECT_TRUE(musiclib::openSynthOutput(musiclib::SynthSettings{}, whyNot)) << "a channel given back is given again";
}

TEST(SharedSynth, AnIdleStreamClosesAndOpensAgainForTheNextNote) {
    musiclib::SynthSettings settings;
    settings.quietBeforeClosing = 300ms;
    std::string whyNot;
    auto synth = musiclib::SharedSynth::acquire(settings, whyNot);
    ASSERT_TRUE(synth) << whyNot;
    EXPECT_TRUE(synth->streamOpen());
    EXPECT_TRUE(within(slack(3000), [&] { return !synth->streamOpen(); })) << "the idle stream stayed open";
    synth->send(musiclib::short_message::noteOn(100, 60));
    EXPECT_TRUE(within(slack(2000), [&] { return synth->streamOpen(); })) << "the next note did not open it";
}

TEST(SharedSynth, TheLastToGoFadesWhatSoundsAndReturnsPromptly) {
    std::string whyNot;
    auto synth = musiclib::SharedSynth::acquire(musiclib::SynthSettings{}, whyNot);
    ASSERT_TRUE(synth) << whyNot;
    for (int key : {48, 55, 60, 64, 67}) synth->send(musiclib::short_message::noteOn(127, key));
    std::this_thread::sleep_for(200ms);
    const auto before = std::chrono::steady_clock::now();
    synth.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, slack(1000));
    // A new one opens afresh.
    EXPECT_TRUE(musiclib::SharedSynth::acquire(musiclib::SynthSettings{}, whyNot)) << whyNot;
}

}  // namespace
