// Built without JACK's headers: RtMidi is simply asked.
#include "outputs/midi_system_probe.h"

namespace music {

bool jackServerRunning() { return true; }

}  // namespace music
