// The figures of a game's controls on the real clock, recorded through file:
// (one tick a microsecond) and read back: a crossfade's first note against
// the boundary on the playing tune's timeline, an effect's first note
// against its call, a beat's callback against the beat's due time, and the
// CPU of a 60 frames a second loop that starts ten effects a second; idle
// and with two cores loaded by spinning processes.
//   game_controls [--smoke] [--synth]
// --smoke runs each briefly, idle only, the loop with effects alone (the
// figures then mean nothing);
// --synth adds the game loop through the synthesizer (bench/run.sh gives it
// a PulseAudio null sink).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "music.h"
#include "recording.h"
#include "spinning_load.h"
#include "test_platform.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using musiclib::Boundary;
constexpr int kVelocity = 79;

// A tune of equal bars, so that its beats, bar lines and paragraph starts
// lie on grids from its first note; its keys are none of the other tune's,
// so that the recording tells which one a note belongs to.
struct Tune {
    const char* name;
    const char* text;
    double beatMilliseconds;
    int beatsInABar;
    int barsInAParagraph;
    int paragraphs;
    int lowestKey, highestKey;

    double grid(Boundary at) const {
        const double bar = beatMilliseconds * beatsInABar;
        return at == Boundary::Beat ? beatMilliseconds : at == Boundary::Bar ? bar : bar * barsInAParagraph;
    }
    double passMilliseconds() const { return grid(Boundary::Paragraph) * paragraphs; }
    bool holds(int key) const { return key >= lowestKey && key <= highestKey; }
};

const Tune kTheme{"theme",
                  "100\n"
                  "1 3 5 3 | 2 4 6 4\n"
                  "1, 5, 1, 5, | 2, 6, 2, 6,\n"
                  "\n"
                  "3 5 1^ 5 | 4 2 7, 2\n"
                  "3, 5, 1 5, | 4, 2, 7,, 2,\n",
                  100, 4, 2, 2, 36, 72};
const Tune kJingle{"jingle",
                   "80\n"
                   "3^ 5^ 2^ | 4^ 6^ 3^\n"
                   "\n"
                   "5^ 7^ 4^ | 2^ 3^ 2^\n",
                   80, 3, 2, 2, 74, 96};
const Tune* const kTunes[2] = {&kTheme, &kJingle};

// Two notes of 25 ms, on a channel of the effects' own.
constexpr const char* kEffect = "50\n5^_ 1^^_\n";

// The system clock, noting its first reading: the file output reads it once
// as it opens, and counts every message's time from there.
class FirstReadingClock : public musiclib::Clock {
public:
    TimePoint now() override {
        const TimePoint t = musiclib::systemClock()->now();
        if (!read.exchange(true)) first = t;
        return t;
    }
    void sleepUntil(TimePoint deadline) override { musiclib::systemClock()->sleepUntil(deadline); }
    void interruptibleSleepUntil(TimePoint deadline, const musiclib::Interrupt& interrupt) override {
        musiclib::systemClock()->interruptibleSleepUntil(deadline, interrupt);
    }
    TimePoint first{};

private:
    std::atomic<bool> read{false};
};

// A file: output and the steady_clock time of its time zero.
struct Recording {
    std::string path;
    std::unique_ptr<musiclib::MidiOutput> output;
    SteadyClock::time_point origin;

    double milliseconds(SteadyClock::time_point t) const {
        return std::chrono::duration<double, std::milli>(t - origin).count();
    }
    void sleepUntil(double ms) const {
        std::this_thread::sleep_until(origin + std::chrono::duration_cast<SteadyClock::duration>(
                                                   std::chrono::duration<double, std::milli>(ms)));
    }
};

Recording openRecording(const std::string& path) {
    auto clock = std::make_shared<FirstReadingClock>();
    std::string whyNot;
    std::unique_ptr<musiclib::MidiOutput> output = musiclib::openFileOutput(path, clock, whyNot);
    if (!output) throw std::runtime_error(whyNot);
    return Recording{path, std::move(output), clock->first};
}

struct NoteOn {
    double milliseconds;
    int channel;
    int key;
};

