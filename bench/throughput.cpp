// Reading, translating and scheduling a large score: time and peak memory.
//   throughput generate FILE MEGABYTES [keyboard|directed]   writes a score
//   throughput FILE                                         reads and schedules it
// A directed score is the numbered one, note for note, with directive lines
// between its paragraphs (after every fourth blank line): a #loop, tempos,
// keys, programs, a volume, held notes, comments and repeats played once.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "music.h"
#include "music/pass_schedule.h"

namespace {

enum class Kind { numbered, keyboard, directed };

// Directive lines that change how the notes play, not which: every note
// still plays once (a held voice adds the note-offs of its last step).
std::string directivesBetweenParagraphs(std::mt19937& random, bool& inRepeat) {
    static const char* settings[] = {
        "#tempo 280",          "#tempo 320",    "#key 1=D",      "#key 1=Bb", "#voice 1 program square lead",
        "#voice 2 program 34", "#voice 2 volume 80%", "#voice 1 hold", "#voice 1 ring",
        "# a comment between the paragraphs"};
    if (inRepeat) {
        inRepeat = false;
        return "#end\n";
    }
    if (random() % 4 == 0) {
        inRepeat = true;
        return "#repeat 1\n";
    }
    return std::string(settings[random() % 10]) + "\n";
}

int generate(const char* path, double megabytes, Kind kind) {
    const bool keyboard = kind == Kind::keyboard;
    std::ofstream out(path, std::ios::binary);
    out << (keyboard ? "-300\n" : "300\n");
    if (kind == Kind::directed) out << "#voice 1 program square lead\n#voice 2 program 39\n";
    std::mt19937 random(7);
    std::mt19937 directing(11);  // its own, so that the notes are the numbered score's
    bool inRepeat = false;
    static const char* numbered[] = {"1", "2 ", "3_", "4.", "5^", "6,", "7#", "[1 3 5]", "0", "1-"};
    static const char* keys = "qwertyuiopasdfghjklzxcvbnmQWERTYUIOP1234567890";
    const auto target = static_cast<std::size_t>(megabytes * 1024 * 1024);
    std::size_t written = 0;
    std::size_t paragraphs = 0;
    std::string line;
    while (written < target) {
        line.clear();
        // Lines of a few hundred characters, in paragraphs of two voices.
        const std::size_t length = 200 + random() % 600;
        while (line.size() < length) {
            if (keyboard) {
                line += keys[random() % std::strlen(keys)];
                if (random() % 4 == 0) line += '-';
            } else {
                line += numbered[random() % 10];
                line += ' ';
            }
        }
        line += '\n';
        if (!keyboard && random() % 3 == 0) line += '\n';
        out << line;
        written += line.size();  // the music's bytes: a directed score is the numbered one and its directives
        if (kind == Kind::directed && line.size() > 1 && line[line.size() - 2] == '\n' && ++paragraphs % 4 == 0) {
            out << (paragraphs == 8 ? std::string("#loop\n") : directivesBetweenParagraphs(directing, inRepeat));
        }
    }
    if (inRepeat) out << "#end\n";
    return out ? 0 : 1;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "generate") == 0) {
        const char* kind = argc > 4 ? argv[4] : "numbered";
        if (std::strcmp(kind, "keyboard") == 0) return generate(argv[2], std::atof(argv[3]), Kind::keyboard);
        if (std::strcmp(kind, "directed") == 0) return generate(argv[2], std::atof(argv[3]), Kind::directed);
        if (std::strcmp(kind, "numbered") == 0) return generate(argv[2], std::atof(argv[3]), Kind::numbered);
        std::fprintf(stderr, "throughput: no kind of score \"%s\": numbered, keyboard or directed\n", kind);
        return 2;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: throughput generate FILE MEGABYTES [keyboard|directed] | throughput FILE\n");
        return 2;
    }
    std::ifstream probe(argv[1], std::ios::binary | std::ios::ate);
    const double inputMegabytes = static_cast<double>(probe.tellg()) / (1024 * 1024);
    const double baseline = peakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    MusicList list(500);
    list.readFile(argv[1], false);
    const double readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The pass's timeline, as playback walks it.
    std::size_t steps = 0, problems = 0, voices = 0;
    musiclib::PassSchedule schedule(list.lines);
    schedule.onVoiceEnd([&](std::size_t, const musiclib::VoiceInterpreter& voice) {
        ++voices;
        problems += voice.problemCount();
    });
    musiclib::TimedStep step;
    while (schedule.next(step, 79)) ++steps;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f MB: read %.3f s, scheduled %zu voices, %zu steps, %zu problems in %.3f s; "
                "peak memory %.1f MB (%.1f MB over the start)\n",
                inputMegabytes, readSeconds, voices, steps, problems,
                seconds, peakMegabytes(), peakMegabytes() - baseline);
    return 0;
}
