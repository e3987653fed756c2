// What a program does with a BGM beyond play and stop: pause and resume,
// stop at once, a number of passes, its state and position, callbacks,
// volume and tempo while playing, and scores from memory. Driven on a
// stepped clock, deadline by deadline, so that nothing waits in real time.
#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

#include "music.h"
#include "music/memory_output.h"
#include "music/short_message.h"
#include "recorded_bgm.h"
#include "sent_messages.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
namespace sm = musiclib::short_message;
using test::ms;
using test::Sent;
using test::operator+;

Sent note(milliseconds at, int key, int velocity = 79) { return {at, musiclib::noteOnMessage(velocity, key)}; }
Sent control(milliseconds at, int number, int value) {
    return {at, sm::make(sm::kControlChange, static_cast<std::uint32_t>(number), static_cast<std::uint32_t>(value))};
}

// The fade of a pause or a stop now that begins at `from`: the expression
// down in six steps of 5 ms, then all sound off, all notes off, and the
// expression back for the next notes.
std::vector<Sent> fadeFrom(milliseconds from) {
    std::vector<Sent> fade;
    for (const int value : {105, 84, 63, 42, 21, 0}) fade.push_back(control(from + 5ms * fade.size(), 11, value));
    for (const Sent s : {control(from + 30ms, 120, 0), control(from + 30ms, 123, 0), control(from + 30ms, 11, 127)}) {
        fade.push_back(s);
    }
    return fade;
}


