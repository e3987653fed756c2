/*
 * Port output, listing and hint for a build without RtMidi: opening always fails with the same
 * reason that the hint gives.
 */
#include "music/midi_ports.h"
#include "outputs/backends.h"

namespace musiclib {

// No port is ever listed here, so none is a synthesizer.
const bool kFirstPortIsASynthesizer = false;

std::unique_ptr<MidiOutput> openPortBackend(const Configuration&, std::string& whyNot) {
    whyNot = "this build has no MIDI port support (built without RtMidi)";
    return nullptr;
}

std::vector<MidiPort> listMidiPorts() { return {}; }

std::string_view midiPortsHint() { return "this build has no MIDI port support (built without RtMidi)"; }

}  // namespace musiclib
