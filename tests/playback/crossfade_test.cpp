// Changing the tune on the playing one's timeline, on a clock the test
// moves: the new tune's first note exactly on the boundary asked for, the
// old one's notes ended there, and the new one rising over the time asked.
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

using test::Sent;

Sent on(long long at, int key, std::uint32_t channel = 0) { return {milliseconds(at), musiclib::noteOnMessage(79, key) | channel}; }
Sent off(long long at, int key) { return {milliseconds(at), sm::make(sm::kNoteOff, static_cast<std::uint32_t>(key))}; }
Sent control(long long at, std::uint32_t channel, std::uint32_t number, std::uint32_t value) {
    return {milliseconds(at), sm::make(sm::kControlChange | channel, number, value)};
}
Sent expression(long long at, int value, std::uint32_t channel = 0) {
    return control(at, channel, 11, static_cast<std::uint32_t>(value));
}

// Two paragraphs at 100 ms a beat: beats every 100 ms, a bar line at 300 ms,
// the second paragraph at 400 ms, the pass's end at 600 ms.
constexpr const char* kTheme = "100\n1 2 3 | 4\n\n5 5\n";
constexpr const char* kJingle = "100\n6 7\n";

struct Switched {
    std::shared_ptr<musiclib::ManualClock> clock =
        std::make_shared<musiclib::ManualClock>(musiclib::ManualClock::Mode::Step);
    musiclib::MemoryRecording output = musiclib::makeMemoryRecording(clock);
    std::unique_ptr<BGM> bgm =
        std::make_unique<BGM>(musiclib::ScoreText{kTheme}, 79, std::move(output.output), clock);

