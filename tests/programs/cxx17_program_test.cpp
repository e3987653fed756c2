// A C++17 program using the library, which is built as C++20: every public
// header compiles as C++17 with every warning an error, and what crosses
// between the two (a clock of the program's own, woken through its
// Interrupt; a recording in memory) works.
#include <music.h>
#include <music/clock.h>
#include <music/configuration.h>
#include <music/console_key.h>
#include <music/file_output.h>
#include <music/interrupt.h>
#include <music/keyboard_notation.h>
#include <music/memory_output.h>
#include <music/messages.h>
#include <music/midi_file.h>
#include <music/midi_output.h>
#include <music/midi_ports.h>
#include <music/output_choice.h>
#include <music/output_slot.h>
#include <music/pass_schedule.h>
#include <music/score_check.h>
#include <music/short_message.h>
#include <music/voice.h>
#include <music_c.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

static_assert(__cplusplus == 201703L, "this program is built as C++17");

namespace {

// The real clock, its interruptible sleep written as a C++17 program would.
class WakingClock : public music::Clock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepUntil(TimePoint deadline) override { std::this_thread::sleep_until(deadline); }
    void interruptibleSleepUntil(TimePoint deadline, const music::Interrupt& interrupt) override {
        std::mutex lock;
        std::condition_variable woken;
        bool requested = false;
        const music::Interrupt::Wake wake = interrupt.onRequest([&] {
            std::lock_guard<std::mutex> guard(lock);
            requested = true;
            woken.notify_all();
        });
        std::unique_lock<std::mutex> guard(lock);
        woken.wait_until(guard, deadline, [&] { return requested; });
    }
};

int failures = 0;

void expect(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "cxx17 program: %s\n", what);
        ++failures;
    }
}

std::size_t noteOnsIn(const std::vector<music::SentMessage>& sent) {
    std::size_t count = 0;
    for (const music::SentMessage& message : sent) {
        if (music::short_message::kind(music::short_message::status(message.message)) == music::short_message::kNoteOn &&
            music::short_message::data2(message.message) > 0) {
            ++count;
        }
    }
    return count;
}

}  // namespace

int main() {
    using namespace std::chrono_literals;
    music::holdMessages(true);

    // Once through on a clock that leaps: three notes.
    {
        auto clock = std::make_shared<music::ManualClock>();
        music::MemoryRecording recording = music::makeMemoryRecording(clock);
        BGM bgm(music::ScoreText{"250\n1 2 3\n"}, 79, std::move(recording.output), clock);
        bgm.setPasses(1);
        bgm.play();
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (bgm.isPlaying() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
        expect(!bgm.isPlaying(), "one pass did not end");
        expect(noteOnsIn(recording.record->sent()) == 3, "one pass of three notes did not send three note-ons");
    }

    // A note of a minute, ended at once through the program's own clock.
    {
        auto clock = std::make_shared<WakingClock>();
        music::MemoryRecording recording = music::makeMemoryRecording(clock);
        const auto start = std::chrono::steady_clock::now();
        {
            BGM bgm(music::ScoreText{"1000\n1-----------------------------------------------------------\n"}, 79,
                    std::move(recording.output), clock);
            bgm.play();
            std::this_thread::sleep_for(50ms);
            bgm.stopNow();
        }
        expect(std::chrono::steady_clock::now() - start < 10s, "stopNow did not wake the program's own clock");
        expect(noteOnsIn(recording.record->sent()) == 1, "the long note was not sent once");
    }

    for (const music::Message& message : music::takeMessages()) {
        std::fprintf(stderr, "held: %s\n", message.text.c_str());
    }
    return failures == 0 ? 0 : 1;
}
