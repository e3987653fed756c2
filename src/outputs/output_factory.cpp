#include <cstdlib>

#include "music/clock.h"
#include "music/messages.h"
#include "music/midi_output.h"
#include "outputs/backends.h"

namespace music {

std::string_view acceptedOutputs() { return "none, file:PATH, synth, port, port:N, port:NAME"; }

std::optional<OutputChoice> parseOutputChoice(std::string_view text) {
    if (text.empty()) return OutputChoice{OutputKind::Default, {}};
    if (text == "none") return OutputChoice{OutputKind::None, {}};
    if (text == "synth") return OutputChoice{OutputKind::Synth, {}};
    if (text == "port") return OutputChoice{OutputKind::Port, {}};
    if (text.starts_with("port:") && text.size() > 5) {
        return OutputChoice{OutputKind::Port, std::string(text.substr(5))};
    }
    if (text.starts_with("file:") && text.size() > 5) {
        return OutputChoice{OutputKind::File, std::string(text.substr(5))};
    }
    return std::nullopt;
}

namespace {

std::unique_ptr<MidiOutput> silentBecause(const std::string& asked, const std::string& why) {
    reportMessage(asked + ": " + why + "; playing silently (output none)");
    return makeNullOutput();
}

}  // namespace

std::unique_ptr<MidiOutput> openOutput(const OutputChoice& choice) {
    std::string whyNot;
    switch (choice.kind) {
        case OutputKind::None: return makeNullOutput();
        case OutputKind::File: {
            if (auto output = makeFileOutput(choice.argument, systemClock(), whyNot)) return output;
            return silentBecause("file:" + choice.argument, whyNot);
        }
        case OutputKind::Default:
        case OutputKind::Synth: {
            if (auto output = openSynthOutput(whyNot)) return output;
            return silentBecause(choice.kind == OutputKind::Synth ? "synth" : "default output (synth)", whyNot);
        }
        case OutputKind::Port: {
            if (auto output = openPortOutput(choice.argument, whyNot)) return output;
            return silentBecause(choice.argument.empty() ? "port" : "port:" + choice.argument, whyNot);
        }
    }
    return makeNullOutput();
}

std::unique_ptr<MidiOutput> openConfiguredOutput() {
    const char* value = std::getenv("BGM_OUTPUT");
    const std::string_view text = value != nullptr ? value : "";
    const std::optional<OutputChoice> choice = parseOutputChoice(text);
    if (!choice) {
        reportMessage("BGM_OUTPUT=\"" + std::string(text) + "\" is not an output; accepted: " +
                      std::string(acceptedOutputs()) + "; playing silently (output none)");
        return makeNullOutput();
    }
    return openOutput(*choice);
}

}  // namespace music