    ~Switched() {
        clock->leap();
        bgm.reset();
    }
    // Plays the theme to `at` ms, asks for the change there, and lets the
    // rest play out at once.
    void switchAt(long long at, musiclib::Boundary boundary, int fade, int passes = 1) {
        bgm->play();
        while (true) {
            const auto next = clock->waitForSleeper();
            ASSERT_TRUE(next);
            if (*next - musiclib::Clock::TimePoint{} >= milliseconds(at)) break;
            clock->advanceToNextDeadline();
        }
        clock->advanceTo(musiclib::Clock::TimePoint{} + milliseconds(at));
        bgm->crossfadeTo(musiclib::ScoreText{kJingle}, boundary, fade, passes);
        clock->leap();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (bgm->isPlaying() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_FALSE(bgm->isPlaying()) << "the jingle should have played once and ended";
    }
    std::vector<Sent> sent() const { return test::sentTo(output); }
};

struct BoundaryCase {
    musiclib::Boundary at;
    std::vector<Sent> sent;  // from the request at 150 ms on
};

TEST(Crossfade, TheNewTunesFirstNoteIsOnTheBoundary) {
    const std::vector<BoundaryCase> cases = {
        {musiclib::Boundary::Now, {off(150, 62), on(150, 69), on(250, 71)}},
        {musiclib::Boundary::Beat, {off(200, 62), on(200, 69), on(300, 71)}},
        {musiclib::Boundary::Bar, {on(200, 64), off(300, 64), on(300, 69), on(400, 71)}},
        {musiclib::Boundary::Paragraph, {on(200, 64), on(300, 65), off(400, 65), on(400, 69), on(500, 71)}},
        {musiclib::Boundary::PassEnd,
         {on(200, 64), on(300, 65), on(400, 67), on(500, 67), on(600, 69), on(700, 71)}},
    };
    for (const BoundaryCase& c : cases) {
        Switched s;
        s.switchAt(150, c.at, 0);
        std::vector<Sent> fromRequest;
        for (const Sent& sent : s.sent()) {
            if (sent.at >= 150ms) fromRequest.push_back(sent);
        }
        EXPECT_EQ(fromRequest, c.sent) << "boundary " << static_cast<int>(c.at);
        const BGM::Position after = s.bgm->position();
        EXPECT_EQ(after.pass, 0);
    }
}

// The old tune's notes ring on while it falls; the new one rises on a
// channel of its own (the top one, 16), and once the fade is over its next
// pass is back on its own channel.
TEST(Crossfade, TheOldTuneFallsWhileTheNewOneRisesBesideIt) {
    Switched s;
    s.switchAt(150, musiclib::Boundary::Beat, 50, 2);
    std::vector<Sent> fromBoundary;
    for (const Sent& sent : s.sent()) {
        if (sent.at >= 200ms) fromBoundary.push_back(sent);
    }
    const std::vector<Sent> expected = {
        expression(200, 0, 15),   on(200, 69, 15),        expression(210, 25, 15), expression(210, 102),
        expression(220, 51, 15),  expression(220, 76),    expression(230, 76, 15), expression(230, 51),
        expression(240, 102, 15), expression(240, 25),    expression(250, 127, 15),
        control(250, 0, 120, 0),  control(250, 0, 123, 0), expression(250, 127),   on(300, 71, 15),
        on(400, 69),              on(500, 71),
    };
    EXPECT_EQ(fromBoundary, expected);
}

TEST(Crossfade, APauseSilencesBothTunesOfAFade) {
    Switched s;
    s.bgm->play();
    ASSERT_TRUE(s.clock->waitForSleeper());
    s.bgm->crossfadeTo(musiclib::ScoreText{kJingle}, musiclib::Boundary::Now, 1000, 1);
    // The fade's first step, 10 ms on, once the loop has taken the change.
    const auto firstStep = musiclib::Clock::TimePoint{} + 10ms;
    for (int tries = 0; s.clock->waitForSleeper() != firstStep && tries < 10000; ++tries) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(s.clock->waitForSleeper(), firstStep);
    s.clock->advanceTo(firstStep);
    s.bgm->pause();
    s.clock->leap();
    const std::vector<Sent> silenced = {control(40, 0, 120, 0), control(40, 15, 120, 0)};
    auto heard = [&] {
        const std::vector<Sent> all = s.sent();
        return std::all_of(silenced.begin(), silenced.end(),
                           [&](const Sent& one) { return std::find(all.begin(), all.end(), one) != all.end(); });
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!heard() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(heard()) << "all sound off on channels 1 and 16, 30 ms after the pause";
}

void waitUntilIdle(const BGM& bgm) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (bgm.isPlaying() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(bgm.isPlaying());
}

TEST(Crossfade, TheNewTuneCountsItsPassesAfresh) {
    auto clock = std::make_shared<musiclib::ManualClock>();
    musiclib::MemoryRecording output = musiclib::makeMemoryRecording(clock);
    BGM bgm(musiclib::ScoreText{"100\n1\n"}, 79, std::move(output.output), clock);
    std::vector<int> passes;
    bgm.onPassEnd([&](int pass) {
        passes.push_back(pass);
        // From the callback, on the background thread: the jingle follows this pass at once.
        if (passes.size() == 2) bgm.crossfadeTo(musiclib::ScoreText{kJingle}, musiclib::Boundary::PassEnd, 0, 2);
    });
    bgm.play();
    waitUntilIdle(bgm);
    EXPECT_EQ(passes, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(test::sentTo(output), (std::vector<Sent>{on(0, 60), on(100, 60), on(200, 69), on(300, 71), on(400, 69),
                                                  on(500, 71)}));
}

TEST(Crossfade, NothingPlayingTheNewTuneSimplyStarts) {
    auto clock = std::make_shared<musiclib::ManualClock>();
    musiclib::MemoryRecording output = musiclib::makeMemoryRecording(clock);
    BGM bgm(musiclib::ScoreText{kTheme}, 79, std::move(output.output), clock);
    bgm.crossfadeTo(musiclib::ScoreText{kJingle}, musiclib::Boundary::Bar, 0, 1);
    waitUntilIdle(bgm);
    EXPECT_EQ(test::sentTo(output), (std::vector<Sent>{on(0, 69), on(100, 71)}));
}

}  // namespace
