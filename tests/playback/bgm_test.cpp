/*
 * Tests the BGM controller's background loop against an in-memory recording. It covers what the
 * constructor reads, looping, and how stop, destruction and repeated play() meet the loop thread.
 * It also checks that a missing or zero-speed score neither plays on nor spins. Timings run on the
 * real steady clock, so bounds widen through test::slack. Each test builds a Controller, which
 * writes its score to a temporary file and keeps a handle on the recording so sent messages can
 * still be counted after the BGM is destroyed.
 */
#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

#include "music.h"
#include "music/memory_output.h"
#include "support.h"
#include "test_platform.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Converts a steady-clock duration to fractional seconds, e.g. 20 ms gives 0.02, for the timing
// bounds below.
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Members are destroyed in reverse order, so bgm goes first while record and dir still exist.
// output.output is moved into the BGM, leaving record as the only usable handle.
struct Controller {
    test::TempDir dir;
    musiclib::MemoryRecording output = musiclib::makeMemoryRecording();
    std::shared_ptr<musiclib::MemoryOutput> record = output.record;
    std::unique_ptr<BGM> bgm;

    explicit Controller(const std::string& score) {
        bgm = std::make_unique<BGM>(dir.write("score.txt", score), 79, std::move(output.output));
    }
    std::size_t sentCount() const { return record->sent().size(); }
};

TEST(Bgm, ReadsTheScoreAndSetsTheVolumeButPlaysNothingYet) {
    Controller c("250\n1 2\n3\n");
    // The score's first line is the speed; lines keeps an empty entry in its place, then each
    // following line.
    EXPECT_EQ(c.bgm->list.speed, 250);
    EXPECT_EQ(c.bgm->list.lines, (std::vector<std::string>{"", "1 2", "3"}));
    EXPECT_EQ(c.bgm->player.volume, 79);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(c.sentCount(), 0u);
}

TEST(Bgm, LoopsUntilStoppedWithoutAPauseBetweenPasses) {
    Controller c("10\n1 2\n");
    c.bgm->play();
    std::this_thread::sleep_for(300ms);
    c.bgm->stop();
    c.bgm.reset();
    const auto sent = c.record->sent();
    ASSERT_GE(sent.size(), 10u);
    EXPECT_EQ(sent[0].message, musiclib::noteOnMessage(79, 60));
    EXPECT_EQ(sent[1].message, musiclib::noteOnMessage(79, 62));
    // Key 60 again as the third message: the second pass starts right after the second step.
    EXPECT_EQ(sent[2].message, musiclib::noteOnMessage(79, 60));
    // Pass after pass, key 60 every 20 ms.
    const double pass = seconds(sent[4].at - sent[2].at) * 1000;
    EXPECT_NEAR(pass, 20.0, test::slack(8.0));
}

TEST(Bgm, StopDuringALongNoteEndsWhenItsStepEnds) {
    Controller c("100\n1--- 2\n");  // a 400 ms note
    c.bgm->play();
    std::this_thread::sleep_for(50ms);
    const auto stopped = Clock::now();
    c.bgm->stop();
    EXPECT_LT(seconds(Clock::now() - stopped), test::slack(0.05));  // stop itself returns at once
    c.bgm.reset();
    const double waited = seconds(Clock::now() - stopped);
    // The 400 ms note started near 0 and stop came at about 50 ms. Destruction waits out the
    // note's step, so it takes between 0.25 s and 0.4 s plus slack, and the 2 is never sent.
    EXPECT_GT(waited, 0.25);
    EXPECT_LT(waited, 0.4 + test::slack(0.15));
    EXPECT_EQ(c.sentCount(), 1u);
}

TEST(Bgm, DestroyingAControllerThatNeverStartedReturnsAtOnce) {
    const auto start = Clock::now();
    { Controller c("100\n1--------------------\n"); }
    EXPECT_LT(seconds(Clock::now() - start), test::slack(0.2));
}

TEST(Bgm, DestroyingWhilePlayingWaitsForTheLoopAndItsVoices) {
    Controller c("20\n1 2 3 4\n5 6 7 1^\n");
    c.bgm->play();
    std::this_thread::sleep_for(70ms);
    c.bgm.reset();  // no stop first
    const std::size_t atDestruction = c.sentCount();
    std::this_thread::sleep_for(60ms);
    // An unchanged count after destruction shows the loop and its voices had ended before reset()
    // returned.
    EXPECT_EQ(c.sentCount(), atDestruction);
    EXPECT_GT(atDestruction, 0u);
}

// The loop tests the controller's own request, which playList's clearing of
// stopRequested at the start of a pass cannot undo.
TEST(Bgm, AStopBeforeAPassBeginsIsNotSwallowed) {
    // A speed of 0 makes a list that plays no time, the case in which the loop waits instead of
    // ending by itself.
    Controller c("0\n1 2\n");
    c.bgm->stop();
    c.bgm->play_thread();  // returns instead of looping forever
    EXPECT_EQ(c.sentCount(), 0u);
}

