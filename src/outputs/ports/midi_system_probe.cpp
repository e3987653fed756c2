/*
 * Sends ALSA and JACK to their quiet probes; any other API counts as running, so RtMidi itself is
 * tried.
 */
#include "outputs/ports/midi_system_probe.h"

namespace musiclib {

bool midiSystemRunning(RtMidi::Api api) {
    switch (api) {
        case RtMidi::LINUX_ALSA: return alsaSequencerRunning();
        case RtMidi::UNIX_JACK: return jackServerRunning();
        default: return true;
    }
}

}  // namespace musiclib
