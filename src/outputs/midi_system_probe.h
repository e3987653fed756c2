#pragma once
// Whether a MIDI system is there to talk to, asked quietly: RtMidi, ALSA and
// JACK all print to standard error when they find nothing.

#include <RtMidi.h>

namespace music {

bool midiSystemRunning(RtMidi::Api api);

}  // namespace music
