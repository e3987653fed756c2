#pragma once
/// \file
/// The external MIDI output ports that BGM_OUTPUT=port can use.

#include <string>
#include <string_view>
#include <vector>

#include "musiclib/export.h"

namespace musiclib {

struct MidiPort {
    unsigned number;   ///< what BGM_OUTPUT=port:N takes
    std::string api;   ///< "ALSA", "JACK", ...
    std::string name;
    bool loopback;     ///< such as ALSA's "Midi Through": never taken by plain `port`
};

/// Every output port of every MIDI system this build has, numbered in the
/// order `port` tries them. Empty without MIDI port support.
MUSIC_API std::vector<MidiPort> listMidiPorts();

/// What to look at when listMidiPorts finds none, in a few words.
MUSIC_API std::string_view midiPortsHint();

}  // namespace musiclib
