/*
 * Tests MusicPlayer::play_single: when each step's message is sent, how long the voice lasts, and
 * how speed, volume and stop requests act while it plays. Fixture joins a HookedClock, a memory
 * recording and a player, so send times and elapsed time are read off a manual clock without any
 * real waiting. The clock runs a hook after each sleep; tests use it to change speed, volume or
 * the stop flag between one step's wait and the next step. The last two tests use the system
 * clock, one recording to memory and one to a MIDI file that is decoded afterwards.
 */
#include <gtest/gtest.h>

#include <functional>

#include "music.h"
#include "music/file_output.h"
#include "music/memory_output.h"
#include "music/midi_file.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A manual clock that runs a hook each time a voice sleeps on it, to change
// things in the middle of a step's wait.
class HookedClock : public musiclib::ManualClock {
public:
    // Called with a sleep count that starts at 1.
    std::function<void(int sleepNumber)> onSleep;
    // The hook runs after the base sleep returns. So whatever it changes takes effect from the
    // next step, not during the wait that just ended.
    void interruptibleSleepUntil(TimePoint deadline, const musiclib::Interrupt& interrupt) override {
        musiclib::ManualClock::interruptibleSleepUntil(deadline, interrupt);
        if (onSleep) onSleep(++sleeps);
    }

private:
    int sleeps = 0;
};

// Members are initialized in declaration order: the clock before the recording that uses it, and
// the recording before the player that takes its output. `output.record` is still read after
// `output.output` has been moved into the player.
struct Fixture {
    std::shared_ptr<HookedClock> clock = std::make_shared<HookedClock>();
    musiclib::MemoryRecording output = musiclib::makeMemoryRecording(clock);
    MusicPlayer player{std::move(output.output), clock};
    musiclib::Clock::TimePoint origin = clock->now();

    std::chrono::nanoseconds elapsed() const { return clock->now() - origin; }
    std::vector<musiclib::SentMessage> sent() const { return output.record->sent(); }
};

// The default beat is 500 ms. Note 1 starts at 0. The chord sends 64 and 67 together at 500 and,
// doubled by "-", lasts until 1500. The rest goes out at 1500, note 2 at 2000, and the voice ends
// at 2500.
TEST(PlaySingle, SendsEachStepAtItsStartAndEndsAfterTheLast) {
    Fixture f;
    f.player.setVolume(79);
    f.player.play_single("1 [3 5]- 0 2");
    const auto sent = f.sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].at, 0ms);
    EXPECT_EQ(sent[0].message, musiclib::noteOnMessage(79, 60));
    EXPECT_EQ(sent[1].at, 500ms);
    EXPECT_EQ(sent[2].at, 500ms);
    EXPECT_EQ(sent[2].message, musiclib::noteOnMessage(79, 67));
    EXPECT_EQ(sent[3].at, 1500ms);
    EXPECT_EQ(sent[3].message, musiclib::kRest);
    EXPECT_EQ(sent[4].at, 2000ms);
    EXPECT_EQ(f.elapsed(), 2500ms);
    EXPECT_EQ(f.player.finishedVoices, 1);
}

// Each deadline is counted from the voice's start, so the 3 ms lateness never adds up. Summed
// waits would send at 506 and 1009 instead of 503 and 1003.
TEST(PlaySingle, TimesEveryStepFromTheVoicesStartNotFromTheLastWake) {
    // Each wake comes 3 ms late; the next deadline still counts from the start.
    Fixture f;
    f.clock->onSleep = [&](int) { f.clock->advance(3ms); };
    f.player.play_single("1 2 3 4");
    const auto sent = f.sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1].at, 503ms);
    EXPECT_EQ(sent[2].at, 1003ms);
    EXPECT_EQ(sent[3].at, 1503ms);
}

// Five underscores halve 500 ms five times: 500 / 32 = 15.625 ms. With a sixth, the note is still
// sent but the step takes no time.
TEST(PlaySingle, ShortestLengths) {
    Fixture f;
    f.player.speed = 500;
    f.player.play_single("1_____");
    EXPECT_EQ(f.elapsed(), 15625us);
    Fixture g;
    g.player.play_single("1______");
    EXPECT_EQ(g.sent().size(), 1u);
    EXPECT_EQ(g.elapsed(), 0ms);
}

TEST(PlaySingle, SpeedZeroEndsEveryStepAtOnce) {
    Fixture f;
    f.player.speed = 0;
    f.player.play_single("1- 2-- 3");
    EXPECT_EQ(f.sent().size(), 3u);
    EXPECT_EQ(f.elapsed(), 0ms);
}

// The hook's first call comes after the first step's wait. So step two is sent at 500 ms and lasts
// the new 1000 ms, ending at 1500.
TEST(PlaySingle, ANewSpeedCountsFromTheNextStepOn) {
    Fixture f;
    f.clock->onSleep = [&](int sleep) {
        if (sleep == 1) f.player.speed = 1000;
    };
    f.player.play_single("1 2");
    const auto sent = f.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].at, 500ms) << "the sounding step keeps its length";
    EXPECT_EQ(f.elapsed(), 1500ms);
}

// The volume is changed during the first voice, yet both of its notes keep 79 in the bits above
// 16. Only the next play_single uses 100.
TEST(PlaySingle, VoiceKeepsTheVelocityItStartedWith) {
    Fixture f;
    f.player.setVolume(79);
    f.clock->onSleep = [&](int) { f.player.setVolume(100); };
    f.player.play_single("1 2");
    f.player.play_single("3");
    const auto sent = f.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].message >> 16, 79u);
    EXPECT_EQ(sent[1].message >> 16, 79u);
    EXPECT_EQ(sent[2].message >> 16, 100u);
}

