// The synthesizer's periods: short ones only where its audio thread may run
// at real-time priority, the long default elsewhere (said once), and a
// latency asked for made of periods that fit it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/configuration.h"
#include "music/messages.h"
#include "outputs/synth/synth_settings.h"
#include "outputs/synth/synth_system.h"

namespace {

using namespace std::chrono_literals;

TEST(SynthSettings, ShortPeriodsOnlyWhereTheAudioThreadMayRunAtRealTimePriority) {
    std::vector<std::string> said;
    const musiclib::MessageHandler before = musiclib::setMessageHandler([&](const std::string& message) { said.push_back(message); });
    const musiclib::SynthSettings first = musiclib::synthSettingsFor(musiclib::Configuration{});
    const musiclib::SynthSettings second = musiclib::synthSettingsFor(musiclib::Configuration{});
    musiclib::setMessageHandler(before);
    const musiclib::SynthSettings defaults;
    if (musiclib::realtimeAudioGranted(defaults.realtimePriority)) {
        EXPECT_EQ(first.periodSize, musiclib::kShortPeriodSize);
        EXPECT_EQ(first.periods, musiclib::kShortPeriods);
        EXPECT_EQ(first.senderMargin, musiclib::kShortSenderMargin);
        EXPECT_TRUE(first.longerWhenRunningDry);
        EXPECT_TRUE(said.empty());
    } else {
        EXPECT_EQ(first.periodSize, musiclib::kLongPeriodSize);
        EXPECT_EQ(first.periods, 3);
        EXPECT_EQ(first.senderMargin, musiclib::kLongSenderMargin);
        EXPECT_FALSE(first.longerWhenRunningDry);
        // Said once a process, however many players.
        EXPECT_LE(said.size(), 1u);
    }
    EXPECT_EQ(second.periodSize, first.periodSize);
}

TEST(SynthSettings, ALatencyAskedForIsMadeOfPeriodsThatFitIt) {
    struct Case {
        std::chrono::milliseconds latency;
        int periodSize, periods;
    };
    const Case cases[] = {
        {5ms, 256, 2},      // at least two
        {20ms, 256, 4},     // 882 frames
        {45ms, 256, 8},     // 1984.5 frames, under two long periods
        {100ms, 1024, 5},   // 4410 frames
        {1000ms, 1024, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency.count());
        musiclib::Configuration configuration;
        configuration.latency = c.latency;
        const musiclib::SynthSettings settings = musiclib::synthSettingsFor(configuration);
        EXPECT_EQ(settings.periodSize, c.periodSize);
        EXPECT_EQ(settings.periods, c.periods);
        EXPECT_FALSE(settings.longerWhenRunningDry) << "a latency asked for is kept";
    }
}

}  // namespace
