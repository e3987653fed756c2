// bgm play: a score through an output, as BGM plays it, with a status line
// at a terminal; q or Ctrl-C ends it, and --watch plays a changed file from
// the next pass.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "command_options.h"
#include "commands.h"
#include "music.h"
#include "music/configuration.h"
#include "music/console_key.h"
#include "platform.h"

namespace bgm {
namespace {

struct PlayRequest {
    std::string score;
    std::string output;  // as BGM_OUTPUT writes it; empty: BGM_OUTPUT's, or the default
    int loops = 0;       // 0: until stopped
    bool once = false;
    int volume = kDefaultVolume;
    bool watch = false;
};

std::atomic<bool> interrupted{false};
extern "C" void onInterrupt(int) { interrupted = true; }

// Where the music is, for the status line; written by the playing thread.
struct Whereabouts {
    std::mutex lock;
    int pass = 0;
    std::vector<double> paragraphStarts;  // milliseconds into the pass
    std::chrono::steady_clock::time_point passStart{};
    bool ended = false;
};

// Where each paragraph of a pass starts, in milliseconds, from the schedule
// the player plays.
std::vector<double> paragraphStartsOf(const std::vector<std::string>& lines, std::int32_t speed) {
    std::vector<double> starts;
    music::PassSchedule schedule(lines);
    std::size_t nextParagraphFrom = 0;  // the lines of the paragraphs seen so far end before this
    music::TimedStep step;
    while (schedule.next(step, 0)) {
        if (step.line < nextParagraphFrom) continue;
        while (step.line >= nextParagraphFrom) {
            const std::optional<music::Paragraph> paragraph = music::nextParagraph(lines, nextParagraphFrom);
            if (!paragraph) return starts;
            nextParagraphFrom = paragraph->next;
        }
        starts.push_back(music::ticksToMilliseconds(speed, step.tick));
    }
    return starts;
}

std::string clock(double milliseconds) {
    const auto tenths = static_cast<long long>(milliseconds / 100);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

bool readable(const std::string& path) {
    std::error_code error;
    return !std::filesystem::is_directory(path, error) && std::ifstream(path).good();
}

int playScore(const PlayRequest& request) {
    // The library's messages, the score's problems among them, as they are said.
    const music::MessageHandler previous =
        music::setMessageHandler([](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); });
    struct Restore {
        music::MessageHandler handler;
        ~Restore() { music::setMessageHandler(std::move(handler)); }
    } restore{previous};

    music::Configuration configuration = music::configurationFromEnvironment();
    if (!request.output.empty()) {
        const std::optional<music::OutputChoice> choice = music::parseOutputChoice(request.output);
        if (!choice) {
            return reportError(kTrouble, "--output \"" + request.output + "\" is not an output; accepted: " +
                                             std::string(music::acceptedOutputs()));
        }
        configuration.output = *choice;
    }
    MusicList list(500);
    list.readFile(request.score, false);  // says what is wrong with it, in the score's terms
    if (!readable(request.score)) return kTrouble;
    if (list.lines.empty() && !request.watch) return reportError(kScoreErrors, "score \"" + request.score + "\" holds no voices");
    auto lastWrite = [&] {
        std::error_code ignored;
        return std::filesystem::last_write_time(request.score, ignored);
    };
    auto written = lastWrite();

    MusicPlayer player(configuration);
    player.setVolume(request.volume);
    const int loops = request.once ? 1 : request.loops;
    Whereabouts where;
    std::atomic<bool> playedSomething{false};

    std::thread playing([&] {
        std::optional<music::Clock::TimePoint> start;
        for (int pass = 1; loops == 0 || pass <= loops; ++pass) {
            if (request.watch && lastWrite() != written) {
                written = lastWrite();
                list.readFile(request.score, false);  // its problems are told as it is read
            }
            {
                std::lock_guard<std::mutex> guard(where.lock);
                where.pass = pass;
                where.paragraphStarts = paragraphStartsOf(list.lines, list.speed);
                where.passStart = start.value_or(std::chrono::steady_clock::now());
            }
            const MusicPlayer::PassEnd end = player.playListPass(list, start);
            start = end.time;
            if (end.milliseconds >= 1) playedSomething = true;
            if (player.stopRequested.load()) break;
            if (end.milliseconds < 1) {
                // Nothing plays: end, or wait for the file to change.
                if (!request.watch) break;
                while (!player.stopRequested.load() && lastWrite() == written) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                start.reset();
                --pass;
            }
        }
        std::lock_guard<std::mutex> guard(where.lock);
        where.ended = true;
    });

    interrupted = false;
    void (*previousInterrupt)(int) = std::signal(SIGINT, onInterrupt);
    const bool statusLine = platform::isTerminal(stderr);
    bool keysEnded = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(where.lock);
            if (where.ended) break;
            if (statusLine && where.pass > 0) {
                const double into = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                               where.passStart).count();
                std::size_t paragraph = 0;
                while (paragraph < where.paragraphStarts.size() && where.paragraphStarts[paragraph] <= into) ++paragraph;
                std::fprintf(stderr, "\r\033[Kpass %d%s, paragraph %zu, %s  (q to stop)", where.pass,
                             loops > 0 ? (" of " + std::to_string(loops)).c_str() : "", std::max<std::size_t>(paragraph, 1),
                             clock(std::max(0.0, into)).c_str());
                std::fflush(stderr);
            }
        }
        if (interrupted) player.stopNow();
        if (keysEnded) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        const int key = music::readKeyWithin(std::chrono::milliseconds(100));
        if (key == 'q' || key == 'Q' || key == 3 || key == 27) player.stopNow();
        if (key == -1) keysEnded = true;  // no more input: play on until the music ends or Ctrl-C
    }
    playing.join();
    std::signal(SIGINT, previousInterrupt);
    if (statusLine) std::fprintf(stderr, "\r\033[K");
    if (!playedSomething && !player.stopRequested.load()) {
        return reportError(kScoreErrors, "score \"" + request.score + "\" plays nothing");
    }
    return kSuccess;
}

}  // namespace

void addPlayCommand(CLI::App& app, int& status) {
    CLI::App* command = app.add_subcommand("play", "Play a score through an output, as BGM plays it");
    auto request = std::make_shared<PlayRequest>();
    command->add_option("FILE", request->score, "The score file")->required();
    command->add_option("--output", request->output,
                        "Where it plays, as BGM_OUTPUT says it: " + std::string(music::acceptedOutputs()));
    command->add_flag("--once", request->once, "Play it once, then end");
    addLoopsOption(*command, request->loops);
    addVolumeOption(*command, request->volume);
    command->add_flag("--watch", request->watch, "When the file changes, check it and play the new version from the next pass");
    command->footer(
        "Loops until q, Esc or Ctrl-C, which end the music at once, with a short fade; a status line\n"
        "shows the pass, paragraph and time at a terminal.\n"
        "Examples:\n  bgm play song.txt\n  bgm play song.txt --once --output file:song.mid\n  bgm play song.txt --watch");
    command->callback([request, &status] { status = playScore(*request); });
}

}  // namespace bgm