std::vector<NoteOn> noteOnsIn(const std::string& path) {
    const auto messages = test::recorded(path);
    if (!messages || messages->empty()) throw std::runtime_error("no recording in " + path);
    std::vector<NoteOn> notes;
    for (const musiclib::TimedMessage& m : *messages) {
        const int status = static_cast<int>(m.message & 0xF0);
        const int velocity = static_cast<int>(m.message >> 16 & 0x7F);
        if (status == 0x90 && velocity > 0) {
            notes.push_back({static_cast<double>(m.microseconds) / 1000.0, static_cast<int>(m.message & 0x0F),
                             static_cast<int>(m.message >> 8 & 0x7F)});
        }
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return notes;
}

// The first note from `from` on (ms) that `belongs` says is one of them.
template <typename Belongs>
std::optional<double> firstNoteFrom(const std::vector<NoteOn>& notes, double from, Belongs belongs) {
    for (const NoteOn& note : notes) {
        if (note.milliseconds >= from && belongs(note)) return note.milliseconds;
    }
    return std::nullopt;
}

// Switches theme → jingle → theme ..., each asked at a random moment and cut
// on the next boundary: the new tune's first note against that boundary on
// the old tune's timeline, which the old tune's own first note anchors; and
// against it on one timeline from the theme's first note on, each boundary
// counted from the one before, where a switch that moved the timeline would
// move every later one.
struct Switches {
    std::vector<double> fromTheOldTunesStart;
    std::vector<double> onOneTimeline;
};

Switches crossfadeOffsets(Boundary at, int switches, std::mt19937& random, const std::string& path) {
    Recording recording = openRecording(path);
    std::vector<double> asked;  // ms on the recording's timeline
    {
        BGM music(musiclib::ScoreText{kTheme.text}, kVelocity, std::move(recording.output), musiclib::systemClock());
        double playingSince = recording.milliseconds(SteadyClock::now());  // the playing tune's start, foreseen
        music.play();
        for (int i = 0; i < switches; ++i) {
            const double grid = kTunes[i % 2]->grid(at);
            std::uniform_real_distribution<double> delay(20, 20 + grid);
            recording.sleepUntil(playingSince + delay(random));
            double now = recording.milliseconds(SteadyClock::now());
            // Never within a few ms of a boundary, where which one was meant
            // would be in doubt: a moment 3 ms past it instead.
            for (;;) {
                const double phase = std::fmod(now - playingSince, grid);
                if (phase > 1 && phase < grid - 2) break;
                recording.sleepUntil(now - phase + (phase <= 1 ? 0 : grid) + 3);
                now = recording.milliseconds(SteadyClock::now());
            }
            music.crossfadeTo(musiclib::ScoreText{kTunes[(i + 1) % 2]->text}, at, 0);
            asked.push_back(now);
            playingSince += std::ceil((now - playingSince) / grid) * grid;
        }
        recording.sleepUntil(playingSince + 50);
        music.stopNow();
    }
    const std::vector<NoteOn> notes = noteOnsIn(recording.path);
    Switches result;
    const std::optional<double> themeStart =
        firstNoteFrom(notes, 0, [](const NoteOn& n) { return kTheme.holds(n.key); });
    if (!themeStart) return result;
    auto nextBoundary = [](double start, double request, double grid) {
        return start + std::ceil((request - start) / grid) * grid;
    };
    double anchor = *themeStart;      // the playing tune's first note
    double onTimeline = *themeStart;  // its start on the one timeline
    for (int i = 0; i < switches; ++i) {
        const Tune& next = *kTunes[(i + 1) % 2];
        const double grid = kTunes[i % 2]->grid(at);
        const std::optional<double> first =
            firstNoteFrom(notes, asked[i], [&](const NoteOn& n) { return next.holds(n.key); });
        if (!first) {
            std::fprintf(stderr, "game_controls: switch %d to the %s left no note of it\n", i + 1, next.name);
            break;
        }
        result.fromTheOldTunesStart.push_back(*first - nextBoundary(anchor, asked[i], grid));
        onTimeline = nextBoundary(onTimeline, asked[i], grid);
        result.onOneTimeline.push_back(*first - onTimeline);
        anchor = *first;
    }
    return result;
}

struct EffectsAndBeats {
    std::vector<double> effectStarts;  // first note minus call, ms
    std::vector<double> beatLateness;  // callback minus due time, ms
};

// Effects at random moments over the looping theme, which tells its beats:
// each effect's first note against its call, each callback against its beat's
// due time (the theme's first note + the pass's start + Beat.milliseconds).
EffectsAndBeats effectsAndBeats(int effects, std::mt19937& random, const std::string& path) {
    Recording recording = openRecording(path);
    struct Told {
        SteadyClock::time_point at;
        musiclib::Beat beat;
    };
    std::mutex lock;
    std::vector<Told> told;
    told.reserve(8192);
    std::vector<double> calls;  // ms on the recording's timeline
    {
        BGM music(musiclib::ScoreText{kTheme.text}, kVelocity, std::move(recording.output), musiclib::systemClock());
        music.onBeat([&](const musiclib::Beat& beat) {
            const auto now = SteadyClock::now();
            std::lock_guard<std::mutex> guard(lock);
            told.push_back({now, beat});
        });
        music.play();
        // Far enough apart that each effect has ended before the next.
        std::uniform_real_distribution<double> gap(100, 300);
        double next = recording.milliseconds(SteadyClock::now()) + 100;
        for (int i = 0; i < effects; ++i) {
            next += gap(random);
            recording.sleepUntil(next);
            const auto call = SteadyClock::now();
            music.playEffect(musiclib::ScoreText{kEffect}, 100);
            calls.push_back(recording.milliseconds(call));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        music.stopNow();
    }
    const std::vector<NoteOn> notes = noteOnsIn(recording.path);
    constexpr int kMusicChannel = 0;  // effects take theirs from the 16th down
    EffectsAndBeats result;
    for (const double call : calls) {
        const auto first = firstNoteFrom(notes, call, [](const NoteOn& n) { return n.channel != kMusicChannel; });
        if (first) result.effectStarts.push_back(*first - call);
    }
    if (result.effectStarts.size() != calls.size()) {
        std::fprintf(stderr, "game_controls: %zu of %zu effects left no note\n",
                     calls.size() - result.effectStarts.size(), calls.size());
    }
    const auto anchor = firstNoteFrom(notes, 0, [](const NoteOn& n) { return n.channel == kMusicChannel; });
    for (const Told& t : told) {
        if (!anchor) break;
        const double due = *anchor + (t.beat.pass - 1) * kTheme.passMilliseconds() + t.beat.milliseconds;
        result.beatLateness.push_back(recording.milliseconds(t.at) - due);
    }
    return result;
}

// The process's CPU, as % of one core, over a loop of 60 frames a second that
// does nothing but, if asked, start an effect every sixth frame, while the
// theme plays through `output`.
double gameLoopCpu(std::unique_ptr<musiclib::MidiOutput> output, bool withEffects, double seconds) {
    BGM music(musiclib::ScoreText{kTheme.text}, kVelocity, std::move(output), musiclib::systemClock());
    music.play();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the output's start left out
    const double cpuBefore = test::processCpuSeconds();
    const auto start = SteadyClock::now();
    const int frames = static_cast<int>(seconds * 60);
    for (int frame = 0; frame < frames; ++frame) {
        if (withEffects && frame % 6 == 0) music.playEffect(musiclib::ScoreText{kEffect}, 100);
        std::this_thread::sleep_until(start + std::chrono::duration_cast<SteadyClock::duration>(
                                                  std::chrono::duration<double>((frame + 1) / 60.0)));
    }
    const double cpu = test::processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
    music.stopNow();
    return 100 * cpu / wall;
}

void printSpread(const char* what, const char* load, std::vector<double> offsets) {
    if (offsets.empty()) {
        std::printf("%-40s %-7s %6d %9s %9s %9s %11s\n", what, load, 0, "-", "-", "-", "-");
        return;
    }
    const double earliest = *std::min_element(offsets.begin(), offsets.end());
    for (double& offset : offsets) offset = std::abs(offset);
    std::sort(offsets.begin(), offsets.end());
    // Nearest rank: of 100, p99 is the 99th, not the largest.
    auto at = [&](double q) {
        const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(offsets.size())));
        return offsets[std::clamp<std::size_t>(rank, 1, offsets.size()) - 1];
    };
    std::printf("%-40s %-7s %6zu %9.3f %9.3f %9.3f %11.3f\n", what, load, offsets.size(), at(0.5), at(0.99),
                offsets.back(), earliest);
    std::fflush(stdout);
}

