// CPU of the whole process while the synthesizer plays a dense two-voice
// score through the audio system, for one choice of period size, period
// count and polyphony:  synth_cpu PERIOD_SIZE PERIODS POLYPHONY SECONDS

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "music.h"
#include "outputs/synth/synth_settings.h"
#include "test_platform.h"

int main(int argc, char** argv) {
    musiclib::SynthSettings settings;
    if (argc > 1) settings.periodSize = std::atoi(argv[1]);
    if (argc > 2) settings.periods = std::atoi(argv[2]);
    if (argc > 3) settings.polyphony = std::atoi(argv[3]);
    const double seconds = argc > 4 ? std::atof(argv[4]) : 10;
    if (argc > 5) settings.sampleRate = std::atof(argv[5]);
    std::string whyNot;
    auto output = musiclib::openSynthOutput(settings, whyNot);
    if (!output) {
        std::fprintf(stderr, "synth_cpu: %s\n", whyNot.c_str());
        return 1;
    }
    const std::string outputName = output->name();
    MusicPlayer player(std::move(output));
    player.setVolume(79);
    // Eighth notes and chords in both voices: hundreds of notes ringing.
    MusicList list(300);
    list.add("[1 3 5]_ 5_ [2 4 6]_ 6_ [3 5 7]_ 7_ [4 6 1^]_ 1^_ [5 7 2^]_ 2^_ [4 6 1^]_ 6_ [3 5 7]_ 5_ [2 4 6]_ 4_");
    list.add("1,_ 5,_ 1_ 5,_ 2,_ 6,_ 2_ 6,_ 3,_ 7,_ 3_ 7,_ 4,_ 1_ 4_ 1_ 5,_ 2_ 5_ 2_ 4,_ 1_ 4_ 1_ 3,_ 7,_ 3_ 7,_ 2,_ 6,_ 2_ 6,_");
    std::atomic<bool> done{false};
    std::thread loop([&] {
        while (!done) player.playList(list);
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // let notes pile up
    const double cpuBefore = test::processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = test::processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    done = true;
    player.stopRequested = true;
    loop.join();
    std::printf("%s %.0f Hz period %d x %d (%.1f ms) polyphony %d: %.2f%% of a core\n", outputName.c_str(), settings.sampleRate, settings.periodSize,
                settings.periods, 1000.0 * settings.periodSize * settings.periods / settings.sampleRate, settings.polyphony,
                100 * cpu / wall);
    return 0;
}
