#pragma once
// The MIDI output: one small interface, several backends chosen at run time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace music {

class Clock;

// An open output. The constructor of a backend opens it, the destructor
// closes it. `send` takes a packed short message (status in bits 0-7, first
// data byte in bits 8-15, second in bits 16-23; 0 is a rest and sounds
// nothing) and may be called from several threads at once.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    virtual void send(std::uint32_t message) = 0;
    // Short name for messages, such as "none" or "file:out.mid".
    virtual std::string name() const = 0;
};

enum class OutputKind {
    Default,  // the platform's default: the synthesizer where it is built in
    None,     // sends nothing
    File,     // records a Standard MIDI File at `argument`
    Synth,    // the embedded software synthesizer
    Port,     // an external MIDI port: `argument` empty, a number or part of a name
};

struct OutputChoice {
    OutputKind kind = OutputKind::Default;
    std::string argument;
};

// Reads a value of BGM_OUTPUT: "none", "file:PATH", "synth", "port",
// "port:N", "port:NAME". An empty text is the default; nullopt means unknown.
std::optional<OutputChoice> parseOutputChoice(std::string_view text);

// Opens the chosen output. Never fails: when the choice cannot be opened the
// reason goes to the message handler and the null output is returned.
std::unique_ptr<MidiOutput> openOutput(const OutputChoice& choice);

// Opens the output that the environment variable BGM_OUTPUT names.
std::unique_ptr<MidiOutput> openConfiguredOutput();

// The text that lists what BGM_OUTPUT accepts, for messages and help.
std::string_view acceptedOutputs();

std::unique_ptr<MidiOutput> makeNullOutput();

// Records into a Standard MIDI File at `path`, one tick a microsecond,
// written as it plays and complete at every moment (music/file_output.h).
// Rests are not written. Null when the file cannot be recorded, with the
// reason in `whyNot`.
std::unique_ptr<MidiOutput> makeFileOutput(std::string path, std::shared_ptr<Clock> clock, std::string& whyNot);
std::unique_ptr<MidiOutput> makeFileOutput(std::string path, std::shared_ptr<Clock> clock);

}  // namespace music