// A controller on a clock the test steps; whatever happens, the clock lets
// its thread end.
struct SteppedBgm : test::RecordedBgm {
    explicit SteppedBgm(std::string score, musiclib::ManualClock::Mode mode = musiclib::ManualClock::Mode::Step)
        : RecordedBgm(std::move(score), mode) {}
    milliseconds now() const { return ms(clock->now() - musiclib::Clock::TimePoint{}); }
    // Waits for the background thread to sleep, and returns until when.
    milliseconds sleepsUntil() {
        const auto deadline = clock->waitForSleeper();
        EXPECT_TRUE(deadline) << "the background thread should be waiting";
        return deadline ? ms(*deadline - musiclib::Clock::TimePoint{}) : -1ms;
    }
    void step(int deadlines) {
        for (int i = 0; i < deadlines; ++i) ASSERT_TRUE(clock->advanceToNextDeadline());
    }
    std::vector<Sent> sent() const { return RecordedBgm::sent(true); }
    // Waits (in real time, bounded) until `count` messages have been sent.
    void waitForSent(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (output.record->sent().size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(output.record->sent().size(), count);
    }
    void waitUntilIdle() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (bgm->isPlaying() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        while (bgm->position().pass != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_FALSE(bgm->isPlaying());
    }
};

void expectPosition(const BGM::Position& at, int pass, int paragraph, double milliseconds) {
    EXPECT_EQ(at.pass, pass);
    EXPECT_EQ(at.paragraph, paragraph);
    EXPECT_DOUBLE_EQ(at.milliseconds, milliseconds);
}

TEST(Controller, PauseInTheMiddleOfAStepAndResumeGoOnFromThere) {
    SteppedBgm f("100\n1--- 2\n");  // a 400 ms note, then a 100 ms one
    f.bgm->setPasses(1);
    f.bgm->play();
    EXPECT_EQ(f.sleepsUntil(), 400ms);
    f.clock->advance(150ms);
    f.bgm->pause();
    EXPECT_FALSE(f.bgm->isPlaying());
    f.step(6);  // the fade
    f.waitForSent(10);
    expectPosition(f.bgm->position(), 1, 1, 150);
    f.clock->advance(1000ms);  // paused for a second
    expectPosition(f.bgm->position(), 1, 1, 150);
    f.bgm->resume();
    EXPECT_TRUE(f.bgm->isPlaying());
    // The rest of the first step, 250 ms, then the second.
    EXPECT_EQ(f.sleepsUntil(), 1430ms);
    expectPosition(f.bgm->position(), 1, 1, 150);
    f.clock->advance(100ms);
    expectPosition(f.bgm->position(), 1, 1, 250);
    f.step(2);
    f.waitUntilIdle();
    EXPECT_EQ(f.sent(), (std::vector<Sent>{note(0ms, 60)} + fadeFrom(180ms - 30ms) +
                         std::vector<Sent>{note(1180ms, 60), note(1430ms, 62)}));
    EXPECT_EQ(f.now(), 1530ms);
}

TEST(Controller, StopNowInALongStepEndsAtOnceWithAFade) {
    SteppedBgm f("100\n1----------------------------------------------- 2\n");  // 4.8 s, then 0.1 s
    std::promise<void> idle;
    f.bgm->onIdle([&] { idle.set_value(); });
    f.bgm->play();
    EXPECT_EQ(f.sleepsUntil(), 4800ms);
    f.clock->advance(1000ms);
    f.bgm->stopNow();
    f.step(6);
    ASSERT_EQ(idle.get_future().wait_for(10s), std::future_status::ready);
    f.waitUntilIdle();
    EXPECT_EQ(f.sent(), std::vector<Sent>{note(0ms, 60)} + fadeFrom(1000ms));
    EXPECT_EQ(f.now(), 1030ms);
    expectPosition(f.bgm->position(), 0, 0, 0);
}

// Stopped at once, the controller neither holds up a play() after it nor its destruction.
TEST(Controller, PlayAndDestructionAfterStopNowDoNotWaitForTheStep) {
    test::TempDir dir;
    auto recording = musiclib::makeMemoryRecording();
    auto bgm = std::make_unique<BGM>(musiclib::ScoreText{"100\n1-----------------------------------------------\n"}, 79,
                                     std::move(recording.output));
    bgm->play();
    // Into the long note's step (a loaded machine may start the thread late).
    for (int i = 0; i < 500 && recording.record->sent().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(recording.record->sent().empty());
    std::this_thread::sleep_for(50ms);
    auto start = std::chrono::steady_clock::now();
    bgm->stopNow();
    bgm->play();
    const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bgm->stopNow();
    start = std::chrono::steady_clock::now();
    bgm.reset();
    const double destroyed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(played, test::slack(0.2));
    EXPECT_LT(destroyed, test::slack(0.2));
    EXPECT_EQ(recording.record->sent().front().message, musiclib::noteOnMessage(79, 60));
}

struct PassesCase {
    int passes;
    int stopAtPass;  // 0: none
    int played;
};

// Passes end by themselves, or by a stop from the pass-end callback; each
// callback comes on the background thread, the pass-end ones numbered.
TEST(Controller, PassesThenIdleWithCallbacksOnTheBackgroundThread) {
    for (const PassesCase c : {PassesCase{1, 0, 1}, PassesCase{3, 0, 3}, PassesCase{0, 5, 5}}) {
        SCOPED_TRACE(c.passes);
        SteppedBgm f("100\n1 2\n", musiclib::ManualClock::Mode::Leap);
        std::vector<int> passes;
        std::vector<std::thread::id> threads;
        std::promise<void> idle;
        f.bgm->setPasses(c.passes);
        f.bgm->onPassEnd([&](int pass) {
            passes.push_back(pass);
            threads.push_back(std::this_thread::get_id());
            if (pass == c.stopAtPass) f.bgm->stop();
        });
        f.bgm->onIdle([&] {
            EXPECT_FALSE(f.bgm->isPlaying());
            threads.push_back(std::this_thread::get_id());
            idle.set_value();
        });
        f.bgm->play();
        ASSERT_EQ(idle.get_future().wait_for(10s), std::future_status::ready);
        f.waitUntilIdle();
        std::vector<int> expected;
        for (int pass = 1; pass <= c.played; ++pass) expected.push_back(pass);
        EXPECT_EQ(passes, expected);
        ASSERT_EQ(threads.size(), passes.size() + 1);
        for (const std::thread::id thread : threads) {
            EXPECT_NE(thread, std::this_thread::get_id());
            EXPECT_EQ(thread, threads.front());
        }
        EXPECT_EQ(f.sent().size(), 2u * c.played);
        EXPECT_EQ(f.now(), 200ms * c.played);
    }
}

// The idle callback may load another score and play it: the loop goes on on
// its own thread, with nothing left waiting.
TEST(Controller, PlayFromTheIdleCallbackPlaysAgain) {
    SteppedBgm f("100\n1 2\n", musiclib::ManualClock::Mode::Leap);
    std::promise<void> done;
    int idles = 0;
    f.bgm->setPasses(1);
    f.bgm->onIdle([&] {
        if (++idles == 1) {
            f.bgm->list.readText("100\n5\n", false);
            f.bgm->play();
        } else {
            done.set_value();
        }
    });
    f.bgm->play();
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    f.waitUntilIdle();
    EXPECT_EQ(f.sent(), (std::vector<Sent>{note(0ms, 60), note(100ms, 62), note(200ms, 67)}));
    f.bgm->play();  // and the program's thread may play it again
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (f.sent().size() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(f.sent().size(), 4u);
}

// The destructor waits for a callback that runs, and does not deadlock with
// what it calls.
TEST(Controller, DestructionWhileACallbackRunsWaitsForIt) {
    SteppedBgm f("100\n1 2\n", musiclib::ManualClock::Mode::Leap);
    BGM* bgm = f.bgm.get();
    std::promise<void> inCallback;
    std::atomic<bool> returned{false};
    bgm->onPassEnd([&](int pass) {
        if (pass != 1) return;
        inCallback.set_value();
        std::this_thread::sleep_for(50ms);
        bgm->play();
        bgm->pause();
        bgm->setVolume(20);
        returned = true;
    });
    bgm->play();
    inCallback.get_future().wait();
    auto destroyed = std::async(std::launch::async, [&] { f.bgm.reset(); });
    ASSERT_EQ(destroyed.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(returned);
}

TEST(ControllerDeathTest, DestructionFromItsOwnCallbackIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto clock = std::make_shared<musiclib::ManualClock>();
            auto* bgm = new BGM(musiclib::ScoreText{"100\n1\n"}, 79, nullptr, clock);
            bgm->onPassEnd([bgm](int) { delete bgm; });
            bgm->play();
            std::this_thread::sleep_for(10s);
        },
        "destroyed from its own callback");
}

// Volume and tempo count from the next step, mid-paragraph, and stay for
// the passes after.
TEST(Controller, VolumeAndTempoTakeEffectAtTheNextStepAndStay) {
    SteppedBgm f("100\n1 2 3\n");
    f.bgm->play();
    EXPECT_EQ(f.sleepsUntil(), 100ms);
    f.bgm->setVolume(50);
    f.step(1);
    EXPECT_EQ(f.sleepsUntil(), 200ms);
    f.bgm->setTempo(2.0);  // the sounding step keeps its length
    f.step(3);             // 200, then the next pass at 250 and its second step at 300
    EXPECT_EQ(f.sleepsUntil(), 350ms);
    f.bgm->stop();
    f.step(1);
    f.waitUntilIdle();
    EXPECT_EQ(f.sent(), (std::vector<Sent>{note(0ms, 60), note(100ms, 62, 50), note(200ms, 64, 50),
                                           note(250ms, 60, 50), note(300ms, 62, 50)}));
    EXPECT_EQ(f.bgm->player.volume, 50);
}

struct TempoCase {
    double given;
    milliseconds length;  // of one beat at speed 500
    bool reported;
};

TEST(Controller, TempoIsHeldToATenthToTenTimesAndSaidSo) {
    const TempoCase cases[] = {{1.0, 500ms, false}, {2.0, 250ms, false}, {0.0, 5000ms, true},
                               {-3.0, 5000ms, true}, {100.0, 50ms, true}, {std::nan(""), 500ms, true}};
    for (const TempoCase& c : cases) {
        SCOPED_TRACE(c.given);
        test::CapturedMessages messages;
        auto clock = std::make_shared<musiclib::ManualClock>();
        MusicPlayer player(nullptr, clock);
        player.setTempo(c.given);
        player.play_single("1");
        EXPECT_EQ(ms(clock->now() - musiclib::Clock::TimePoint{}), c.length);
        EXPECT_EQ(messages.messages().size(), c.reported ? 1u : 0u);
    }
}

TEST(Controller, PositionAtKnownMoments) {
    SteppedBgm f("100\n1 2\n\n3\n");  // paragraph 1 at 0 and 100 ms, paragraph 2 at 200; 300 ms a pass
    expectPosition(f.bgm->position(), 0, 0, 0);
    f.bgm->play();
    EXPECT_EQ(f.sleepsUntil(), 100ms);
    expectPosition(f.bgm->position(), 1, 1, 0);
    f.clock->advance(40ms);
    expectPosition(f.bgm->position(), 1, 1, 40);
    f.step(1);
    EXPECT_EQ(f.sleepsUntil(), 200ms);
    expectPosition(f.bgm->position(), 1, 1, 100);
    f.step(1);
    EXPECT_EQ(f.sleepsUntil(), 300ms);
    expectPosition(f.bgm->position(), 1, 2, 200);
    f.step(1);
    EXPECT_EQ(f.sleepsUntil(), 400ms);
    expectPosition(f.bgm->position(), 2, 1, 0);
    f.clock->advance(60ms);
    expectPosition(f.bgm->position(), 2, 1, 60);
    f.bgm->stop();
    f.step(1);
    f.waitUntilIdle();
    expectPosition(f.bgm->position(), 0, 0, 0);
}

// A stop, or the destructor, ends a paused controller at once: nothing sounds.
TEST(Controller, StopWhilePausedEndsAtOnce) {
    SteppedBgm f("100\n1--- 2\n");
    f.bgm->play();
    EXPECT_EQ(f.sleepsUntil(), 400ms);
    f.bgm->pause();
    f.step(6);
    f.waitForSent(10);
    f.bgm.reset();  // without moving the clock
    EXPECT_EQ(f.sent(), std::vector<Sent>{note(0ms, 60)} + fadeFrom(0ms));
}

// The player's own stop flag, written directly while a list is paused, ends
// the list as a stop between two steps does: nothing more sounds.
TEST(Controller, APlayerPausedInAListEndsWhenItsStopFlagIsSet) {
    auto clock = std::make_shared<musiclib::ManualClock>(musiclib::ManualClock::Mode::Step);
    musiclib::MemoryRecording output = musiclib::makeMemoryRecording(clock);
    MusicPlayer player(std::move(output.output), clock);
    player.setVolume(79);
    MusicList list(100);
    list.add("1--- 2");
    auto played = std::async(std::launch::async, [&] { player.playList(list); });
    ASSERT_TRUE(clock->waitForSleeper());
    player.pause();
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(clock->advanceToNextDeadline());  // the fade
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (output.record->sent().size() < 10 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(output.record->sent().size(), 10u);
    player.stopRequested = true;
    const bool ended = played.wait_for(5s) == std::future_status::ready;
    if (!ended) player.resume();  // lets it end, to report the failure
    clock->leap();
    played.get();
    EXPECT_TRUE(ended) << "playList went on waiting while paused";
    ASSERT_EQ(output.record->sent().size(), 10u);  // the note and its fade, nothing after
}

TEST(Controller, PauseWhenIdleDoesNothingAndPlayResumesAPause) {
    SteppedBgm f("100\n1 2\n");
    f.bgm->pause();
    f.bgm->play();
    EXPECT_EQ(f.sleepsUntil(), 100ms);
    EXPECT_TRUE(f.bgm->isPlaying());
    f.bgm->pause();
    f.step(6);
    f.waitForSent(10);
    f.bgm->play();
    EXPECT_TRUE(f.bgm->isPlaying());
    EXPECT_EQ(f.sleepsUntil(), 130ms);  // the rest of the step after the pause
}

TEST(Controller, ScoresFromMemoryOpenNoFile) {
    test::CapturedMessages messages;
    MusicList list(300);
    list.readText("-300\nqwe\n", false);
    EXPECT_EQ(list.lines, (std::vector<std::string>{key2num(""), key2num("qwe")}));
    BGM fromList(list, 79, nullptr);
    EXPECT_EQ(fromList.list.lines, list.lines);
    EXPECT_EQ(fromList.list.speed, 300);
    BGM fromText(musiclib::ScoreText{"250\n1 2\n"}, 79, nullptr);
    EXPECT_EQ(fromText.list.lines, (std::vector<std::string>{"", "1 2"}));
    EXPECT_EQ(fromText.list.speed, 250);
    BGM empty(musiclib::ScoreText{""}, 79, nullptr);
    EXPECT_TRUE(empty.list.lines.empty());
    EXPECT_TRUE(messages.messages().empty());
    BGM bad(musiclib::ScoreText{"fast\n1\n"}, 79, nullptr);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].rfind("line 1, column 1: error: the first line must start with a number", 0), 0u)
        << messages.messages()[0];
}

TEST(Controller, ANegativeCountOfPassesIsSaidAndLoopsUntilStopped) {
    test::CapturedMessages messages;
    SteppedBgm f("100\n1\n");
    f.bgm->setPasses(-2);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0], "passes -2 is not a count of passes; 0 (until stopped) is used");
    f.bgm->play();
    f.step(3);
    EXPECT_TRUE(f.bgm->isPlaying());
}

