// A player timed by the system clock tells its output when each message was
// due, so that an output rendering ahead places it there and the voice
// thread's lateness in waking is not heard.
#include <gtest/gtest.h>

#include <mutex>

#include "music.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

class DueTimes : public musiclib::MidiOutput {
public:
    void send(std::uint32_t) override {
        std::lock_guard<std::mutex> guard(lock);
        ++untimed;
    }
    void sendAt(Steady::time_point due, std::uint32_t) override {
        std::lock_guard<std::mutex> guard(lock);
        dues.push_back(due);
    }
    std::string name() const override { return "due times"; }

    std::mutex lock;
    std::vector<Steady::time_point> dues;
    int untimed = 0;
};

TEST(DueTime, EachMessageIsToldItsDeadlineOnTheScoresTimeline) {
    auto output = std::make_unique<DueTimes>();
    DueTimes* seen = output.get();
    MusicPlayer player(std::move(output));
    player.speed = 64;
    player.play_single("1 2 3 4 5");
    std::lock_guard<std::mutex> guard(seen->lock);
    ASSERT_EQ(seen->dues.size(), 5u);
    EXPECT_EQ(seen->untimed, 0);
    for (std::size_t i = 1; i < seen->dues.size(); ++i) {
        const auto gap = seen->dues[i] - seen->dues[i - 1];
        // Exactly a beat, however late the voice woke; unless it woke so late
        // that the rest of the music moved later.
        EXPECT_TRUE(gap == 64ms || gap > 64ms + 30ms) << std::chrono::duration<double, std::milli>(gap).count();
    }
}

TEST(DueTime, APlayerOnAnotherClockSendsWithoutTimes) {
    auto output = std::make_unique<DueTimes>();
    DueTimes* seen = output.get();
    MusicPlayer player(std::move(output), std::make_shared<musiclib::ManualClock>());
    player.play_single("1 2 3");
    std::lock_guard<std::mutex> guard(seen->lock);
    EXPECT_EQ(seen->untimed, 3);
    EXPECT_TRUE(seen->dues.empty());
}

}  // namespace
