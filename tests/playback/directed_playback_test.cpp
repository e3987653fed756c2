// A score's directives as the player plays them, on a clock the test moves:
// the intro once and the loop after it, tempos from the paragraph they stand
// before, programs and drums on their channels, shares of the volume, and a
// pause that silences every channel the music played on. The same through
// file:, read back from the recording.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "music.h"
#include "music/file_output.h"
#include "music/memory_output.h"
#include "music/midi_file.h"
#include "music/short_message.h"
#include "recorded_bgm.h"
#include "sent_messages.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
namespace sm = musiclib::short_message;
using test::ms;
using test::Sent;
using test::operator+;

// Builds the expected note-on from noteOnMessage and ORs the channel into the status byte's low
// four bits, so channel must be 0 to 15; the default velocity 79 is the level the fixture's music
// plays at unless a test changes it.
Sent note(milliseconds at, int key, int channel = 0, int velocity = 79) {
    return {at, musiclib::noteOnMessage(velocity, key) | static_cast<std::uint32_t>(channel)};
}
// The program number goes in as the first data byte, and the channel is ORed into the
// program-change status.
Sent program(milliseconds at, int number, int channel) {
    return {at, sm::make(sm::kProgramChange | static_cast<std::uint32_t>(channel), static_cast<std::uint32_t>(number))};
}

// The tests that only wait for idle use the default Leap mode; the pause test passes Step and
// moves the clock itself.
struct DirectedBgm : test::RecordedBgm {
    explicit DirectedBgm(std::string score, musiclib::ManualClock::Mode mode = musiclib::ManualClock::Mode::Leap)
        : RecordedBgm(std::move(score), mode) {}
    // Plays `passes` passes to the end, and returns the pass-end callbacks' numbers.
    std::vector<int> playPasses(int passes) {
        // Both callbacks capture these locals by reference, so playback must reach idle before
        // this function returns.
        std::vector<int> ended;
        std::promise<void> idle;
        bgm->setPasses(passes);
        bgm->onPassEnd([&](int pass) { ended.push_back(pass); });
        bgm->onIdle([&] { idle.set_value(); });
        bgm->play();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from a void function; on
        // a timeout the pass numbers seen so far are still returned.
        EXPECT_EQ(idle.get_future().wait_for(10s), std::future_status::ready);
        return ended;
    }
    // Measures the manual clock from its zero TimePoint, so a test can check where the last pass
    // ended in score milliseconds.
    milliseconds now() const { return ms(clock->now() - musiclib::Clock::TimePoint{}); }
};

