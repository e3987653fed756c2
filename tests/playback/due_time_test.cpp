// A player timed by the system clock tells its output when each message was
// due, so that an output rendering ahead places it there and the voice
// thread's lateness in waking is not heard.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "music.h"
#include "music/short_message.h"
#include "outputs/timelines.h"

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

// An output that places each sender's notes by a wait of its own (the
// synthesizer) is told whose notes each message is among.
class TimelineNotes : public musiclib::MidiOutput, public musiclib::SendsOnTimelines {
public:
    void send(std::uint32_t) override { ++untold; }
    void sendAt(Steady::time_point, std::uint32_t) override { ++untold; }
    void sendAt(musiclib::Timeline timeline, Steady::time_point, std::uint32_t message) override {
        namespace sm = musiclib::short_message;
        if (sm::kind(sm::status(message)) != sm::kNoteOn || sm::data2(message) == 0) return;
        std::lock_guard<std::mutex> guard(lock);
        notes.push_back({timeline, sm::channel(sm::status(message))});
    }
    std::string name() const override { return "timelines"; }

    // The timelines of the first `count` notes on `channel`, once that many came.
    std::vector<musiclib::Timeline> on(int channel, std::size_t count) {
        const auto giveUp = Steady::now() + 5s;
        while (true) {
            {
                std::lock_guard<std::mutex> guard(lock);
                std::vector<musiclib::Timeline> found;
                for (const auto& [timeline, noteChannel] : notes) {
                    if (noteChannel == channel) found.push_back(timeline);
                }
                if (found.size() >= count || Steady::now() > giveUp) return found;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    void forget() {
        std::lock_guard<std::mutex> guard(lock);
        notes.clear();
    }

    std::mutex lock;
    std::vector<std::pair<musiclib::Timeline, int>> notes;
    std::atomic<int> untold{0};
};

TEST(DueTime, EachPlayOfTheMusicAndEachEffectIsATimelineOfItsOwn) {
    auto output = std::make_unique<TimelineNotes>();
    TimelineNotes* seen = output.get();
    BGM bgm(musiclib::ScoreText{"20\n1 2\n"}, 79, std::move(output));
    bgm.play();
    const std::vector<musiclib::Timeline> music = seen->on(0, 4);  // two passes
    ASSERT_EQ(music.size(), 4u);
    EXPECT_EQ(std::set<musiclib::Timeline>(music.begin(), music.end()).size(), 1u) << "a loop keeps its spacing";
    EXPECT_NE(music[0], musiclib::kUntoldTimeline);
    bgm.playEffect(musiclib::ScoreText{"20\n5\n"}, 100);
    const std::vector<musiclib::Timeline> first = seen->on(15, 1);
    ASSERT_EQ(first.size(), 1u);
    std::this_thread::sleep_for(60ms);  // the effect has ended
    bgm.playEffect(musiclib::ScoreText{"20\n5\n"}, 100);
    const std::vector<musiclib::Timeline> effects = seen->on(15, 2);
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_NE(effects[0], music[0]);
    EXPECT_NE(effects[1], effects[0]);
    bgm.stop();
    seen->forget();
    bgm.play();
    const std::vector<musiclib::Timeline> again = seen->on(0, 1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0], music[0]) << "played again, the music starts afresh";
    EXPECT_EQ(seen->untold.load(), 0);
}

}  // namespace
