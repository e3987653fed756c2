// Which General MIDI programs let a note die away by itself: the player
// sends note-ons only, so with a program that holds its notes (an organ, a
// flute, strings) every note sounds until the music stops. Each program
// plays middle C at velocity 79 through the synthesizer's own engine,
// rendered offline, and its level is measured just after the onset and
// SECONDS later (3 when not given).
//
//     program_decay [SECONDS]
//
// One line a program: its number (1 to 128), the two levels in dBFS and how
// far the note fell: "dies away" at 20 dB or more, "holds" under 10 dB (the
// note sounds on as loud as it began), "fades slowly" between.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/configuration.h"
#include "music/short_message.h"
#include "outputs/synth/synth_engine.h"
#include "outputs/synth/synth_settings.h"

namespace {

// The RMS level of both channels over `frames` frames, rendered now.
double renderLevel(musiclib::SynthEngine& engine, int frames) {
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    engine.render(left.data(), right.data(), frames);
    double sum = 0;
    for (int i = 0; i < frames; ++i) sum += left[i] * left[i] + right[i] * right[i];
    return 10 * std::log10(std::max(sum / (2.0 * frames), 1e-20));
}

}  // namespace

int main(int argc, char** argv) {
    namespace sm = musiclib::short_message;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3;
    const musiclib::SynthSettings settings = musiclib::synthSettingsFor(musiclib::configurationFromEnvironment());
    std::string whyNot;
    const auto engine = musiclib::SynthEngine::create(settings, whyNot);
    if (!engine) {
        std::fprintf(stderr, "program_decay: %s\n", whyNot.c_str());
        return 1;
    }
    const int rate = static_cast<int>(settings.sampleRate);
    const int window = rate / 5;  // 200 ms
    std::printf("SoundFont %s; middle C at velocity 79; levels in dBFS at the onset and %.1f s later\n",
                engine->soundFont().c_str(), seconds);
    int dying = 0, holding = 0;
    for (int program = 1; program <= 128; ++program) {
        engine->send(sm::make(sm::kProgramChange, static_cast<std::uint32_t>(program - 1)));
        engine->send(sm::noteOn(79, 60));
        const double onset = renderLevel(*engine, window);
        renderLevel(*engine, std::max(0, static_cast<int>(seconds * rate) - 2 * window));
        const double later = renderLevel(*engine, window);
        const double fell = onset - later;
        const char* const how = fell >= 20 ? "dies away" : fell < 10 ? "holds" : "fades slowly";
        dying += fell >= 20 ? 1 : 0;
        holding += fell < 10 ? 1 : 0;
        std::printf("%3d  %6.1f  %6.1f  %s\n", program, onset, later, how);
        // Silence before the next program, and time for it to end.
        engine->send(sm::make(sm::kControlChange, 120));
        renderLevel(*engine, window);
    }
    std::printf("of 128 programs, %d die away within %.1f s and %d hold their notes\n", dying, seconds, holding);
    return 0;
}
