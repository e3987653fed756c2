// bgm play: a score through an output, as BGM plays it, with a status line
// at a terminal; q or Ctrl-C ends it, and --watch plays a changed file from
// the next pass.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "command_options.h"
#include "commands.h"
#include "music.h"
#include "music/configuration.h"
#include "music/console_key.h"
#include "music/pass_schedule.h"
#include "paragraph_starts.h"
#include "terminal.h"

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

bool isRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The score that --watch follows, read on a thread of its own whenever its
// modification time changes, so that a file that cannot be read at once (a
// FIFO put in its place, a network file that stopped answering) holds up
// neither the music nor q and Ctrl-C. Only a regular file is read.
class ScoreWatch {
public:
    ScoreWatch(std::string path, std::filesystem::file_time_type written)
        : state(std::make_shared<State>()) {
        thread = std::thread([state = state, path = std::move(path), written]() mutable { follow(*state, path, written); });
    }
    // Ends the watching thread; one held up in the file system is left to
    // end with the program.
    ~ScoreWatch() {
        std::unique_lock<std::mutex> guard(state->lock);
        state->stopping = true;
        state->wake.notify_all();
        if (state->wake.wait_for(guard, std::chrono::milliseconds(500), [&] { return state->finished; })) {
            guard.unlock();
            thread.join();
        } else {
            guard.unlock();
            thread.detach();  // it holds its own share of the state
        }
    }
    ScoreWatch(const ScoreWatch&) = delete;
    ScoreWatch& operator=(const ScoreWatch&) = delete;

    // The version read since the last call, or null.
    std::shared_ptr<MusicList> take() {
        std::lock_guard<std::mutex> guard(state->lock);
        return std::exchange(state->fresh, nullptr);
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        bool stopping = false;
        bool finished = false;
        std::shared_ptr<MusicList> fresh;
    };

    static void follow(State& state, const std::string& path, std::filesystem::file_time_type written) {
        bool saidNotRegular = false;
        std::unique_lock<std::mutex> guard(state.lock);
        while (!state.wake.wait_for(guard, std::chrono::milliseconds(200), [&] { return state.stopping; })) {
            guard.unlock();
            std::error_code error;
            if (!std::filesystem::is_regular_file(path, error)) {
                // A file that is gone for a moment (an editor's save, or a
                // FIFO put in its place) is not said; what then stands there is.
                if (!saidNotRegular && !error) {
                    reportWarning("\"" + path + "\" is no longer a regular file; --watch reads regular files only, "
                                  "and the last version plays on");
                    saidNotRegular = true;
                }
            } else if (const auto now = std::filesystem::last_write_time(path, error); !error && now != written) {
                saidNotRegular = false;
                written = now;
                auto list = std::make_shared<MusicList>(500);
                list->readFile(path, false);  // its problems are told as it is read
                guard.lock();
                state.fresh = std::move(list);
                continue;
            } else {
                saidNotRegular = false;
            }
            guard.lock();
        }
        state.finished = true;
        state.wake.notify_all();
    }

    std::shared_ptr<State> state;
    std::thread thread;
};

