// Playback against the score's one timeline, driven by a manual clock so that
// no test waits in real time: paragraph boundaries, the loop's wrap, a stall,
// a tempo change and a stop land where the score puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "music.h"
#include "music/memory_output.h"
#include "music/pass_schedule.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

milliseconds ms(std::chrono::nanoseconds at) { return std::chrono::duration_cast<milliseconds>(at); }

// A player on a clock that a test steps, deadline by deadline; playList runs
// on a thread of the test's, and whatever happens the clock lets it end.
struct SteppedPlayer {
    std::shared_ptr<musiclib::ManualClock> clock = std::make_shared<musiclib::ManualClock>(musiclib::ManualClock::Mode::Step);
    musiclib::MemoryRecording output = musiclib::makeMemoryRecording(clock);
    MusicPlayer player{std::move(output.output), clock};
    MusicList list{100};
    std::thread runner;

    explicit SteppedPlayer(const Lines& lines, int speed) {
        list.speed = speed;
        for (const std::string& line : lines) list.add(line);
        player.setVolume(79);
    }
    ~SteppedPlayer() {
        clock->leap();
        if (runner.joinable()) runner.join();
    }
    void start() {
        runner = std::thread([this] { player.playList(list); });
    }
    // Waits for the player to sleep and returns until when, from the start.
    milliseconds nextDeadline() {
        const auto deadline = clock->waitForSleeper();
        EXPECT_TRUE(deadline) << "the player should be waiting";
        return deadline ? ms(*deadline - musiclib::Clock::TimePoint{}) : -1ms;
    }
    void finish() { runner.join(); }
    std::vector<milliseconds> sentAt() const {
        std::vector<milliseconds> times;
        for (const auto& sent : output.record->sent()) times.push_back(ms(sent.at));
        return times;
    }
};

Lines mixedParagraphs(int count) {
    std::mt19937 random(7);
    const char* voices[] = {"1 2", "3- 0", "[1 3 5]_ 4.", "5,", "6^ 7 1^", "0_ 2_ 3_"};
    Lines lines{""};
    for (int i = 0; i < count; ++i) {
        lines.push_back(voices[random() % 6]);
        if (random() % 3 != 0) lines.push_back(voices[random() % 6]);  // else a voice alone
        lines.push_back("");
    }
    return lines;
}

// Every message is sent exactly where the pass's schedule puts it: the two
// voices start together and no paragraph boundary adds a moment.
TEST(Timeline, EveryStepOfAListSoundsOnTheSchedulesTimeline) {
    auto clock = std::make_shared<musiclib::ManualClock>();
    auto output = musiclib::makeMemoryRecording(clock);
    MusicPlayer player(std::move(output.output), clock);
    player.setVolume(79);
    MusicList list(20);
    for (const std::string& line : mixedParagraphs(150)) list.add(line);
    player.playList(list);

    const musiclib::PassTimeline pass = musiclib::schedulePass(list.lines, 79);
    const auto sent = output.record->sent();
    std::size_t i = 0;
    for (const musiclib::TimedStep& step : pass.steps) {
        for (const std::uint32_t message : step.messages) {
            ASSERT_LT(i, sent.size());
            EXPECT_EQ(sent[i].message, message) << "message " << i;
            EXPECT_EQ(sent[i].at, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::milli>(
                                      musiclib::ticksToMilliseconds(20, step.tick))))
                << "message " << i;
            ++i;
        }
    }
    EXPECT_EQ(i, sent.size());
    EXPECT_EQ(ms(clock->now() - musiclib::Clock::TimePoint{}), milliseconds(pass.lengthTicks * 20 / 32));
}

// The loop's next pass starts where the last one ended on the timeline.
TEST(Timeline, PassesFollowOneAnotherWithoutAGap) {
    test::TempDir dir;
    auto clock = std::make_shared<musiclib::ManualClock>(musiclib::ManualClock::Mode::Step);
    auto output = musiclib::makeMemoryRecording(clock);
    BGM music(dir.write("s.txt", "100\n1 2\n3\n\n4_\n"), 79, std::move(output.output), clock);
    music.play();
    // One pass: 0 60, 0 64, 100 62, 200 65; 250 ms long.
    while (output.record->sent().size() < 12) ASSERT_TRUE(clock->advanceToNextDeadline());
    music.stop();
    clock->leap();
    const auto sent = output.record->sent();
    const std::vector<milliseconds> onePass = {0ms, 0ms, 100ms, 200ms};
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(ms(sent[i].at), onePass[i % 4] + 250ms * static_cast<int>(i / 4)) << "message " << i;
    }
}