void printCpu(const char* what, const char* load, double percent) {
    std::printf("%-40s %-7s %6s %9.2f\n", what, load, "", percent);
    std::fflush(stdout);
}

struct Sizes {
    int barSwitches, beatSwitches, paragraphSwitches, effects;
    double loopSeconds;
    bool loopWithoutEffects;  // the comparison; a smoke run leaves it out
};

// Two processes spinning for the life of the object, ended however it ends.
class TwoCoresLoaded {
public:
    TwoCoresLoaded() : children{startSpinningLoad(), startSpinningLoad()} {}
    ~TwoCoresLoaded() {
        for (const SpinningLoad child : children) stopSpinningLoad(child);
    }
    TwoCoresLoaded(const TwoCoresLoaded&) = delete;
    TwoCoresLoaded& operator=(const TwoCoresLoaded&) = delete;

private:
    SpinningLoad children[2];
};

void measure(const Sizes& sizes, bool synth, const char* load, const std::string& recordingPath,
             std::mt19937& random) {
    const struct {
        Boundary at;
        const char* row;
        int switches;
    } boundaries[] = {
        {Boundary::Bar, "crossfade, first note on the bar line", sizes.barSwitches},
        {Boundary::Beat, "crossfade, first note on the beat", sizes.beatSwitches},
        {Boundary::Paragraph, "crossfade, first note on the paragraph", sizes.paragraphSwitches},
    };
    for (const auto& boundary : boundaries) {
        const Switches measured = crossfadeOffsets(boundary.at, boundary.switches, random, recordingPath);
        printSpread(boundary.row, load, measured.fromTheOldTunesStart);
        printSpread("  the same, on one timeline", load, measured.onOneTimeline);
    }
    const EffectsAndBeats measured = effectsAndBeats(sizes.effects, random, recordingPath);
    printSpread("effect, first note after the call", load, measured.effectStarts);
    printSpread("onBeat callback after the beat's time", load, measured.beatLateness);

    std::printf("%-40s %-7s %6s %9s\n", "game loop, 60 frames/s", "load", "", "CPU %");
    for (const bool withEffects : {true, false}) {
        if (!withEffects && !sizes.loopWithoutEffects) continue;
        printCpu(withEffects ? "  10 effects/s, file:" : "  no effects, file:", load,
                 gameLoopCpu(openRecording(recordingPath).output, withEffects, sizes.loopSeconds));
        std::error_code ignored;
        std::filesystem::remove(recordingPath, ignored);
        if (!synth) continue;
        std::unique_ptr<musiclib::MidiOutput> output =
            musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::Synth, {}});
        if (output->name().rfind("synth", 0) != 0) {
            std::fprintf(stderr, "game_controls: the synthesizer did not open\n");
            continue;
        }
        printCpu(withEffects ? "  10 effects/s, synth" : "  no effects, synth", load,
                 gameLoopCpu(std::move(output), withEffects, sizes.loopSeconds));
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool smoke = false;
    bool synth = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--synth") == 0) {
            synth = true;
        } else {
            std::fprintf(stderr, "usage: game_controls [--smoke] [--synth]\n");
            return 2;
        }
    }
    const Sizes sizes = smoke ? Sizes{2, 4, 1, 5, 2, false} : Sizes{100, 30, 30, 100, 20, true};

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("music-game-controls-" + std::to_string(std::random_device{}()));
    std::error_code failed;
    if (!std::filesystem::create_directory(folder, failed)) return 1;
    const std::string recordingPath = (folder / "take.mid").string();
    std::mt19937 random(2026);

    std::printf("game_controls: through file: on the system clock, read back; theme 100 ms a beat in 4/4, "
                "jingle 80 ms a beat in 3/4; loaded: two spinning processes\n");
    std::printf("%-40s %-7s %6s %9s %9s %9s %11s\n", "|recorded - due| (earliest: signed)", "load", "count",
                "p50 ms", "p99 ms", "max ms", "earliest ms");
    int status = 0;
    try {
        measure(sizes, synth, "idle", recordingPath, random);
        if (!smoke) {
            const TwoCoresLoaded load;
            measure(sizes, synth, "loaded", recordingPath, random);
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "game_controls: %s\n", failure.what());
        status = 1;
    }
    std::filesystem::remove_all(folder, failed);
    return status;
}
