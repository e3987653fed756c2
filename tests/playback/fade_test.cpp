// A program's fades on a clock the test moves: the channels' expression in
// steps of 10 ms, each due exactly, from where the music is to where the
// fade goes; a fade out ends idle or paused, a fade in starts or resumes.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "music.h"
#include "music/memory_output.h"
#include "music/short_message.h"
#include "recorded_bgm.h"
#include "sent_messages.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
namespace sm = musiclib::short_message;
using test::ms;
using test::Sent;
using test::operator+;

Sent note(milliseconds at, int key, int channel = 0) {
    return {at, musiclib::noteOnMessage(79, key) | static_cast<std::uint32_t>(channel)};
}
Sent expression(milliseconds at, int value, int channel = 0) {
    return {at, sm::make(sm::kControlChange | static_cast<std::uint32_t>(channel), 11, static_cast<std::uint32_t>(value))};
}
std::vector<Sent> silence(milliseconds at) {
    return {{at, sm::make(sm::kControlChange, 120)}, {at, sm::make(sm::kControlChange, 123)}, expression(at, 127)};
}

struct FadedBgm : test::RecordedBgm {
    explicit FadedBgm(std::string score, musiclib::ManualClock::Mode mode)
        : RecordedBgm(std::move(score), mode) {}
    milliseconds sleepsUntil() {
        const auto deadline = clock->waitForSleeper();
        EXPECT_TRUE(deadline) << "the background thread should be waiting";
        return deadline ? ms(*deadline - musiclib::Clock::TimePoint{}) : -1ms;
    }
    void waitUntilIdle() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (bgm->position().pass != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(bgm->position().pass, 0) << "the music should have ended";
    }
};

TEST(Fade, OutFallsEveryTenMillisecondsThenTheMusicEnds) {
    FadedBgm f("100\n1---- 2\n", musiclib::ManualClock::Mode::Step);
    f.bgm->play();
    EXPECT_EQ(f.sleepsUntil(), 500ms);
    f.clock->advance(150ms);
    f.bgm->fadeOut(100);
    for (milliseconds at = 160ms; at <= 250ms; at += 10ms) {
        EXPECT_EQ(f.sleepsUntil(), at);
        ASSERT_TRUE(f.clock->advanceToNextDeadline());
    }
    f.waitUntilIdle();
    EXPECT_FALSE(f.bgm->isPlaying());
    std::vector<Sent> expected{note(0ms, 60)};
    int step = 1;
    for (const int value : {114, 102, 89, 76, 64, 51, 38, 25, 13, 0}) expected.push_back(expression(150ms + 10ms * step++, value));
    EXPECT_EQ(f.sent(), expected + silence(250ms));
}

TEST(Fade, InStartsTheMusicFromSilenceAndRisesToFull) {
    FadedBgm f("100\n1 2\n", musiclib::ManualClock::Mode::Leap);
    std::promise<void> idle;
    f.bgm->setPasses(1);
    f.bgm->onIdle([&] { idle.set_value(); });
    f.bgm->fadeIn(25);
    ASSERT_EQ(idle.get_future().wait_for(10s), std::future_status::ready);
    // The last step lands where the fade ends, not on the next ten.
    EXPECT_EQ(f.sent(), (std::vector<Sent>{expression(0ms, 0), note(0ms, 60), expression(10ms, 51), expression(20ms, 102),
                                           expression(25ms, 127), note(100ms, 62)}));
}

