// How late each onset is against its target, and what the waiting costs:
// the player (sleeping until absolute deadlines) against a busy-poll
// baseline (two voices and a waiter polling in tight loops), idle and with
// the other core loaded.   timing [ONSETS_PER_VOICE [RUNS]]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <mutex>
#include <random>
#include <thread>

#include "music.h"
#include "spinning_load.h"
#include "test_platform.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kSpeed = 40;  // ms a beat: "1_" 20 ms, "1" 40 ms, "1." 60 ms

// One sent message with the steady-clock time at which the output received it; measure sorts these
// into the two voices by key.
struct Sent {
    SteadyClock::time_point at;
    std::uint32_t message;
};

// Records when each message was sent.
class RecordingOutput : public musiclib::MidiOutput {
public:
    // Keeps only a reference to the caller's vector, so that vector must outlive this output.
    explicit RecordingOutput(std::vector<Sent>& sent) : sent(sent) {}
    void send(std::uint32_t message) override {
        // The time is read before taking the lock, so waiting on the other voice's thread does not
        // move the recorded time; the lock serialises the two threads that push into one vector.
        const auto now = SteadyClock::now();
        std::lock_guard<std::mutex> guard(lock);
        sent.push_back({now, message});
    }
    std::string name() const override { return "recording"; }

private:
    std::vector<Sent>& sent;
    std::mutex lock;
};

// The system clock, noting when the player first read it: the voices' start.
class StartNotingClock : public musiclib::Clock {
public:
    TimePoint now() override {
        const TimePoint t = musiclib::systemClock()->now();
        std::lock_guard<std::mutex> guard(lock);
        // Only the first reading is kept, so start is the earliest time the player asked for,
        // taken as time zero for both voices.
        if (!start) start = t;
        return t;
    }
    void sleepUntil(TimePoint deadline) override { musiclib::systemClock()->sleepUntil(deadline); }
    void interruptibleSleepUntil(TimePoint deadline, const musiclib::Interrupt& interrupt) override {
        musiclib::systemClock()->interruptibleSleepUntil(deadline, interrupt);
    }
    std::optional<TimePoint> start;

private:
    std::mutex lock;
};

// Builds a voice of `onsets` steps of the one note `key`, each with a random length mark that
// kSpeed turns into 20, 40 or 60 ms.
std::string makeVoice(std::mt19937& random, int onsets, int key) {
    static const char* lengths[] = {"_", "", "."};
    std::string voice;
    for (int i = 0; i < onsets; ++i) {
        voice += std::to_string(key) + lengths[random() % 3] + " ";
    }
    return voice;
}

struct Result {
    double p50, p99, max, cpu;
};

// Lateness in µs of every step of both voices, from the voices' start (the
// busy-poll baseline starts each voice on its own: `starts` by voice).
Result measure(const std::string voices[2], const std::vector<Sent>& sent,
               const SteadyClock::time_point starts[2], double cpu) {
    std::vector<double> lateness;
    std::vector<SteadyClock::time_point> byVoice[2];
    for (const Sent& s : sent) {
        // The first voice plays key 67 only, the second key 64.
        byVoice[(s.message >> 8 & 0xFF) == 67 ? 0 : 1].push_back(s.at);
    }
    for (int voice = 0; voice < 2; ++voice) {
        const auto schedule = musiclib::scheduleVoice(voices[voice], 79);
        const std::vector<SteadyClock::time_point>& times = byVoice[voice];
        // Pairs the i-th recorded send of a voice with its i-th scheduled step, stopping at the
        // shorter list; this holds only while each step sends one message.
        for (std::size_t i = 0; i < times.size() && i < schedule.steps.size(); ++i) {
            // The step's start in µs: a step at 20 ms whose send came 20,150 µs after the start is
            // 150 µs late.
            const double target = musiclib::ticksToMilliseconds(kSpeed, schedule.steps[i].startTick) * 1000;
            lateness.push_back(std::chrono::duration<double, std::micro>(times[i] - starts[voice]).count() - target);
        }
    }
    std::sort(lateness.begin(), lateness.end());
    // Takes the value at index q·n, capped at n−1; with 800 values p99 is index 792.
    auto at = [&](double q) { return lateness[std::min(lateness.size() - 1, static_cast<std::size_t>(q * lateness.size()))]; };
    // The max is the largest signed lateness, so an early send counts below zero.
    return Result{at(0.5), at(0.99), lateness.back(), cpu};
}

