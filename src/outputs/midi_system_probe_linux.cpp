/*
 * Asks quietly whether ALSA's sequencer device or a JACK server is there; any other API is left to
 * RtMidi.
 */
#include <jack/jack.h>
#include <unistd.h>

#include <cstdlib>

#include "outputs/midi_system_probe.h"
#include "outputs/quiet_sound_libraries.h"

namespace music {
namespace {

bool jackServerRunning() {
    const QuietJack quiet;  // finding no server is what is asked, not a fault
    jack_status_t status{};
    // JackNoStartServer only looks for a running server; a client that opens is closed at once.
    jack_client_t* client = jack_client_open("music-probe", JackNoStartServer, &status);
    if (client == nullptr) return false;
    jack_client_close(client);
    return true;
}

}  // namespace

bool midiSystemRunning(RtMidi::Api api) {
    switch (api) {
        case RtMidi::LINUX_ALSA: return access("/dev/snd/seq", R_OK | W_OK) == 0;
        case RtMidi::UNIX_JACK: return jackServerRunning();
        default: return true;
    }
}

}  // namespace music
