// Many controllers created, played, stopped at random moments and destroyed:
// nothing hangs, the music always stops, no thread is left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <random>
#include <thread>

#include "music.h"
#include "music/memory_output.h"
#include "support.h"
#include "test_platform.h"

namespace {

// ---- many controllers, stopped at random moments ----------------------------------

TEST(ControllerStress, CreatePlayStopDestroyAtRandomMoments) {
    const char* configured = std::getenv("MUSIC_STRESS_CYCLES");
    const int cycles = configured != nullptr ? std::atoi(configured) : 10000;
    // Sanitizer builds on a loaded machine stall for longer than a plain one,
    // and a build under Wine, whose every wake goes through its server, by
    // as much as its timing scale says.
    const char* allowance = std::getenv("MUSIC_STRESS_ALLOWANCE_MS");
    const auto slack = std::chrono::milliseconds(allowance != nullptr ? std::atoi(allowance)
                                                                      : static_cast<int>(test::slack(100)));
    test::TempDir dir;
    // 2 ms steps and a pass of a few steps: stops land before the first note,
    // mid-note and at the loop's wrap.
    const std::string scores[] = {dir.write("a.txt", "2\n1\n"), dir.write("b.txt", "4\n1 2_ 3\n5\n\n6\n"),
                                  dir.write("c.txt", "2\n")};
    // Counted after a first cycle, so that threads a sanitizer's runtime
    // starts on first use are not taken for ours.
    std::size_t threadsWhilePlaying = 0;
    {
        BGM warmUp(scores[0], 79, musiclib::makeNullOutput());
        warmUp.play();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        threadsWhilePlaying = test::threadCount();
    }
    // A joined thread can stay listed for a moment after its join returns
    // (the system lets its joiner go before it takes the thread off the
    // process's list), so counts after an end are waited for.
    const auto countOnceBelow = [](std::size_t limit) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        std::size_t count = test::threadCount();
        while (count >= limit && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            count = test::threadCount();
        }
        return count;
    };
    const std::size_t threadsBefore = countOnceBelow(threadsWhilePlaying);
    // Or "none left behind" would prove nothing.
    ASSERT_GT(threadsWhilePlaying, threadsBefore) << "the count does not see a playing BGM's threads";
    int slowDestructions = 0;
    std::mt19937 random(99);
    std::uniform_int_distribution<int> microseconds(0, 5000);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        auto shared = musiclib::makeMemoryRecording();
        auto bgm = std::make_unique<BGM>(scores[cycle % 3], 79, std::move(shared.output));
        bgm->play();
        const int kind = cycle % 4;
        if (kind != 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
        if (kind != 3) bgm->stop();  // kind 3: destroyed without a stop
        // Destruction waits for the current step (at most 4 ms here) and no
        // more. A rare stall of the whole machine is counted, not failed; a
        // destruction that never ends fails at once.
        const auto started = std::chrono::steady_clock::now();
        auto destroyed = std::async(std::launch::async, [&] { bgm.reset(); });
        ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(2) + 4 * slack), std::future_status::ready)
            << "cycle " << cycle << " hung";
        if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(4) + slack) ++slowDestructions;
        const std::size_t sent = shared.record->sent().size();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(shared.record->sent().size(), sent) << "cycle " << cycle << ": the music went on";
    }
    EXPECT_EQ(countOnceBelow(threadsBefore + 1), threadsBefore) << "threads were left behind";
    EXPECT_LE(slowDestructions, 1 + cycles / 3000) << "destructions took longer than a step plus " << slack.count() << " ms";
}

}  // namespace