struct StallCase {
    std::string name;
    milliseconds stall;                  // how late the second step's wake comes
    std::vector<milliseconds> sentAt;
    milliseconds end;
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class StallTest : public testing::TestWithParam<StallCase> {};

// A short delay is caught up at once; a long one moves the rest of the
// music later, so the notes missed meanwhile are not sent in a burst.
TEST_P(StallTest, LateWakes) {
    SteppedPlayer f({"1 1 1 1 1"}, 100);
    f.start();
    EXPECT_EQ(f.nextDeadline(), 100ms);
    f.clock->advance(100ms + GetParam().stall);
    for (int i = 0; i < 4; ++i) f.clock->advanceToNextDeadline();
    f.finish();
    EXPECT_EQ(f.sentAt(), GetParam().sentAt);
    EXPECT_EQ(ms(f.clock->now() - musiclib::Clock::TimePoint{}), GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StallTest,
    testing::Values(StallCase{"onTime", 0ms, {0ms, 100ms, 200ms, 300ms, 400ms}, 500ms},
                    StallCase{"lateButCaughtUp", 20ms, {0ms, 120ms, 200ms, 300ms, 400ms}, 500ms},
                    StallCase{"stalledForASecond", 1000ms, {0ms, 1100ms, 1200ms, 1300ms, 1400ms}, 1500ms},
                    // Stalled past three steps: the next note sounds now, the rest follow in tempo.
                    StallCase{"stalledPastSeveralSteps", 250ms, {0ms, 350ms, 450ms, 550ms, 650ms}, 750ms}),
    [](const testing::TestParamInfo<StallCase>& info) { return info.param.name; });

struct TempoCase {
    std::string name;
    int newSpeed;
    std::vector<milliseconds> sentAt;
    milliseconds end;
};

void PrintTo(const TempoCase& c, std::ostream* out) { *out << c.name; }

class TempoTest : public testing::TestWithParam<TempoCase> {};

// A new speed, written while the second step sounds, counts from the next
// step on: what has sounded keeps its time, nothing bursts or stalls.
TEST_P(TempoTest, ChangeWhileASoundingStep) {
    SteppedPlayer f({"1 1 1 1"}, 20);
    f.start();
    f.clock->advanceToNextDeadline();  // the second step starts at 20 ms
    EXPECT_EQ(f.nextDeadline(), 40ms);
    f.player.speed = GetParam().newSpeed;
    while (f.clock->advanceToNextDeadline(100ms)) {
    }
    f.finish();
    EXPECT_EQ(f.sentAt(), GetParam().sentAt);
    EXPECT_EQ(ms(f.clock->now() - musiclib::Clock::TimePoint{}), GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(Cases, TempoTest,
                         testing::Values(TempoCase{"faster", 5, {0ms, 20ms, 40ms, 45ms}, 50ms},
                                         TempoCase{"slower", 40, {0ms, 20ms, 40ms, 80ms}, 120ms}),
                         [](const testing::TestParamInfo<TempoCase>& info) { return info.param.name; });

// A stop ends the list when the sounding steps end: a voice that has ended
// and waits for the paragraph's longer voice does not hold it up.
TEST(Timeline, AStopEndsWhenTheSoundingStepsEnd) {
    SteppedPlayer f({"1", "1 2 3 4", "", "5"}, 100);
    f.start();
    EXPECT_EQ(f.nextDeadline(), 100ms);
    f.clock->advanceToNextDeadline();
    EXPECT_EQ(f.nextDeadline(), 200ms);
    f.player.stopRequested = true;
    f.clock->advanceToNextDeadline();
    f.finish();
    EXPECT_EQ(f.sentAt(), (std::vector<milliseconds>{0ms, 0ms, 100ms}));
    EXPECT_EQ(ms(f.clock->now() - musiclib::Clock::TimePoint{}), 200ms);
}

// The stepped clock keeps threads in time with one another: two voices each
// played by a thread of its own land where they would on the real clock.
TEST(ManualClock, SteppedClockKeepsTwoSleepingThreadsInStep) {
    auto clock = std::make_shared<musiclib::ManualClock>(musiclib::ManualClock::Mode::Step);
    auto output = musiclib::makeMemoryRecording(clock);
    MusicPlayer player(std::move(output.output), clock);
    std::thread first([&] { player.play_single("1 2"); });
    std::thread second([&] { player.play_single("3- 4"); });
    for (const milliseconds deadline : {500ms, 1000ms}) {
        // Both threads sleep before time moves on.
        while (output.record->sent().size() < (deadline == 500ms ? 2u : 3u)) std::this_thread::yield();
        clock->waitForSleeper();
        clock->advanceTo(musiclib::Clock::TimePoint{} + deadline);
    }
    while (clock->advanceToNextDeadline(200ms)) {
    }
    first.join();
    second.join();
    std::vector<std::pair<milliseconds, std::uint32_t>> sent;
    for (const auto& s : output.record->sent()) sent.emplace_back(ms(s.at), s.message >> 8 & 0xFF);
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::pair<milliseconds, std::uint32_t>>{{0ms, 60}, {0ms, 64}, {500ms, 62}, {1000ms, 65}}));
}

}  // namespace