TEST(Fade, OutToAPauseAndInAgainGoOnWhereTheMusicWas) {
    FadedBgm f("100\n1---- 2\n", musiclib::ManualClock::Mode::Step);
    f.bgm->play();
    EXPECT_EQ(f.sleepsUntil(), 500ms);
    f.clock->advance(100ms);
    f.bgm->fadeOut(20, BGM::AfterFade::Pause);
    for (int i = 0; i < 2; ++i) {
        f.sleepsUntil();
        ASSERT_TRUE(f.clock->advanceToNextDeadline());
    }
    // Silent at 120 ms, the pause's own fade has nothing to lower: it ends
    // the notes 30 ms on, and waits.
    for (int i = 0; i < 6; ++i) {
        f.sleepsUntil();
        ASSERT_TRUE(f.clock->advanceToNextDeadline());
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (f.sent().size() < 6 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(f.bgm->isPlaying());
    EXPECT_EQ(f.sent(), (std::vector<Sent>{note(0ms, 60), expression(110ms, 64), expression(120ms, 0)}) + silence(150ms));
    const std::size_t beforeResume = f.sent().size();
    f.clock->advance(1000ms);
    f.bgm->fadeIn(20);
    EXPECT_TRUE(f.bgm->isPlaying());
    // The note still sounding comes back at silence, then rises.
    EXPECT_EQ(f.sleepsUntil(), 1160ms);
    ASSERT_TRUE(f.clock->advanceToNextDeadline());
    EXPECT_EQ(f.sleepsUntil(), 1170ms);
    const std::vector<Sent> all = f.sent();
    const std::vector<Sent> resumed(all.begin() + static_cast<std::ptrdiff_t>(beforeResume), all.end());
    EXPECT_EQ(resumed, (std::vector<Sent>{expression(1150ms, 0), note(1150ms, 60), expression(1160ms, 64)}));
}

// A voice that first sounds while a fade holds the music down sounds at the
// fade's level, not at full.
TEST(Fade, AChannelThatJoinsDuringAFadeJoinsAtItsLevel) {
    FadedBgm f("100\n#voice 2 drums\n1 1\n0 1\n", musiclib::ManualClock::Mode::Leap);
    std::promise<void> idle;
    f.bgm->setPasses(1);
    f.bgm->onIdle([&] { idle.set_value(); });
    f.bgm->fadeIn(200);
    ASSERT_EQ(idle.get_future().wait_for(10s), std::future_status::ready);
    std::vector<Sent> atHundred;
    for (const Sent& s : f.sent()) {
        if (s.at == 100ms) atHundred.push_back(s);
    }
    EXPECT_EQ(atHundred, (std::vector<Sent>{expression(100ms, 64), note(100ms, 60), expression(100ms, 64, 9),
                                            note(100ms, 36, 9)}));
}

}  // namespace

namespace {

Sent channelVolume(milliseconds at, int value, int channel = 0) {
    return {at, sm::make(sm::kControlChange | static_cast<std::uint32_t>(channel), 7, static_cast<std::uint32_t>(value))};
}

// The GM curve of channel volume is 40 log10(value / 127) dB, full is the
// device's 100: half as loud is 10 dB down, 56; with the master at half
// too, 20 dB down, 32.
TEST(Level, AShareSoundsAsLoudAsItSaysAtOnceAndTheMasterAddsToIt) {
    FadedBgm f("100\n#voice 2 drums\n1---- 2\n0 1\n", musiclib::ManualClock::Mode::Step);
    f.bgm->play();
    EXPECT_EQ(f.sleepsUntil(), 100ms);
    f.clock->advance(50ms);
    f.bgm->setLevel(0.5);
    EXPECT_EQ(f.sleepsUntil(), 100ms);
    musiclib::setMasterLevel(0.5);
    EXPECT_EQ(f.sleepsUntil(), 100ms);
    ASSERT_TRUE(f.clock->advanceToNextDeadline());  // the drum joins at 100 ms
    EXPECT_EQ(f.sleepsUntil(), 500ms);
    musiclib::setMasterLevel(1.0);
    EXPECT_EQ(f.sleepsUntil(), 500ms);
    f.bgm->setLevelDecibels(0);
    EXPECT_EQ(f.sleepsUntil(), 500ms);
    const std::vector<Sent> sent = f.sent();
    const std::vector<Sent> levels(sent.begin() + 2, sent.end());  // after the program and the first note
    EXPECT_EQ(levels, (std::vector<Sent>{channelVolume(50ms, 56), channelVolume(50ms, 32), channelVolume(100ms, 32, 9),
                                         note(100ms, 36, 9), channelVolume(100ms, 56, 0), channelVolume(100ms, 56, 9),
                                         channelVolume(100ms, 100, 0), channelVolume(100ms, 100, 9)}));
}

TEST(Level, AtFullNothingIsSent) {
    FadedBgm f("100\n1 2\n", musiclib::ManualClock::Mode::Leap);
    std::promise<void> idle;
    f.bgm->setPasses(1);
    f.bgm->setLevel(1.0);
    f.bgm->onIdle([&] { idle.set_value(); });
    f.bgm->play();
    ASSERT_EQ(idle.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.sent(), (std::vector<Sent>{note(0ms, 60), note(100ms, 62)}));
}

}  // namespace
