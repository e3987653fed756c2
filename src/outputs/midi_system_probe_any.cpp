#include "outputs/midi_system_probe.h"

namespace music {

// Elsewhere RtMidi is simply asked.
bool midiSystemRunning(RtMidi::Api) { return true; }

}  // namespace music
