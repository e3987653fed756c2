// A sleep on the clock that a stop request ends early: what lets a pause or
// an immediate stop cut a long note's wait short.
#include <gtest/gtest.h>

#include <thread>

#include "music/clock.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = music::Clock::TimePoint;

// In Step mode waitForSleeper returns the sleeper's deadline, and the interrupt lets the sleeper
// go without moving now().
TEST(InterruptibleSleep, SteppedClockWakesTheSleeperWithoutMovingTime) {
    music::ManualClock clock(music::ManualClock::Mode::Step);
    std::stop_source interrupt;
    std::thread sleeper([&] { clock.interruptibleSleepUntil(TimePoint{} + 1s, interrupt.get_token()); });
    ASSERT_EQ(clock.waitForSleeper(), TimePoint{} + 1s);
    interrupt.request_stop();
    sleeper.join();
    EXPECT_EQ(clock.now(), TimePoint{});
    EXPECT_FALSE(clock.waitForSleeper(0ms)) << "the sleeper is gone";
}

// A default ManualClock leaps to the deadline it is slept to. An already stopped token returns at
// once with time unmoved, while a default token can never stop, so the leap happens.
TEST(InterruptibleSleep, LeapingClockDoesNotLeapForAnInterruptedSleep) {
    music::ManualClock clock;
    std::stop_source interrupt;
    interrupt.request_stop();
    clock.interruptibleSleepUntil(TimePoint{} + 1s, interrupt.get_token());
    EXPECT_EQ(clock.now(), TimePoint{});
    clock.interruptibleSleepUntil(TimePoint{} + 1s, std::stop_token());
    EXPECT_EQ(clock.now(), TimePoint{} + 1s);
}

// A clock of the program's own, which knows only sleepUntil.
class PlainClock : public music::Clock {
public:
    TimePoint now() override { return music::systemClock()->now(); }
    void sleepUntil(TimePoint deadline) override { music::systemClock()->sleepUntil(deadline); }
};

// PlainClock has only the base interruptibleSleepUntil; both clocks must return within
// test::slack(0.5) seconds of a stop 20 ms in, not after the 10 s deadline.
TEST(InterruptibleSleep, RealClocksWakeSoonAfterTheInterrupt) {
    const std::pair<const char*, std::shared_ptr<music::Clock>> clocks[] = {
        {"system", music::systemClock()}, {"a program's own, in slices", std::make_shared<PlainClock>()}};
    for (const auto& [name, clock] : clocks) {
        SCOPED_TRACE(name);
        std::stop_source interrupt;
        const auto start = std::chrono::steady_clock::now();
        std::thread sleeper([&] { clock->interruptibleSleepUntil(clock->now() + 10s, interrupt.get_token()); });
        std::this_thread::sleep_for(20ms);
        interrupt.request_stop();
        sleeper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::duration<double>(test::slack(0.5)));
        // Uninterrupted, it still sleeps to its deadline.
        const auto before = clock->now();
        // The token of a fresh source is never stopped, so the sleep runs its whole 15 ms.
        clock->interruptibleSleepUntil(before + 15ms, std::stop_source().get_token());
        EXPECT_GE(clock->now() - before, 15ms);
    }
}

}  // namespace
