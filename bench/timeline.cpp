// Whether a whole score keeps its own clock: a score of many paragraphs of
// mixed kinds (two voices of unequal length, one voice, chords, rests) looped
// twice by a BGM through the file: output, each onset compared with its place
// on the score's timeline measured from the first onset; idle and with both
// cores loaded by two spinning processes.   timeline [PARAGRAPHS [RUNS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "music.h"
#include "music/file_output.h"
#include "music/midi_file.h"
#include "music/pass_schedule.h"
#include "spinning_load.h"

namespace {

constexpr int kSpeed = 25;  // ms a beat: steps of 12.5 to 75 ms
constexpr int kVelocity = 79;

std::string randomVoice(std::mt19937& random, int steps) {
    static const char* notes[] = {"1", "2", "3", "5", "6", "1^", "5,", "0", "[1 3 5]", "[2 4]"};
    static const char* lengths[] = {"_", "", "", ".", "-"};
    std::string voice;
    for (int i = 0; i < steps; ++i) {
        voice += std::string(notes[random() % 10]) + lengths[random() % 5] + " ";
    }
    return voice;
}

// Paragraphs of every kind, in a fixed random order.
std::vector<std::string> makeScoreLines(int paragraphs) {
    std::mt19937 random(2026);
    std::vector<std::string> lines{""};
    for (int i = 0; i < paragraphs; ++i) {
        switch (random() % 3) {
            case 0:  // two voices, one longer than the other
                lines.push_back(randomVoice(random, 2 + random() % 4));
                lines.push_back(randomVoice(random, 1 + random() % 6));
                break;
            case 1:  // one voice alone
                lines.push_back(randomVoice(random, 1 + random() % 5));
                break;
            default:  // two voices of one step each
                lines.push_back(randomVoice(random, 1));
                lines.push_back(randomVoice(random, 1));
                break;
        }
        lines.push_back("");
    }
    return lines;
}

// The onset of every written message of one pass, in milliseconds from the
// pass's start, from the voices' own schedules and the paragraph rule.
std::vector<double> expectedOnsets(const std::vector<std::string>& lines, double& passMilliseconds) {
    std::vector<double> onsets;
    std::int64_t paragraphStart = 0;
    std::size_t i = 0;
    while (const auto paragraph = musiclib::nextParagraph(lines, i)) {
        std::int64_t longest = 0;
        for (const auto line : {std::optional<std::size_t>(paragraph->first), paragraph->second}) {
            if (!line) continue;
            const musiclib::VoiceSchedule voice = musiclib::scheduleVoice(lines[*line], kVelocity);
            for (const musiclib::Step& step : voice.steps) {
                for (const std::uint32_t message : step.messages) {
                    if (message != musiclib::kRest) {
                        onsets.push_back(musiclib::ticksToMilliseconds(kSpeed, paragraphStart + step.startTick));
                    }
                }
            }
            longest = std::max(longest, voice.totalTicks);
        }
        paragraphStart += longest;
        i = paragraph->next;
    }
    passMilliseconds = musiclib::ticksToMilliseconds(kSpeed, paragraphStart);
    std::sort(onsets.begin(), onsets.end());
    return onsets;
}

struct Result {
    double p50, p99, max, lastFirstPass, lastSecondPass;
};

Result run(const std::string& scorePath, const std::vector<double>& onePass, double passMilliseconds,
           const std::string& recording) {
    std::remove(recording.c_str());
    {
        BGM music(scorePath, kVelocity, musiclib::makeFileOutput(recording, musiclib::systemClock()));
        music.play();
        // Long enough for a player that drifts, too; onsets after the second
        // pass are not compared.
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(passMilliseconds * 2.4 + 500));
        music.stop();
    }
    std::ifstream file(recording, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto decoded = musiclib::decodeMidiFile(bytes);
    if (!decoded || decoded->empty()) {
        std::fprintf(stderr, "timeline: no recording in %s\n", recording.c_str());
        std::exit(1);
    }
    std::vector<double> sent;
    for (const auto& message : *decoded) sent.push_back(message.microseconds / 1000.0);
    std::sort(sent.begin(), sent.end());

    std::vector<double> expected = onePass;
    for (const double onset : onePass) expected.push_back(onset + passMilliseconds);
    const std::size_t count = std::min(expected.size(), sent.size());
    std::vector<double> lateness;  // µs, against the timeline from the first onset
    for (std::size_t i = 0; i < count; ++i) lateness.push_back((sent[i] - sent[0] - expected[i]) * 1000.0);
    Result result{};
    result.lastFirstPass = lateness[std::min(count, onePass.size()) - 1];
    result.lastSecondPass = lateness[count - 1];
    std::vector<double> magnitudes;
    for (const double late : lateness) magnitudes.push_back(std::abs(late));
    std::sort(magnitudes.begin(), magnitudes.end());
    auto at = [&](double q) {
        return magnitudes[std::min(magnitudes.size() - 1, static_cast<std::size_t>(q * magnitudes.size()))];
    };
    result.p50 = at(0.5);
    result.p99 = at(0.99);
    result.max = magnitudes.back();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int paragraphs = argc > 1 ? std::atoi(argv[1]) : 120;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::vector<std::string> lines = makeScoreLines(paragraphs);

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("music-timeline-" + std::to_string(std::random_device{}()));
    std::error_code failed;
    if (!std::filesystem::create_directory(folder, failed)) return 1;
    const std::string scorePath = (folder / "score.txt").string();
    {
        std::ofstream score(scorePath);
        score << kSpeed << "\n";
        for (std::size_t i = 1; i < lines.size(); ++i) score << lines[i] << "\n";
    }
    double passMilliseconds = 0;
    const std::vector<double> onePass = expectedOnsets(lines, passMilliseconds);
    std::printf("timeline: %d paragraphs, %zu onsets a pass of %.0f ms, looped twice, %d runs each\n", paragraphs,
                onePass.size(), passMilliseconds, runs);
    std::printf("%-26s %9s %9s %9s %14s %14s\n", "|onset - timeline|", "p50 us", "p99 us", "max us",
                "last, pass 1", "last, pass 2");
    for (const bool loaded : {false, true}) {
        for (int r = 0; r < runs; ++r) {
            std::vector<SpinningLoad> load;
            if (loaded) load = {startSpinningLoad(), startSpinningLoad()};
            const Result result = run(scorePath, onePass, passMilliseconds, (folder / "out.mid").string());
            for (const SpinningLoad child : load) stopSpinningLoad(child);
            std::printf("%-26s %9.0f %9.0f %9.0f %11.0f us %11.0f us\n", loaded ? "both cores loaded" : "idle",
                        result.p50, result.p99, result.max, result.lastFirstPass, result.lastSecondPass);
        }
    }
    std::filesystem::remove_all(folder, failed);
    return 0;
}
