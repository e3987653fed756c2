/*
 * Port output and port listing where RtMidi is absent: opening a port always fails with a reason,
 * and no port is ever listed.
 */
#include "outputs/backends.h"

namespace music {

std::unique_ptr<MidiOutput> openPortBackend(const std::string&, std::string& whyNot) {
    whyNot = "this build has no MIDI port support (built without RtMidi)";
    return nullptr;
}

}  // namespace music

#include "music/midi_ports.h"

namespace music {

std::vector<MidiPort> listMidiPorts() { return {}; }

}  // namespace music
