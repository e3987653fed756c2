// A sleep on the clock that a stop request ends early: what lets a pause or
// an immediate stop cut a long note's wait short.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "common/interrupt_token.h"
#include "music/clock.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = musiclib::Clock::TimePoint;

// In Step mode the clock never moves by itself. waitForSleeper reports the deadline the sleeper is
// blocked on, and an interrupt ends that sleep while now() stays at zero.
TEST(InterruptibleSleep, SteppedClockWakesTheSleeperWithoutMovingTime) {
    musiclib::ManualClock clock(musiclib::ManualClock::Mode::Step);
    std::stop_source interrupt;
    std::thread sleeper([&] { clock.interruptibleSleepUntil(TimePoint{} + 1s, musiclib::interruptFrom(interrupt.get_token())); });
    ASSERT_EQ(clock.waitForSleeper(), TimePoint{} + 1s);
    interrupt.request_stop();
    sleeper.join();
    EXPECT_EQ(clock.now(), TimePoint{});
    // With a zero timeout, waitForSleeper reports no sleeper instead of blocking.
    EXPECT_FALSE(clock.waitForSleeper(0ms)) << "the sleeper is gone";
}

// A leaping ManualClock jumps to a sleep's deadline, but not when the interrupt was already
// requested before the sleep. A default Interrupt, never requestable, sleeps the full second.
TEST(InterruptibleSleep, LeapingClockDoesNotLeapForAnInterruptedSleep) {
    musiclib::ManualClock clock;
    std::stop_source interrupt;
    interrupt.request_stop();
    clock.interruptibleSleepUntil(TimePoint{} + 1s, musiclib::interruptFrom(interrupt.get_token()));
    EXPECT_EQ(clock.now(), TimePoint{});
    clock.interruptibleSleepUntil(TimePoint{} + 1s, musiclib::Interrupt());
    EXPECT_EQ(clock.now(), TimePoint{} + 1s);
}

// A clock of the program's own, which knows only sleepUntil.
class PlainClock : public musiclib::Clock {
public:
    // With only these two overrides, interruption falls to Clock's own interruptibleSleepUntil,
    // whose prompt wake the test below checks.
    TimePoint now() override { return musiclib::systemClock()->now(); }
    void sleepUntil(TimePoint deadline) override { musiclib::systemClock()->sleepUntil(deadline); }
};

// A clock of the program's own that wakes through Interrupt::onRequest, as
// one written in C++17 would.
class WakingClock : public musiclib::Clock {
public:
    TimePoint now() override { return musiclib::systemClock()->now(); }
    void sleepUntil(TimePoint deadline) override { musiclib::systemClock()->sleepUntil(deadline); }
    // Waits on a condition variable until the deadline or until the wake sets requested. The wake
    // takes the same mutex, so a request landing between registration and the wait is still seen
    // by the predicate.
    void interruptibleSleepUntil(TimePoint deadline, const musiclib::Interrupt& interrupt) override {
        std::mutex lock;
        std::condition_variable woken;
        bool requested = false;
        // The Wake handle keeps the registration only for this call, so the callback, which
        // captures these locals, cannot run after they are gone.
        const musiclib::Interrupt::Wake wake = interrupt.onRequest([&] {
            std::lock_guard<std::mutex> guard(lock);
            requested = true;
            woken.notify_all();
        });
        std::unique_lock<std::mutex> guard(lock);
        woken.wait_until(guard, deadline, [&] { return requested; });
    }
};

TEST(Interrupt, CallsItsWakeOnceWhenRequestedAndNotOnceTheWakeIsGone) {
    // A default Interrupt can neither be requested nor ever become so.
    const musiclib::Interrupt never;
    EXPECT_FALSE(never.requested());
    EXPECT_FALSE(never.possible());

    std::stop_source source;
    const musiclib::Interrupt interrupt = musiclib::interruptFrom(source.get_token());
    EXPECT_TRUE(interrupt.possible());
    int calls = 0;
    int callsAfterItsEnd = 0;
    {
        // Destroyed at the end of this block, before any request, so its callback must never run.
        const musiclib::Interrupt::Wake gone = interrupt.onRequest([&] { ++callsAfterItsEnd; });
    }
    const musiclib::Interrupt::Wake wake = interrupt.onRequest([&] { ++calls; });
    source.request_stop();
    // A repeated request must not call a wake a second time.
    source.request_stop();
    EXPECT_TRUE(interrupt.requested());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(callsAfterItsEnd, 0);
    // Registered once it was requested: called at once, on this thread.
    const musiclib::Interrupt::Wake late = interrupt.onRequest([&] { ++calls; });
    EXPECT_EQ(calls, 2);
}

