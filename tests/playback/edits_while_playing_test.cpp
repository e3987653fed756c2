// A program may change a player's public members while its music plays: the
// output, and (through MusicList's functions) the list. Nothing may be used
// after it is freed, and the header says when each change takes effect.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "music.h"
#include "music/memory_output.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

struct OutputLog {
    std::atomic<int> sends{0};
    std::atomic<int> sendsAfterClose{0};
    std::atomic<bool> closed{false};
};

// Notes its sends and its closing; a send that begins or ends after the
// output closed is the fault.
class LoggingOutput : public musiclib::MidiOutput {
public:
    explicit LoggingOutput(std::shared_ptr<OutputLog> log) : log(std::move(log)) {}
    ~LoggingOutput() override { log->closed = true; }
    void send(std::uint32_t) override {
        if (log->closed) ++log->sendsAfterClose;
        ++log->sends;
        std::this_thread::sleep_for(20us);  // a send that takes a moment, as a device's does
        if (log->closed) ++log->sendsAfterClose;
    }
    std::string name() const override { return "logging"; }

private:
    std::shared_ptr<OutputLog> log;
};

TEST(EditsWhilePlaying, ReplacingTheOutputClosesTheOldOneAfterItsLastSend) {
    test::TempDir dir;
    std::vector<std::shared_ptr<OutputLog>> logs{std::make_shared<OutputLog>()};
    BGM music(dir.write("fast.txt", "2\n[1 3 5] 2\n[4 6] 7\n"), 79, std::make_unique<LoggingOutput>(logs.back()));
    music.play();
    // Replaced 300 times, and on until the loop has sent 50 messages, which a
    // loaded machine may take longer to let it do.
    auto sentSoFar = [&] {
        int sent = 0;
        for (const auto& log : logs) sent += log->sends;
        return sent;
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (int i = 0; i < 300 || (sentSoFar() <= 50 && std::chrono::steady_clock::now() < deadline); ++i) {
        logs.push_back(std::make_shared<OutputLog>());
        music.player.midiOut = std::make_unique<LoggingOutput>(logs.back());
        std::this_thread::sleep_for(200us);
    }
    const int sentBeforeTheLast = logs.back()->sends;
    while (logs.back()->sends == sentBeforeTheLast && std::chrono::steady_clock::now() < deadline + 10s) {
        std::this_thread::sleep_for(1ms);
    }
    music.stop();
    int sends = 0;
    for (const auto& log : logs) {
        EXPECT_EQ(log->sendsAfterClose, 0);
        sends += log->sends;
    }
    EXPECT_GT(sends, 50);
    EXPECT_GT(logs.back()->sends, sentBeforeTheLast) << "the steps after a replacement go to the new output";
    EXPECT_EQ(music.player.midiOut->name(), "logging");
}

// The list may be changed through its functions while it plays, from
// another thread: the pass that is playing goes on with the list as it was.
TEST(EditsWhilePlaying, ChangingTheListWhileItPlaysIsSafe) {
    test::TempDir dir;
    const std::string other = dir.write("other.txt", "3\n1 2 3\n4\n");
    BGM music(dir.write("fast.txt", "2\n[1 3 5] 2\n[4 6] 7\n"), 79, std::make_unique<LoggingOutput>(std::make_shared<OutputLog>()));
    music.play();
    for (int i = 0; i < 300; ++i) {
        switch (i % 4) {
            case 0: music.list.add("5 6 " + std::string(i, '7')); break;
            case 1: music.list.addk("qwerty"); break;
            case 2: music.list.readFile(other, false); break;
            default: music.list.clear(); break;
        }
        std::this_thread::sleep_for(100us);
    }
    music.stop();
}

// What is changed is heard from the next pass on.
TEST(EditsWhilePlaying, AChangedListIsHeardFromTheNextPass) {
    test::TempDir dir;
    auto clock = std::make_shared<musiclib::ManualClock>(musiclib::ManualClock::Mode::Step);
    auto output = musiclib::makeMemoryRecording(clock);
    BGM music(dir.write("s.txt", "100\n1 2\n"), 79, std::move(output.output), clock);
    music.play();
    ASSERT_EQ(clock->waitForSleeper(), musiclib::Clock::TimePoint{} + 100ms);
    music.list.clear();
    music.list.add("5");
    while (output.record->sent().size() < 4) ASSERT_TRUE(clock->advanceToNextDeadline());
    music.stop();
    clock->leap();
    std::vector<std::uint32_t> keys;
    for (const auto& sent : output.record->sent()) keys.push_back(sent.message >> 8 & 0xFF);
    EXPECT_EQ(std::vector<std::uint32_t>(keys.begin(), keys.begin() + 4), (std::vector<std::uint32_t>{60, 62, 67, 67}));
}

}  // namespace
