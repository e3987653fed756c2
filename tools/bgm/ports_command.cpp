// bgm ports: the MIDI output ports that --output=port:N and port:NAME can name.
#include <cstdio>

#include "commands.h"
#include "music/messages.h"
#include "music/midi_ports.h"

namespace bgm {

void addPortsCommand(CLI::App& app, int& status) {
    CLI::App* command = app.add_subcommand("ports", "List the MIDI output ports that port:N and port:NAME name");
    command->footer("Example:\n  bgm ports\n  BGM_OUTPUT=port:1 ./try");
    command->callback([&status] {
        const std::vector<musiclib::MidiPort> ports = musiclib::listMidiPorts();
        // With no ports it prints the library's hint instead, and the command still succeeds.
        if (ports.empty()) {
            const std::string_view hint = musiclib::midiPortsHint();
            std::printf("No MIDI output ports (%.*s)\n", static_cast<int>(hint.size()), hint.data());
        }
        for (const musiclib::MidiPort& port : ports) {
            // The name goes through printable before it is shown; loopback ports are marked
            // because a plain 'port' output passes over them.
            std::printf("%u: %s (%s)%s\n", port.number, musiclib::printable(port.name).c_str(), port.api.c_str(),
                        port.loopback ? " - loopback, skipped by plain 'port'" : "");
        }
        // Listing never fails the command, whether or not it found ports.
        status = kSuccess;
    });
}

}  // namespace bgm
