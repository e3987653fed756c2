// Time from the program's start to its first note-on, for each output named
// on the command line (values of BGM_OUTPUT), and the shared libraries the
// process has loaded at its end:
//   startup [--launched-at SECONDS] none file:/tmp/x.mid synth
// With --launched-at (the wall clock's seconds when the program was started,
// as bash's $EPOCHREALTIME gives them) the first note-on is also timed from
// then, so that what the system's loader does before main counts too.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "music.h"
#include "test_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// Passes messages on and notes when the first one was sent.
class FirstSendTimer : public musiclib::MidiOutput {
public:
    explicit FirstSendTimer(std::unique_ptr<musiclib::MidiOutput> inner) : inner(std::move(inner)) {}
    void send(std::uint32_t message) override {
        inner->send(message);
        if (!sent) {
            sent = Clock::now();
            sentOnWallClock = std::chrono::system_clock::now();
        }
    }
    std::string name() const override { return inner->name(); }
    std::optional<Clock::time_point> sent;
    std::chrono::system_clock::time_point sentOnWallClock;

private:
    std::unique_ptr<musiclib::MidiOutput> inner;
};

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    std::optional<double> launchedAt;
    if (argc > 2 && std::string(argv[1]) == "--launched-at") {
        launchedAt = std::strtod(argv[2], nullptr);
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        const auto start = Clock::now();
        const auto choice = musiclib::parseOutputChoice(argv[i]);
        if (!choice) {
            std::fprintf(stderr, "startup: %s is not an output\n", argv[i]);
            return 2;
        }
        auto timer = std::make_unique<FirstSendTimer>(musiclib::openOutput(*choice));
        FirstSendTimer* watch = timer.get();
        double opened = 0, firstNote = 0;
        std::string name;
        {
            MusicPlayer player(std::move(timer));
            opened = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            name = player.midiOut->name();
            player.speed = 1;
            player.play_single("1");
            firstNote = std::chrono::duration<double, std::milli>(*watch->sent - start).count();
        }
        const double closed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("%-28s open %8.2f ms, first note-on %8.2f ms, closed after %8.2f ms", name.c_str(), opened,
                    firstNote, closed);
        if (launchedAt && i == first) {
            const double sent = std::chrono::duration<double>(watch->sentOnWallClock.time_since_epoch()).count();
            std::printf(", first note-on %8.2f ms after launch", (sent - *launchedAt) * 1000);
        }
        std::printf("\n");
    }
    std::printf("shared libraries loaded: %zu\n", test::loadedSharedLibraries().size());
    return 0;
}
