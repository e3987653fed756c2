#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>

#include "outputs/sound_systems/jack_server.h"
#include "outputs/synth/synth_system.h"

namespace musiclib {
namespace {

// Whether a JACK server ran when the synthesizer last looked for its audio.
std::atomic<bool> jackServerFound{false};

}  // namespace

std::vector<std::string> soundFontPlaces() {
    return {
        // Debian and Ubuntu: default-GM is a link to the preferred one installed.
        "/usr/share/sounds/sf2/default-GM.sf2",
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2",
        // Fedora, Arch and others.
        "/usr/share/soundfonts/default.sf2",
        "/usr/share/soundfonts/FluidR3_GM.sf2",
        "/usr/share/soundfonts/TimGM6mb.sf2",
        "/usr/share/sounds/sf2/FluidR3_GM2-2.sf2",
        // macOS with Homebrew.
        "/opt/homebrew/share/soundfonts/default.sf2",
        "/usr/local/share/soundfonts/default.sf2",
        "/usr/local/share/fluidsynth/default.sf2",
    };
}

std::vector<std::string> audioDrivers() {
#if defined(__APPLE__)
    std::vector<std::string> drivers{"coreaudio"};
#else
    // ALSA first: it reaches PulseAudio and PipeWire through their ALSA
    // plugins, and FluidSynth's own pulseaudio driver has been seen to break up.
    std::vector<std::string> drivers{"alsa", "pulseaudio"};
#endif
    if (jackServerFound.load()) drivers.push_back("jack");
    return drivers;
}

void keepJackFromStartingAServer() { jackServerFound = jackServerRunning(); }

bool realtimeAudioGranted(int priority) {
    // Asked on a thread of its own, so that the caller's scheduling is never touched.
    bool granted = false;
    std::thread probe([&] {
        sched_param parameters{};
        parameters.sched_priority = priority;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
    });
    probe.join();
    return granted;
}

}  // namespace musiclib
