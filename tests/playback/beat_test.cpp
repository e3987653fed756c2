// The score's timeline as a game follows it: onBeat on every beat, bar line
// and paragraph's start, at its time on the background thread, and
// position()'s beat and bar, on a clock the test moves.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "music.h"
#include "music/memory_output.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

struct Told {
    int pass, paragraph, beat, bar;
    bool isBeat, startsBar, startsParagraph;
    double milliseconds;
    long long at;  // the clock's milliseconds when it was told
    bool operator==(const Told&) const = default;
};

void PrintTo(const Told& t, std::ostream* out) {
    *out << "pass " << t.pass << " paragraph " << t.paragraph << " beat " << t.beat << " bar " << t.bar
         << (t.isBeat ? " beat" : "") << (t.startsBar ? " |" : "") << (t.startsParagraph ? " ¶" : "") << " at "
         << t.milliseconds << " ms (clock " << t.at << " ms)";
}

struct Followed {
    std::shared_ptr<musiclib::ManualClock> clock;
    musiclib::MemoryRecording output;
    std::unique_ptr<BGM> bgm;
    std::mutex lock;
    std::vector<Told> told;
    std::vector<BGM::Position> positions;  // position() asked from the callback
    std::thread::id callbackThread;

    explicit Followed(std::string score, musiclib::ManualClock::Mode mode = musiclib::ManualClock::Mode::Leap)
        : clock(std::make_shared<musiclib::ManualClock>(mode)), output(musiclib::makeMemoryRecording(clock)) {
        bgm = std::make_unique<BGM>(musiclib::ScoreText{std::move(score)}, 79, std::move(output.output), clock);
    }
    ~Followed() {
        clock->leap();
        bgm.reset();
    }
    void follow() {
        bgm->onBeat([this](const musiclib::Beat& b) {
            const auto at = std::chrono::duration_cast<milliseconds>(clock->now() - musiclib::Clock::TimePoint{});
            // No lock of the library is held: the controller may be called back.
            const BGM::Position position = bgm->position();
            std::lock_guard<std::mutex> guard(lock);
            callbackThread = std::this_thread::get_id();
            told.push_back({b.pass, b.paragraph, b.beat, b.bar, b.isBeat, b.startsBar, b.startsParagraph,
                            b.milliseconds, static_cast<long long>(at.count())});
            positions.push_back(position);
        });
    }
    void playToTheEnd(int passes) {
        bgm->setPasses(passes);
        bgm->play();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (bgm->position().pass == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        while (bgm->position().pass != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(bgm->position().pass, 0) << "the music should have ended";
    }
};

// Two paragraphs at 100 ms a beat: a bar line on beat 3, beat 4 inside a long
// step, and in the second paragraph a bar line between beats 2 and 3.
constexpr const char* kTwoParagraphs = "100\n1 2 | 3-\n1---\n\n1. | 2\n";

TEST(Beat, EveryBeatBarLineAndParagraphIsToldOnItsTime) {
    Followed f(kTwoParagraphs);
    f.follow();
    f.playToTheEnd(2);
    const std::vector<Told> pass1 = {
        {1, 1, 1, 1, true, true, true, 0, 0},     {1, 1, 2, 1, true, false, false, 100, 100},
        {1, 1, 3, 2, true, true, false, 200, 200}, {1, 1, 4, 2, true, false, false, 300, 300},
        {1, 2, 1, 3, true, true, true, 400, 400},  {1, 2, 2, 3, true, false, false, 500, 500},
        {1, 2, 2, 4, false, true, false, 550, 550}, {1, 2, 3, 4, true, false, false, 600, 600},
    };
    std::vector<Told> expected = pass1;
    for (Told t : pass1) {
        t.pass = 2;
        t.at += 650;  // the second pass begins where the first ends
        expected.push_back(t);
    }
    std::lock_guard<std::mutex> guard(f.lock);
    EXPECT_EQ(f.told, expected);
    EXPECT_NE(f.callbackThread, std::this_thread::get_id());
    // position() agrees with the beat it is asked from.
    ASSERT_EQ(f.positions.size(), f.told.size());
    for (std::size_t i = 0; i < f.told.size(); ++i) {
        EXPECT_EQ(f.positions[i].beat, f.told[i].beat) << i;
        EXPECT_EQ(f.positions[i].bar, f.told[i].bar) << i;
        EXPECT_EQ(f.positions[i].paragraph, f.told[i].paragraph) << i;
    }
}

TEST(Beat, ATempoDirectiveShortensTheBeat) {
    Followed f("100\n1 2\n\n#tempo 50\n1 2\n");
    f.follow();
    f.playToTheEnd(1);
    std::vector<long long> at;
    for (const Told& t : f.told) at.push_back(t.at);
    EXPECT_EQ(at, (std::vector<long long>{0, 100, 200, 250}));
}

TEST(Beat, WithoutACallbackTheLoopWakesForItsStepsAloneAndPositionCountsBeats) {
    Followed f("100\n1--- | 2\n", musiclib::ManualClock::Mode::Step);
    f.bgm->setPasses(1);
    f.bgm->play();
    EXPECT_EQ(f.clock->waitForSleeper(), musiclib::Clock::TimePoint{} + 400ms);  // no wake on beats 2 to 4
    f.clock->advance(250ms);
    BGM::Position now = f.bgm->position();
    EXPECT_EQ(now.beat, 3);
    EXPECT_EQ(now.bar, 1);
    f.clock->advance(150ms);  // the step after the bar line
    ASSERT_TRUE(f.clock->waitForSleeper());
    now = f.bgm->position();
    EXPECT_EQ(now.beat, 5);
    EXPECT_EQ(now.bar, 2);
}

TEST(Beat, ACallbackSetWhilePlayingIsToldFromTheNextBeat) {
    Followed f("100\n1-------\n", musiclib::ManualClock::Mode::Step);
    f.bgm->setPasses(1);
    f.bgm->play();
    EXPECT_EQ(f.clock->waitForSleeper(), musiclib::Clock::TimePoint{} + 800ms);
    f.clock->advance(250ms);
    f.follow();  // wakes no sleeper: the beats from here are told from the step's wake on
    f.clock->leap();
    f.bgm->stop();
    f.bgm.reset();
    std::lock_guard<std::mutex> guard(f.lock);
    for (const Told& t : f.told) EXPECT_GE(t.at, 250) << "a beat before the callback was set: " << t.beat;
}

}  // namespace