// The stop lands after the 1000 ms wait of "1-", so neither 2 nor 3 is sent. The voice still
// counts as finished.
TEST(PlaySingle, StopDuringAStepLetsItFinishThenEnds) {
    Fixture f;
    f.clock->onSleep = [&](int) { f.player.stopRequested = true; };
    f.player.play_single("1- 2 3");
    EXPECT_EQ(f.sent().size(), 1u);
    EXPECT_EQ(f.elapsed(), 1000ms);
    EXPECT_EQ(f.player.finishedVoices, 1);
}

// A stop already set means no message at all, yet finishedVoices still rises.
TEST(PlaySingle, StopBeforeStartSendsNothing) {
    Fixture f;
    f.player.stopRequested = true;
    f.player.play_single("1 2");
    EXPECT_TRUE(f.sent().empty());
    EXPECT_EQ(f.player.finishedVoices, 1);
}

TEST(PlaySingle, UnclosedChordAndEmptyVoiceSendNothing) {
    Fixture f;
    f.player.play_single("[1 3");
    f.player.play_single("");
    EXPECT_TRUE(f.sent().empty());
    EXPECT_EQ(f.elapsed(), 0ms);
    EXPECT_EQ(f.player.finishedVoices, 2);
}

// The beat is INT_MAX milliseconds, about 24.8 days, and 200 dots lengthen the step. The elapsed
// time must exceed ten years, not wrap to a short or negative wait.
TEST(PlaySingle, HugeLengthsWaitLongWithoutOverflow) {
    Fixture f;
    f.player.speed = 2147483647;
    f.player.play_single("1" + std::string(200, '.') + " 2");
    EXPECT_EQ(f.sent().size(), 2u);
    EXPECT_GT(f.elapsed(), 24h * 365 * 10);
}

// Playing the same bad voice twice gives two reports in total: 'x' at column 3 and ']' at column
// 7, not four. Notes 1 and 2 are sent on both plays.
TEST(PlaySingle, ReportsABadVoiceOnceWithColumnAndCondition) {
    test::CapturedMessages messages;
    Fixture f;
    f.player.play_single("1 x 2 ]");
    f.player.play_single("1 x 2 ]");
    const auto reported = messages.messages();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NE(reported[0].find("column 3"), std::string::npos) << reported[0];
    EXPECT_NE(reported[0].find("c>='1' && c<='7'"), std::string::npos) << reported[0];
    EXPECT_NE(reported[0].find("\"1 x 2 ]\""), std::string::npos) << reported[0];
    EXPECT_NE(reported[1].find("column 7"), std::string::npos) << reported[1];
    EXPECT_NE(reported[1].find("isChord==1"), std::string::npos) << reported[1];
    EXPECT_EQ(f.sent().size(), 4u);  // everything else plays, both times
}

// Three passes report at least two problems and no more than kKeptProblems + 1 messages. The four
// playable steps are sent on every pass, even with a million length marks.
TEST(PlaySingle, EveryKindOfBadInputPlaysAndIsReportedOnceInFew) {
    test::CapturedMessages messages;
    Fixture f;
    std::string voice = "1 [[ ]] 8 9 x\t\r\x01\xff #^, 7" + std::string(300, '^') + " ";
    voice += "2" + std::string(1000000, '-') + " 3";
    for (int pass = 0; pass < 3; ++pass) f.player.play_single(voice);
    const auto reported = messages.messages();
    EXPECT_GE(reported.size(), 2u);
    EXPECT_LE(reported.size(), musiclib::VoiceInterpreter::kKeptProblems + 1);
    EXPECT_EQ(f.sent().size(), 3u * 4u);
}

// ---- real time ----------------------------------------------------------------

// Onsets through the system clock, measured from the first; the tolerance is
// loose enough for a loaded two-core machine, tight enough to catch a wait
// that sums its sleeps or ignores the length marks.
TEST(PlaySingleRealTime, OnsetsFollowTheScore) {
    auto shared = musiclib::makeMemoryRecording();
    MusicPlayer player(std::move(shared.output));
    // At 40 ms a beat: 2- lasts 80 ms, so 3 starts at 120; 3_ lasts 20 ms, so 4 starts at 140 and
    // 5 at 180.
    player.speed = 40;
    player.play_single("1 2- 3_ 4 5");
    const auto sent = shared.record->sent();
    ASSERT_EQ(sent.size(), 5u);
    const double expected[] = {0, 40, 120, 140, 180};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const double at = std::chrono::duration<double, std::milli>(sent[i].at - sent[0].at).count();
        EXPECT_NEAR(at, expected[i], test::slack(15.0)) << "onset " << i;
    }
}

TEST(PlaySingleRealTime, FileOutputRecordsWhatWasPlayed) {
    test::TempDir dir;
    const std::string path = dir.file("played.mid");
    {
        // The block ends the player before the file is read back.
        MusicPlayer player(musiclib::makeFileOutput(path, musiclib::systemClock()));
        player.setVolume(79);
        player.speed = 40;
        player.play_single("1 0 [3 5]");
    }
    const std::string bytes = test::readAll(path);
    const auto decoded = musiclib::decodeMidiFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 3u);  // the rest is not written
    EXPECT_EQ((*decoded)[0].message, musiclib::noteOnMessage(79, 60));
    EXPECT_EQ((*decoded)[1].message, musiclib::noteOnMessage(79, 64));
    EXPECT_EQ((*decoded)[2].message, musiclib::noteOnMessage(79, 67));
    const double gap = static_cast<double>((*decoded)[1].microseconds - (*decoded)[0].microseconds);
    // Note 1 and the rest 0 each last 40 ms, so the chord comes 80000 µs after the first note.
    EXPECT_NEAR(gap, 80000.0, test::slack(15000.0));
}

}  // namespace
