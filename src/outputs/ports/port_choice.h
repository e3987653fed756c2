#pragma once
// Which of the listed MIDI ports a `port` choice names, the same for every
// MIDI system: plain `port` the first that is not a loopback, `port:N` the
// port numbered N, `port:NAME` the first whose name contains NAME.

#include <string_view>
#include <vector>

#include "music/midi_ports.h"

namespace musiclib {

// Null when no port matches.
const MidiPort* choosePort(const std::vector<MidiPort>& ports, std::string_view which);

}  // namespace musiclib
