// The velocity a player sends stays within MIDI's 0..127, however it is set.
#include <gtest/gtest.h>

#include <climits>

#include "music.h"
#include "music/memory_output.h"
#include "support.h"

namespace {

// Each test builds a MusicPlayer on a manual clock with an in-memory recording output, sets its
// volume in some way, plays one note, and then checks the first MIDI message recorded and the
// messages captured meanwhile. playMiddleC does that setup and returns a Played. The cases compare
// the top byte of the packed note-on with the expected velocity, and check whether exactly one
// warning was reported.
struct Played {
    // Zero when nothing was recorded, so a missing note fails the comparison instead of indexing
    // an empty list.
    std::uint32_t firstMessage = 0;
    std::vector<std::string> messages;
};

// Plays middle C once on a clock that jumps to each deadline.
template <typename SetVolume>
Played playMiddleC(SetVolume setVolume) {
    // Made before the player, so it exists for the player's whole life; its messages are read only
    // after the player is gone.
    test::CapturedMessages captured;
    auto clock = std::make_shared<musiclib::ManualClock>();
    // shared.output is moved into the player while shared.record stays here, so what was sent can
    // be read after the player is destroyed.
    auto shared = musiclib::makeMemoryRecording(clock);
    {
        // The inner block ends the player before the recording is read, so anything sent up to and
        // during its destruction is included.
        MusicPlayer player(std::move(shared.output), clock);
        setVolume(player);
        player.play_single("1");
    }
    const auto sent = shared.record->sent();
    return Played{sent.empty() ? 0u : sent[0].message, captured.messages()};
}

// given goes to setVolume, sent is the velocity expected in the note-on, and reported says whether
// one warning naming both values must appear.
struct VolumeCase {
    int given;
    int sent;
    bool reported;
};

TEST(SetVolume, HoldsTheVelocityToMidiRangeAndSaysSoWhenItMust) {
    // Both ends of MIDI's range and of int: 128 becomes 127 with a warning, -1 becomes 0 with a
    // warning, and 0 and 127 pass silently.
    const VolumeCase cases[] = {
        {0, 0, false},    {1, 1, false},   {79, 79, false},     {127, 127, false},
        {128, 127, true}, {200, 127, true}, {300, 127, true},   {INT_MAX, 127, true},
        {-1, 0, true},    {INT_MIN, 0, true},
    };
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.given);
        const Played played = playMiddleC([&](MusicPlayer& player) { player.setVolume(c.given); });
        EXPECT_EQ(played.firstMessage, musiclib::noteOnMessage(c.sent, 60));
        // Everything above bit 16 must equal the velocity: 0x90 + 60*256 + 127*65536 shifted right
        // by 16 is 127, so a velocity spilling past its byte shows here.
        EXPECT_EQ(played.firstMessage >> 16, static_cast<std::uint32_t>(c.sent));
        if (c.reported) {
            ASSERT_EQ(played.messages.size(), 1u);
            EXPECT_EQ(played.messages[0], "volume " + std::to_string(c.given) +
                                              " is outside MIDI's 0..127; " + std::to_string(c.sent) +
                                              " is used");
        } else {
            EXPECT_TRUE(played.messages.empty());
        }
    }
}

TEST(SetVolume, SaysSoOncePerPlayer) {
    const Played played = playMiddleC([](MusicPlayer& player) {
        player.setVolume(300);
        player.setVolume(-5);
        player.setVolume(128);
    });
    // Three out-of-range settings give one warning, and the last one, 128, is the one held, so the
    // note goes out at 127.
    EXPECT_EQ(played.firstMessage >> 16, 127u);
    EXPECT_EQ(played.messages.size(), 1u);
}

// The field stays writable; what is packed into a note-on still fits its byte.
TEST(SetVolume, AVolumeWrittenDirectlyIsHeldWhenTheNoteIsPacked) {
    for (const auto& [written, sent] : {std::pair{300, 127u}, std::pair{-1, 0u}}) {
        // Assigning the field skips setVolume entirely, so the value is only held when the note is
        // packed, and the expected message is built by hand.
        const Played played = playMiddleC([&](MusicPlayer& player) { player.volume = written; });
        EXPECT_EQ(played.firstMessage, 0x90u + 60u * 256u + sent * 65536u) << written;
    }
}

TEST(SetVolume, ControllerHoldsItsVolumeToo) {
    test::TempDir dir;
    test::CapturedMessages captured;
    // A BGM made with volume 300 holds its player at 127 and reports it once, before anything is
    // played.
    BGM bgm(dir.write("score.txt", "500\n1\n"), 300, std::make_unique<musiclib::MemoryOutput>());
    EXPECT_EQ(bgm.player.volume, 127);
    EXPECT_EQ(captured.messages().size(), 1u);
}

}  // namespace
