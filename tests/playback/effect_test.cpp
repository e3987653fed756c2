// Effects over the music, on a clock the test moves: each a short score
// played once from the call, on channels of its own from the 16th down, its
// instrument set first, the music's own notes and times untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "music.h"
#include "music/memory_output.h"
#include "music/short_message.h"
#include "sent_messages.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
namespace sm = musiclib::short_message;
using musiclib::Clock;

using test::Sent;
using test::operator+;

// Unlike the other test files' note helpers, this one takes the velocity, because each effect
// plays at the level its call passes.
Sent on(long long at, int key, int velocity, std::uint32_t channel) {
    return {milliseconds(at), sm::make(sm::kNoteOn | channel, static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(velocity))};
}
Sent program(long long at, int number, std::uint32_t channel) {
    return {milliseconds(at), sm::make(sm::kProgramChange | channel, static_cast<std::uint32_t>(number))};
}
Sent control(long long at, std::uint32_t number, std::uint32_t value, std::uint32_t channel) {
    return {milliseconds(at), sm::make(sm::kControlChange | channel, number, value)};
}
// What an effect sends as it takes a channel: the piano, full expression,
// the player's level (full: 100).
std::vector<Sent> taken(long long at, std::uint32_t channel) {
    return {program(at, 0, channel), control(at, 11, 127, channel), control(at, 7, 100, channel)};
}

// The clock is declared before output, so makeMemoryRecording receives a clock that already
// exists. The constructor then moves output.output into the BGM and keeps only output.record for
// reading.
struct Effects {
    std::shared_ptr<musiclib::ManualClock> clock =
        std::make_shared<musiclib::ManualClock>(musiclib::ManualClock::Mode::Step);
    musiclib::MemoryRecording output = musiclib::makeMemoryRecording(clock);
    std::unique_ptr<BGM> bgm;

    explicit Effects(std::string music) {
        bgm = std::make_unique<BGM>(musiclib::ScoreText{std::move(music)}, 79, std::move(output.output), clock);
    }
    // The clock is leapt before the BGM is destroyed, so no thread is left sleeping on a deadline
    // the test never reaches.
    ~Effects() {
        clock->leap();
        bgm.reset();
    }
    // Moves the clock to an absolute time counted from its zero, not by a relative amount.
    void to(long long ms) {
        clock->advanceTo(Clock::TimePoint{} + milliseconds(ms));
    }
    // Waits until `threads` threads (the music's, the effects') have done
    // what is due by now and sleep again.
    void settle(std::size_t threads = 1) { ASSERT_TRUE(clock->waitForSleepers(threads)); }
    // Skips kRest entries and anything that is not a channel message, then keeps only the given
    // channel, with times in milliseconds.
    std::vector<Sent> on(std::uint32_t channel) const {
        std::vector<Sent> found;
        for (const auto& s : output.record->sent()) {
            if (s.message != musiclib::kRest && sm::isChannelMessage(s.message) &&
                sm::channel(sm::status(s.message)) == channel) {
                found.push_back({test::ms(s.at), s.message});
            }
        }
        return found;
    }
};

// The music's 1--- lasts 400 ms. The effect is called at 150 and takes channel 15, sending 67
// there and 69 at 250 at its own level of 100, and it ends at 350. The music's note repeats at
// 400, on its own timing.
TEST(Effect, PlaysOnceOverTheMusicOnAChannelOfItsOwnAndLeavesTheMusicsTimesAsTheyWere) {
    Effects e("100\n1---\n");
    e.bgm->play();
    e.settle();
    e.to(150);
    e.bgm->playEffect(musiclib::ScoreText{"100\n5 6\n"}, 100);
    EXPECT_EQ(e.clock->waitForSleepers(2), Clock::TimePoint{} + 250ms) << "the effect's second note is next";
    e.to(250);
    EXPECT_EQ(e.clock->waitForSleepers(2), Clock::TimePoint{} + 350ms) << "the effect's end";
    e.to(400);
    e.settle();
    EXPECT_EQ(e.on(15), taken(150, 15) + std::vector<Sent>({on(150, 67, 100, 15), on(250, 69, 100, 15)}));
    EXPECT_EQ(e.on(0), (std::vector<Sent>{on(0, 60, 79, 0), on(400, 60, 79, 0)}));
}

// The first effect takes channel 15 and sends glockenspiel's program 9 after taking it. The drum
// effect goes to channel 9 and sends none of the setup messages. The third effect takes the next
// channel down, 14.
TEST(Effect, EffectsAtOnceTakeChannelsOfTheirOwnWithTheirInstrumentsAndDrums) {
    Effects e("100\n1---\n");
    e.bgm->play();
    e.settle();
    e.to(100);
    e.bgm->playEffect(musiclib::ScoreText{"100\n#voice 1 program glockenspiel\n5\n"}, 90);
    e.bgm->playEffect(musiclib::ScoreText{"100\n#voice 1 drums\n2\n"}, 110);
    e.bgm->playEffect(musiclib::ScoreText{"100\n3\n"}, 70);
    e.settle(2);
    e.to(300);
    e.settle();
    EXPECT_EQ(e.on(15), taken(100, 15) + std::vector<Sent>({program(100, 9, 15), on(100, 67, 90, 15)}));
    EXPECT_EQ(e.on(9), (std::vector<Sent>{on(100, 38, 110, 9)}));  // the snare on GM's percussion
    EXPECT_EQ(e.on(14), taken(100, 14) + std::vector<Sent>{on(100, 64, 70, 14)});
}

// No music is playing. The effect's note lasts 800 ms, and the BGM is destroyed at 200 ms while
// that note still sounds.
TEST(Effect, PlaysWithNoMusicAndTheDestructorEndsItsNotes) {
    auto e = std::make_unique<Effects>("100\n1\n");
    e->bgm->playEffect(musiclib::ScoreText{"100\n1-------\n"}, 100);
    e->settle();
    e->to(200);
    auto& output = e->output;
    // The record is copied into its own handle before the BGM is reset, and it is read afterwards.
    const auto record = output.record;
    e->bgm.reset();  // while the effect's note lasts
    std::vector<std::uint32_t> messages;
    for (const auto& s : record->sent()) messages.push_back(s.message);
    EXPECT_NE(std::find(messages.begin(), messages.end(), sm::make(sm::kControlChange | 15, 123)), messages.end())
        << "all notes off on the effect's channel";
}

// The first effect's single step ends at 100 ms, so the effect called at 100 gets channel 15 again
// and sends the setup messages once more.
TEST(Effect, AChannelComesFreeWhenItsEffectHasEnded) {
    Effects e("100\n1---\n");
    e.bgm->playEffect(musiclib::ScoreText{"100\n1\n"}, 100);
    e.settle();
    e.to(100);  // its step has ended
    e.bgm->playEffect(musiclib::ScoreText{"100\n2\n"}, 100);
    e.settle();
    EXPECT_EQ(e.on(15), taken(0, 15) + std::vector<Sent>{on(0, 60, 100, 15)} + taken(100, 15) +
                            std::vector<Sent>{on(100, 62, 100, 15)});
}

}  // namespace