// Every control from two threads at random moments, on the real clock:
// nothing hangs, and the controller always ends.
TEST(ControllerStress, RandomControlsNeverHang) {
    std::mt19937 random(2024);
    for (int cycle = 0; cycle < 50; ++cycle) {
        auto recording = musiclib::makeMemoryRecording();
        auto bgm = std::make_unique<BGM>(musiclib::ScoreText{cycle % 2 ? "2\n1 2\n3\n" : "1\n1-\n"}, 79,
                                         std::move(recording.output));
        bgm->setPasses(cycle % 3);
        bgm->onPassEnd([&, b = bgm.get()](int pass) {
            if (pass % 4 == 0) b->pause();
        });
        bgm->play();
        const unsigned seed = random();
        auto controls = [&, b = bgm.get()](unsigned threadSeed) {
            std::mt19937 r(threadSeed);
            for (int i = 0; i < 20; ++i) {
                switch (r() % 7) {
                    case 0: b->play(); break;
                    case 1: b->pause(); break;
                    case 2: b->resume(); break;
                    case 3: b->stop(); break;
                    case 4: b->stopNow(); break;
                    case 5: b->setTempo(0.5 + r() % 4); break;
                    default: (void)b->position(); (void)b->isPlaying(); break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(r() % 2000));
            }
        };
        std::thread other(controls, seed);
        controls(seed + 1);
        other.join();
        auto destroyed = std::async(std::launch::async, [&] { bgm.reset(); });
        ASSERT_EQ(destroyed.wait_for(5s), std::future_status::ready) << "cycle " << cycle << " hung";
    }
}

}  // namespace
