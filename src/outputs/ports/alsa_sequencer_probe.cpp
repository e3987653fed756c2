// Linux: the sequencer is there when its device is; no ALSA call needed.
#include <unistd.h>

#include "outputs/ports/midi_system_probe.h"

namespace musiclib {

bool alsaSequencerRunning() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

}  // namespace musiclib
