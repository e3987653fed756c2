#pragma once
// Whether a MIDI system is there to talk to, asked quietly: RtMidi, ALSA and
// JACK all print to standard error when they find nothing. Each system's
// probe is its own file, chosen by CMake; where there is none, RtMidi is
// simply asked (the probe says true).

#include <RtMidi.h>

#include "outputs/sound_systems/jack_server.h"

namespace musiclib {

bool midiSystemRunning(RtMidi::Api api);

bool alsaSequencerRunning();

}  // namespace musiclib
