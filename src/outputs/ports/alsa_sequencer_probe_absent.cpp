// No ALSA here: RtMidi is simply asked.
#include "outputs/ports/midi_system_probe.h"

namespace musiclib {

bool alsaSequencerRunning() { return true; }

}  // namespace musiclib
