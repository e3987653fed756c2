// Lists the MIDI output ports that BGM_OUTPUT=port:N and port:NAME can name.
#include <cstdio>

#include "music/midi_ports.h"

int main() {
    const std::vector<music::MidiPort> ports = music::listMidiPorts();
    if (ports.empty()) {
        std::printf("No MIDI output ports (is a MIDI system such as ALSA's sequencer or JACK running?)\n");
        return 0;
    }
    for (const music::MidiPort& port : ports) {
        std::printf("%u: %s (%s)%s\n", port.number, port.name.c_str(), port.api.c_str(),
                    port.loopback ? " - loopback, skipped by plain 'port'" : "");
    }
    return 0;
}
