#pragma once
/// \file
/// Choosing an output: what BGM_OUTPUT says, and opening it, falling back to
/// the null output with one line that says why.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "musiclib/export.h"
#include "musiclib/midi_output.h"

namespace musiclib {

enum class OutputKind {
    Default,  ///< the synthesizer where it is built in; else on Windows MIDI device 0
    None,     ///< sends nothing
    File,     ///< records a Standard MIDI File at `argument`
    Synth,    ///< the embedded software synthesizer
    Port,     ///< an external MIDI port: `argument` empty, a number or part of a name
};

struct OutputChoice {
    OutputKind kind = OutputKind::Default;
    std::string argument;
};

/// Reads a value of BGM_OUTPUT: "none", "file:PATH", "synth", "port",
/// "port:N", "port:NAME". An empty text is the default; nullopt means unknown.
MUSIC_API std::optional<OutputChoice> parseOutputChoice(std::string_view text);

/// Opens the chosen output with every other setting at its default; the same
/// as openOutput(const Configuration&) (music/configuration.h). Never fails:
/// when the choice cannot be opened the reason goes to the message handler and
/// the null output is returned.
MUSIC_API std::unique_ptr<MidiOutput> openOutput(const OutputChoice& choice);

/// The text that lists what BGM_OUTPUT accepts, for messages and help.
MUSIC_API std::string_view acceptedOutputs();

/// Sends nothing: what every output that cannot open falls back to.
MUSIC_API std::unique_ptr<MidiOutput> makeNullOutput();

}  // namespace musiclib