// Each step is 100 ms. Pass 1 plays the intro 1 (key 60) and then the loop 2 3 (62, 64) at 0, 100
// and 200 ms. Passes 2 and 3 play only the loop, at 300/400 and 500/600 ms, so the clock ends at
// 700 ms.
TEST(DirectedPlayback, TheIntroPlaysOnceAndEveryLaterPassBeginsAtTheLoop) {
    DirectedBgm f("100\n1\n\n#loop\n2 3\n");
    EXPECT_EQ(f.playPasses(3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(f.sent(), (std::vector<Sent>{note(0ms, 60), note(100ms, 62), note(200ms, 64), note(300ms, 62),
                                           note(400ms, 64), note(500ms, 62), note(600ms, 64)}));
    EXPECT_EQ(f.now(), 700ms);
}

// The loop paragraph holds only spaces, so it takes no time and each pass starts again from the
// intro. That gives one note at 0 and one at 100 ms, and position() already reports the finished
// pass while its callback runs.
TEST(DirectedPlayback, ALoopThatPlaysNoTimeLoopsTheWholeScore) {
    DirectedBgm f("100\n1\n\n#loop\n   \n");  // after the loop only a silent voice
    std::vector<int> positions;  // position()'s pass as each pass ends
    std::promise<void> idle;
    f.bgm->setPasses(2);
    f.bgm->onPassEnd([&](int) { positions.push_back(f.bgm->position().pass); });
    f.bgm->onIdle([&] { idle.set_value(); });
    f.bgm->play();
    ASSERT_EQ(idle.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(positions, (std::vector<int>{1, 2}));
    EXPECT_EQ(f.sent(), (std::vector<Sent>{note(0ms, 60), note(100ms, 60)}));
}
// The intro runs at 500 ms, so 1 sounds at 0. From the paragraph after #tempo 250, 2 and 3 come at
// 500 and 750, and the loop's 4 (key 65) at 1000. The second pass repeats only the loop, still at
// 250 ms, so it sounds at 1250 and the clock ends at 1500.
TEST(DirectedPlayback, ATempoHoldsFromTheParagraphAfterItOnEveryPass) {
    DirectedBgm f("500\n1\n\n#tempo 250\n2 3\n\n#loop\n4\n");
    f.playPasses(2);
    EXPECT_EQ(f.sent(),
              (std::vector<Sent>{note(0ms, 60), note(500ms, 62), note(750ms, 64), note(1000ms, 65), note(1250ms, 65)}));
    EXPECT_EQ(f.now(), 1500ms);
}

// Voice 1's named program is sent as 80 on channel 0. Voice 2 has no directive and gets program 0
// on channel 1. The drum voice goes to channel 9 with no program change. Every message of the
// second pass repeats 100 ms later.
TEST(DirectedPlayback, ProgramsComeBeforeTheFirstNoteOfEachPassOnTheVoicesChannels) {
    DirectedBgm f("100\n#voices 3\n#voice 1 program square lead\n#voice 3 drums\n1\n5,\n1\n");
    f.playPasses(2);
    const std::vector<Sent> pass = {program(0ms, 80, 0), note(0ms, 60, 0), program(0ms, 0, 1), note(0ms, 55, 1),
                                    note(0ms, 36, 9)};
    std::vector<Sent> expected = pass;
    for (Sent s : pass) expected.push_back({s.at + 100ms, s.message});
    EXPECT_EQ(f.sent(), expected);
}

// After setVolumeNow(100), voice 1 plays at the full 100 and the 50% voice at 50.
TEST(DirectedPlayback, AVolumeSetNowKeepsEachVoicesShare) {
    DirectedBgm f("100\n#voice 2 volume 50%\n1\n5\n");
    f.bgm->player.setVolumeNow(100);
    f.playPasses(1);
    EXPECT_EQ(f.sent(), (std::vector<Sent>{program(0ms, 0, 0), note(0ms, 60, 0, 100), program(0ms, 0, 1),
                                           note(0ms, 67, 1, 50)}));
}

// The drum voice takes channel 9. The test pauses at 150 ms and then steps the clock through the
// pause's deadlines.
TEST(DirectedPlayback, APauseSilencesEveryChannelTheMusicPlayedOn) {
    DirectedBgm f("100\n#voice 2 drums\n1---\n1---\n", musiclib::ManualClock::Mode::Step);
    f.bgm->setPasses(1);
    f.bgm->play();
    ASSERT_TRUE(f.clock->waitForSleeper());
    f.clock->advance(150ms);
    f.bgm->pause();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(f.clock->waitForSleeper());
        ASSERT_TRUE(f.clock->advanceToNextDeadline());
    }
    // Polls until the expected number of messages has arrived, or gives up after 10 s of real
    // time.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (f.sent().size() < 3 + 2 * 9 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    std::vector<std::uint32_t> allNotesOff;
    for (const Sent& s : f.sent()) {
        // Control change 123 is MIDI's All Notes Off. Only channels 0 and 9 carried music, so
        // exactly those two must receive it, in that order.
        if (sm::kind(sm::status(s.message)) == sm::kControlChange && sm::data1(s.message) == 123) {
            allNotesOff.push_back(s.message);
        }
    }
    EXPECT_EQ(allNotesOff, (std::vector<std::uint32_t>{sm::make(sm::kControlChange, 123),
                                                       sm::make(sm::kControlChange | 9, 123)}));
}

// Held notes through the file: output end where their steps do.
TEST(DirectedPlayback, AHeldVoiceRecordsItsNoteOffsThroughAFile) {
    test::TempDir dir;
    const std::string path = dir.file("held.mid");
    auto clock = std::make_shared<musiclib::ManualClock>(musiclib::ManualClock::Mode::Leap);
    {
        // The BGM lives in its own block so that its destructor has finished with the file before
        // the file is read back.
        BGM bgm(musiclib::ScoreText{"100\n#voice 1 hold\n1 2-\n"}, 79, musiclib::makeFileOutput(path, clock), clock);
        std::promise<void> idle;
        bgm.setPasses(1);
        bgm.onIdle([&] { idle.set_value(); });
        bgm.play();
        ASSERT_EQ(idle.get_future().wait_for(10s), std::future_status::ready);
    }
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file as bytes; the empty braces are the end-of-stream iterator.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    const auto messages = musiclib::decodeMidiFile(bytes);
    // decodeMidiFile gives an empty result when the bytes do not decode, and dereferencing it
    // would then be invalid.
    ASSERT_TRUE(messages);
    // Decoded times are 1000 times the step's milliseconds. The held 1 ends at 100000, exactly as
    // 2 starts, and 2- lasts two steps, so it ends at 300000.
    const std::vector<musiclib::TimedMessage> expected = {
        {0, sm::make(sm::kProgramChange, 0)},
        {0, musiclib::noteOnMessage(79, 60)},
        {100000, sm::make(sm::kNoteOff, 60)},
        {100000, musiclib::noteOnMessage(79, 62)},
        {300000, sm::make(sm::kNoteOff, 62)},
    };
    EXPECT_EQ(*messages, expected);
}

}  // namespace