TEST(Bgm, PlayAgainAfterAStopAndAfterTheLoopEnded) {
    Controller c("10\n1\n");
    c.bgm->play();
    std::this_thread::sleep_for(40ms);
    c.bgm->stop();
    c.bgm->play();  // waits for the old loop, then starts a new one
    std::this_thread::sleep_for(40ms);
    const std::size_t whilePlaying = c.sentCount();
    std::this_thread::sleep_for(60ms);
    EXPECT_GT(c.sentCount(), whilePlaying);
    c.bgm->stop();
    std::this_thread::sleep_for(30ms);
    c.bgm->play();
    std::this_thread::sleep_for(60ms);
    const std::size_t again = c.sentCount();
    std::this_thread::sleep_for(60ms);
    EXPECT_GT(c.sentCount(), again);
}

TEST(Bgm, PlayWhilePlayingStartsNoSecondLoop) {
    Controller c("20\n1\n");
    c.bgm->play();
    c.bgm->play();
    c.bgm->play();
    std::this_thread::sleep_for(400ms);
    c.bgm.reset();
    // One loop plays a note every 20 ms: about 20; three loops would give 60.
    EXPECT_LE(c.sentCount(), 26u);
    EXPECT_GE(c.sentCount(), 10u);
}

TEST(Bgm, MissingFilePlaysNothingAndDoesNotSpin) {
    test::CapturedMessages messages;
    auto shared = musiclib::makeMemoryRecording();
    auto bgm = std::make_unique<BGM>("/nonexistent/song.txt", 79, std::move(shared.output));
    // The unreadable file is reported once, at construction.
    EXPECT_EQ(messages.messages().size(), 1u);
    const double cpuBefore = test::processCpuSeconds();
    bgm->play();
    std::this_thread::sleep_for(300ms);
    // Under 0.1 s of process CPU across 300 ms of play shows the loop waits rather than spins.
    EXPECT_LT(test::processCpuSeconds() - cpuBefore, test::slack(0.1));
    bgm->stop();
    bgm.reset();
    EXPECT_TRUE(shared.record->sent().empty());
}

// A loop that waits because its list plays no time is not "already
// playing": a score loaded into the list then plays at the next play().
TEST(Bgm, PlayAfterLoadingAScoreIntoAnIdleLoopPlaysIt) {
    test::TempDir dir;
    test::CapturedMessages messages;
    auto shared = musiclib::makeMemoryRecording();
    BGM music(dir.file("missing.txt"), 79, std::move(shared.output));
    music.play();
    std::this_thread::sleep_for(50ms);
    // Reloads the list in place while the loop waits; the next play() must then sound it.
    music.list.readFile(dir.write("song.txt", "20\n1 2\n"), false);
    music.play();
    const auto deadline = Clock::now() + 2s;
    while (shared.record->sent().size() < 4 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    music.stop();
    EXPECT_GE(shared.record->sent().size(), 4u);
}

TEST(Bgm, ScoreWithoutLengthSoundsOnceThenWaitsInsteadOfSpinning) {
    Controller c("0\n1 2 3\n");
    const double cpuBefore = test::processCpuSeconds();
    c.bgm->play();
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(test::processCpuSeconds() - cpuBefore, test::slack(0.1));
    c.bgm.reset();
    // The three steps sound exactly once; after that the loop waits until destruction.
    EXPECT_EQ(c.sentCount(), 3u);
}

// Stops from another thread at random moments, also between passes of a very
// short score: every stop ends the loop, nothing hangs.
TEST(BgmStress, RandomStopsAreNeverLost) {
    // A fixed seed, so every run replays the same stop delays of 0 to 5 ms.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> microseconds(0, 5000);
    for (int cycle = 0; cycle < 300; ++cycle) {
        // Alternates a one-step score at speed 1 with a two-paragraph score at speed 2, so many
        // stops fall between passes.
        Controller c(cycle % 2 == 0 ? "1\n1\n" : "2\n1 2\n3\n\n4\n");
        c.bgm->play();
        const int delay = microseconds(random);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            c.bgm->stop();
        });
        stopper.join();
        // Destroys on its own thread so that a hang shows as a 2 s timeout instead of blocking the
        // whole suite.
        auto destroyed = std::async(std::launch::async, [&] { c.bgm.reset(); });
        ASSERT_EQ(destroyed.wait_for(2s), std::future_status::ready) << "cycle " << cycle << " hung";
        const std::size_t count = c.sentCount();
        // A second count 1 ms later must match: nothing may still send once destruction returns.
        std::this_thread::sleep_for(1ms);
        ASSERT_EQ(c.sentCount(), count) << "cycle " << cycle << " kept playing";
    }
}

}  // namespace
