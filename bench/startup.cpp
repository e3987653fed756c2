// Time from the program's start to its first note-on, for each output named
// on the command line (values of BGM_OUTPUT):  startup none file:/tmp/x.mid synth
#include <chrono>
#include <cstdio>
#include <string>

#include "music.h"

namespace {

using Clock = std::chrono::steady_clock;

// Passes messages on and notes when the first one was sent.
class FirstSendTimer : public music::MidiOutput {
public:
    explicit FirstSendTimer(std::unique_ptr<music::MidiOutput> inner) : inner(std::move(inner)) {}
    void send(std::uint32_t message) override {
        inner->send(message);
        if (!sent) sent = Clock::now();
    }
    std::string name() const override { return inner->name(); }
    std::optional<Clock::time_point> sent;

private:
    std::unique_ptr<music::MidiOutput> inner;
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const auto start = Clock::now();
        const auto choice = music::parseOutputChoice(argv[i]);
        if (!choice) {
            std::fprintf(stderr, "startup: %s is not an output\n", argv[i]);
            return 2;
        }
        auto timer = std::make_unique<FirstSendTimer>(music::openOutput(*choice));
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
        std::printf("%-28s open %8.2f ms, first note-on %8.2f ms, closed after %8.2f ms\n", name.c_str(), opened,
                    firstNote, closed);
    }
    return 0;
}
