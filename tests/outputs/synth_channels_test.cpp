// A player's channels on the shared synthesizer: the first on the output's
// own channel, each further one on a channel claimed for it, GM's percussion
// on the drum channel, and with none left to claim, the first.
#include <gtest/gtest.h>

#include <thread>

#include "music/short_message.h"
#include "outputs/synth/synth_channels.h"

namespace {

namespace sm = musiclib::short_message;

int channelOf(std::uint32_t message) { return sm::channel(sm::status(message)); }

TEST(SynthChannels, EachChannelOfThePlayerTakesOneOfTheSynthesizers) {
    std::vector<int> free = {4, 7};
    musiclib::SynthChannels channels(2, [&]() -> std::optional<int> {
        if (free.empty()) return std::nullopt;
        const int channel = free.front();
        free.erase(free.begin());
        return channel;
    });
    struct Case {
        std::uint32_t channel;
        int onSynth;
    };
    const Case cases[] = {
        {0, 2},  // the score's first channel: the output's own
        {1, 4},  // a second voice's instrument: claimed
        {9, 9},  // percussion: the drum channel every output shares
        {0, 2},  // and each keeps its channel
        {3, 7},
        {5, 2},  // none left: it shares the first
        {1, 4},
    };
    for (const Case& c : cases) {
        const std::uint32_t message = sm::make(sm::kNoteOn | c.channel, 60, 79);
        const std::uint32_t moved = channels.onSynth(message);
        EXPECT_EQ(channelOf(moved), c.onSynth) << "channel " << c.channel + 1;
        EXPECT_EQ(moved & ~0x0Fu, message & ~0x0Fu) << "only the channel changes";
    }
    EXPECT_EQ(channels.held(), (std::vector<int>{2, 4, 7}));
    EXPECT_EQ(channels.onSynth(0xF8), 0xF8u) << "a message of no channel is left as it is";
}

TEST(SynthChannels, TwoThreadsMeetingANewChannelClaimOneSynthChannel) {
    std::atomic<int> claims{0};
    musiclib::SynthChannels channels(0, [&]() -> std::optional<int> { return 1 + claims++; });
    std::uint32_t seen[2] = {};
    std::thread other([&] { seen[0] = channels.onSynth(sm::make(sm::kNoteOn | 6, 60, 79)); });
    seen[1] = channels.onSynth(sm::make(sm::kNoteOn | 6, 62, 79));
    other.join();
    EXPECT_EQ(claims.load(), 1);
    EXPECT_EQ(channelOf(seen[0]), channelOf(seen[1]));
}

}  // namespace