TEST(InterruptibleSleep, RealClocksWakeSoonAfterTheInterrupt) {
    // The library's system clock and the two program-defined clocks above, each run through the
    // same checks.
    const std::pair<const char*, std::shared_ptr<musiclib::Clock>> clocks[] = {
        {"system", musiclib::systemClock()},
        {"a program's own, in slices", std::make_shared<PlainClock>()},
        {"a program's own, woken by onRequest", std::make_shared<WakingClock>()}};
    for (const auto& [name, clock] : clocks) {
        SCOPED_TRACE(name);
        std::stop_source interrupt;
        const auto start = std::chrono::steady_clock::now();
        // Sleeps 10 s in the background; the request after 20 ms must end it within 0.5 s plus
        // slack.
        std::thread sleeper([&] { clock->interruptibleSleepUntil(clock->now() + 10s, musiclib::interruptFrom(interrupt.get_token())); });
        std::this_thread::sleep_for(20ms);
        interrupt.request_stop();
        sleeper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::duration<double>(test::slack(0.5)));
        // Uninterrupted, it still sleeps to its deadline.
        const auto before = clock->now();
        // Once the temporary stop_source is gone its token can never be requested, so this sleep
        // must run its full 15 ms.
        clock->interruptibleSleepUntil(before + 15ms, musiclib::interruptFrom(std::stop_source().get_token()));
        EXPECT_GE(clock->now() - before, 15ms);
    }
}

// A stop that comes just as a sleep ends, over and over: the sleeper is never
// left waiting for the wake-up that the stop gives.
TEST(InterruptibleSleep, AStopAsTheSleepEndsNeverLeavesTheSleeperWaiting) {
    const std::pair<const char*, std::shared_ptr<musiclib::Clock>> clocks[] = {
        {"system", musiclib::systemClock()}, {"manual", std::make_shared<musiclib::ManualClock>()}};
    for (const auto& [name, clock] : clocks) {
        SCOPED_TRACE(name);
        // On threads of their own, left behind if they hang.
        constexpr int kRounds = 1000;
        // Shared pointers keep the stop sources and round counter alive for the detached thread,
        // even if the test returns after a timeout.
        auto interrupts = std::make_shared<std::vector<std::stop_source>>(kRounds);
        auto round = std::make_shared<std::atomic<int>>(-1);
        std::packaged_task<void()> task([clock = clock, interrupts, round] {
            std::thread stopper([interrupts, round] {
                std::mt19937 random(7);
                for (int stopped = 0; stopped < kRounds; ++stopped) {
                    while (*round < stopped) std::this_thread::yield();
                    const auto start = std::chrono::steady_clock::now();
                    const auto after = std::chrono::microseconds(random() % 1000);
                    while (std::chrono::steady_clock::now() - start < after) std::this_thread::yield();
                    (*interrupts)[stopped].request_stop();
                }
            });
            std::mt19937 random(8);
            for (int sleeping = 0; sleeping < kRounds; ++sleeping) {
                *round = sleeping;
                clock->interruptibleSleepUntil(clock->now() + std::chrono::microseconds(random() % 1000),
                                               musiclib::interruptFrom((*interrupts)[sleeping].get_token()));
            }
            stopper.join();
        });
        std::future<void> ended = task.get_future();
        // Detached so a hung sleep leaves only a stray thread; the failure names the round
        // reached.
        std::thread(std::move(task)).detach();
        if (ended.wait_for(std::chrono::duration<double>(test::slack(30.0))) != std::future_status::ready) {
            ADD_FAILURE() << "a sleep did not end, in round " << *round;
        }
    }
}

}  // namespace
