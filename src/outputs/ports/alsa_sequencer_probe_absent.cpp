// No ALSA here: RtMidi is simply asked.
#include "outputs/ports/midi_system_probe.h"

namespace music {

bool alsaSequencerRunning() { return true; }

}  // namespace music