Result runPlayer(const std::string voices[2]) {
    std::vector<Sent> sent;
    // Reserved so that push_back does not reallocate mid-run while holding the lock and delaying
    // the other voice.
    sent.reserve(100000);
    auto clock = std::make_shared<StartNotingClock>();
    MusicPlayer player(std::make_unique<RecordingOutput>(sent), clock);
    player.speed = kSpeed;
    const double cpuBefore = test::processCpuSeconds();
    const auto wallBefore = SteadyClock::now();
    player.play(voices[0], voices[1]);
    const double wall = std::chrono::duration<double>(SteadyClock::now() - wallBefore).count();
    // CPU seconds over wall seconds gives the share of one core: 0.05 s of CPU over 24 s is 0.002.
    const double cpu = (test::processCpuSeconds() - cpuBefore) / wall;
    // If the clock was never read, the first send stands in as the start.
    const SteadyClock::time_point start = clock->start.value_or(sent.front().at);
    // The player runs both voices from one start, so both entries are the same.
    const SteadyClock::time_point starts[2] = {start, start};
    return measure(voices, sent, starts, cpu);
}

// The simplest reading of the design: everything polls in tight loops.
Result runBusyPoll(const std::string voices[2]) {
    std::vector<Sent> sent;
    sent.reserve(100000);
    RecordingOutput output(sent);
    SteadyClock::time_point starts[2];
    std::atomic<int> finished{0};
    const double cpuBefore = test::processCpuSeconds();
    const auto wallBefore = SteadyClock::now();
    auto voiceThread = [&](const std::string& voice, int index) {
        // Each busy-poll voice takes its own start, so the two voices' zeros can differ and
        // measure gets them separately.
        const auto start = SteadyClock::now();
        starts[index] = start;
        musiclib::VoiceInterpreter interpreter(voice, 79);
        musiclib::Step step;
        while (interpreter.next(step)) {
            for (auto message : step.messages) output.send(message);
            // The deadline is the step's end measured from the voice's fixed start, not from the
            // last send, so lateness in one step does not add up over later steps.
            const double target = musiclib::ticksToMilliseconds(kSpeed, step.startTick + step.length);
            while (std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count() < target) {
            }
        }
        ++finished;
    };
    std::thread first(voiceThread, voices[0], 0);
    std::thread second(voiceThread, voices[1], 1);
    // The main thread spins as the waiter too, so this baseline keeps three threads busy.
    while (finished.load() < 2) {
    }
    first.join();
    second.join();
    const double wall = std::chrono::duration<double>(SteadyClock::now() - wallBefore).count();
    return measure(voices, sent, starts, (test::processCpuSeconds() - cpuBefore) / wall);
}

Result median(std::vector<Result> results) {
    // A pointer to member chooses the field, and each field's median is taken on its own, so the
    // result can combine values from different runs.
    auto pick = [&](double Result::*field) {
        std::vector<double> values;
        for (const Result& r : results) values.push_back(r.*field);
        std::sort(values.begin(), values.end());
        // For an even count this takes the upper middle: with 4 runs it takes index 2.
        return values[values.size() / 2];
    };
    return Result{pick(&Result::p50), pick(&Result::p99), pick(&Result::max), pick(&Result::cpu)};
}

}  // namespace

int main(int argc, char** argv) {
    const int onsets = argc > 1 ? std::atoi(argv[1]) : 400;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::mt19937 random(2026);
    // The first voice is built on note 5 and the second on note 3; measure tells them apart by
    // keys 67 and 64.
    const std::string voices[2] = {makeVoice(random, onsets, 5), makeVoice(random, onsets, 3)};
    std::printf("timing: %d onsets in each of two voices, steps of 20 to 60 ms, %d runs each, medians\n", onsets, runs);
    std::printf("%-22s %10s %10s %10s %12s\n", "", "p50 us", "p99 us", "max us", "CPU % core");
    Result rows[4];
    const char* names[4] = {"player, idle", "player, core loaded", "busy-poll, idle", "busy-poll, core loaded"};
    for (int kind = 0; kind < 4; ++kind) {
        std::vector<Result> results;
        for (int run = 0; run < runs; ++run) {
            // Odd kinds run with one spinning load and even kinds with none, passing 0 in its
            // place.
            const SpinningLoad load = kind % 2 == 1 ? startSpinningLoad() : 0;
            // Kinds 0 and 1 time the player; kinds 2 and 3 time the busy-poll baseline.
            results.push_back(kind < 2 ? runPlayer(voices) : runBusyPoll(voices));
            stopSpinningLoad(load);
        }
        rows[kind] = median(results);
        std::printf("%-22s %10.0f %10.0f %10.0f %12.2f\n", names[kind], rows[kind].p50, rows[kind].p99, rows[kind].max,
                    rows[kind].cpu * 100);
    }
    for (int kind = 0; kind < 2; ++kind) {
        const Result& p = rows[kind];
        // Row kind + 2 is the busy-poll run under the same load as player row kind, so each ratio
        // compares like with like.
        const Result& b = rows[kind + 2];
        std::printf("%-22s p99 %.2fx, max %.2fx, CPU %.3fx of busy-poll\n", names[kind], p.p99 / b.p99, p.max / b.max,
                    p.cpu / b.cpu);
    }
    return 0;
}