int playScore(const PlayRequest& request) {
    // The library's messages, the score's problems among them, as they are said.
    const musiclib::MessageHandler previous =
        musiclib::setMessageHandler([](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); });
    struct Restore {
        musiclib::MessageHandler handler;
        ~Restore() { musiclib::setMessageHandler(std::move(handler)); }
    } restore{previous};

    musiclib::Configuration configuration = musiclib::configurationFromEnvironment();
    if (!request.output.empty()) {
        const std::optional<musiclib::OutputChoice> choice = musiclib::parseOutputChoice(request.output);
        if (!choice) {
            return reportError(kTrouble, "--output \"" + request.output + "\" is not an output; accepted: " +
                                             std::string(musiclib::acceptedOutputs()));
        }
        configuration.output = *choice;
    }
    auto list = std::make_shared<MusicList>(500);
    list->readFile(request.score, false);  // says what is wrong with it, in the score's terms
    if (!readable(request.score)) return kTrouble;
    bool watch = request.watch;
    if (watch && !isRegularFile(request.score)) {
        reportWarning("\"" + request.score + "\" is not a regular file; --watch reads regular files only, so it plays as first read");
        watch = false;
    }
    if (list->lines.empty() && !watch) return reportError(kScoreErrors, "score \"" + request.score + "\" holds no voices");
    std::optional<ScoreWatch> watching;
    if (watch) {
        std::error_code ignored;
        watching.emplace(request.score, std::filesystem::last_write_time(request.score, ignored));
    }

    MusicPlayer player(configuration);
    if (player.outputFailedToOpen()) {
        return reportError(kTrouble, "the output asked for could not open (said above), so nothing is played");
    }
    player.setVolume(request.volume);
    const int loops = request.once ? 1 : request.loops;
    Whereabouts where;
    std::atomic<bool> playedSomething{false};

    std::thread playing([&] {
        std::optional<musiclib::Clock::TimePoint> start;
        for (int pass = 1; loops == 0 || pass <= loops; ++pass) {
            if (watching) {
                if (std::shared_ptr<MusicList> fresh = watching->take()) list = std::move(fresh);
            }
            {
                std::lock_guard<std::mutex> guard(where.lock);
                where.pass = pass;
                where.paragraphStarts = paragraphStartsOf(
                    list->lines, list->speed, pass == 1 ? musiclib::PassStart::top : musiclib::PassStart::loop);
                where.passStart = start.value_or(std::chrono::steady_clock::now());
            }
            const MusicPlayer::PassEnd end = player.playListPass(
                *list, start, pass == 1 ? musiclib::PassStart::top : musiclib::PassStart::loop);
            start = end.time;
            if (end.milliseconds >= 1) playedSomething = true;
            if (player.stopRequested.load()) break;
            if (end.milliseconds < 1) {
                // Nothing plays: end, or wait for the file to change.
                if (!watching) break;
                std::shared_ptr<MusicList> fresh;
                while (!player.stopRequested.load() && !(fresh = watching->take())) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                if (fresh) list = std::move(fresh);
                start.reset();
                --pass;
            }
        }
        std::lock_guard<std::mutex> guard(where.lock);
        where.ended = true;
    });

    interrupted = false;
    void (*previousInterrupt)(int) = std::signal(SIGINT, onInterrupt);
    // A Ctrl-C that the shell had this job ignore (a job started with & in a
    // script) stays ignored.
    if (previousInterrupt == SIG_IGN) std::signal(SIGINT, SIG_IGN);
    const bool terminal = platform::isTerminal(stderr);
    bool statusShown = false;
    bool keysEnded = false;
    for (;;) {
        // Only a job in the foreground uses the terminal: one in the
        // background that set it raw would be stopped until brought back.
        const bool statusLine = terminal && platform::inForeground(stderr);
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
                statusShown = true;
            }
        }
        if (interrupted) player.stopNow();
        if (keysEnded || !platform::inForeground(stdin)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        const int key = musiclib::readKeyWithin(std::chrono::milliseconds(100));
        if (key == 'q' || key == 'Q' || key == 3 || key == 27) player.stopNow();
        if (key == -1) keysEnded = true;  // no more input: play on until the music ends or Ctrl-C
    }
    playing.join();
    std::signal(SIGINT, previousInterrupt);
    if (statusShown && platform::inForeground(stderr)) std::fprintf(stderr, "\r\033[K");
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
                        "Where it plays, as BGM_OUTPUT says it: " + std::string(musiclib::acceptedOutputs()));
    command->add_flag("--once", request->once, "Play it once, then end");
    addLoopsOption(*command, request->loops);
    addVolumeOption(*command, request->volume);
    command->add_flag("--watch", request->watch, "When the file changes, check it and play the new version from the next pass");
    command->footer(
        "Loops until q, Esc or Ctrl-C, which end the music at once, with a short fade; a status line\n"
        "shows the pass, paragraph and time at a terminal. In the background (started with &) it plays\n"
        "on without the keys and the status line. --watch reads regular files only.\n"
        "Exit status: 0 played, 1 the score plays nothing, 2 the score cannot be read, the output asked\n"
        "for cannot open (said why), or the command line is wrong.\n"
        "Examples:\n  bgm play song.txt\n  bgm play song.txt --once --output file:song.mid\n  bgm play song.txt --watch");
    command->callback([request, &status] { status = playScore(*request); });
}

}  // namespace bgm
