// The table of outputs, from which BGM_OUTPUT's parsing, its accepted list and
// opening all follow. A new output is a row here, its OutputKind and its file.
#include "message_route.h"
#include "music/configuration.h"
#include "music/messages.h"
#include "music/output_choice.h"
#include "outputs/backends.h"

namespace music {
namespace {

enum class Argument { None, Optional, Required };

struct Backend {
    OutputKind kind;
    std::string_view name;   // as BGM_OUTPUT writes it, before any ":ARGUMENT"
    Argument argument;
    std::string_view forms;  // what the accepted list says of it
    OpenBackend open;
};

// In the order the accepted list gives them; the null output is what every
// output that cannot open falls back to.
constexpr Backend kBackends[] = {
    {OutputKind::None, "none", Argument::None, "none", openNullBackend},
    {OutputKind::File, "file", Argument::Required, "file:PATH", openFileBackend},
    {OutputKind::Synth, "synth", Argument::None, "synth", openSynthBackend},
    {OutputKind::Port, "port", Argument::Optional, "port, port:N, port:NAME", openPortBackend},
};

// What an empty BGM_OUTPUT opens: the synthesizer, or where it is not built
// in on Windows, MIDI device 0, the synthesizer Windows has of its own.
#if defined(MUSIC_DEFAULT_OUTPUT_PORT)
constexpr OutputKind kDefaultKind = OutputKind::Port;
#else
constexpr OutputKind kDefaultKind = OutputKind::Synth;
#endif

const Backend* backendFor(OutputKind kind) {
    if (kind == OutputKind::Default) kind = kDefaultKind;
    for (const Backend& backend : kBackends) {
        if (backend.kind == kind) return &backend;
    }
    return nullptr;
}

std::string acceptedList() {
    std::string list;
    for (const Backend& backend : kBackends) list += (list.empty() ? "" : ", ") + std::string(backend.forms);
    return list;
}

std::unique_ptr<MidiOutput> silentBecause(const std::string& asked, const std::string& why) {
    reportMessage(asked + ": " + why + "; playing silently (output none)");
    return makeNullOutput();
}

}  // namespace

std::string_view acceptedOutputs() {
    static const std::string list = acceptedList();
    return list;
}

std::optional<OutputChoice> parseOutputChoice(std::string_view text) {
    if (text.empty()) return OutputChoice{OutputKind::Default, {}};
    for (const Backend& backend : kBackends) {
        if (!text.starts_with(backend.name)) continue;
        const std::string_view rest = text.substr(backend.name.size());
        if (rest.empty() && backend.argument != Argument::Required) return OutputChoice{backend.kind, {}};
        if (rest.size() > 1 && rest.front() == ':' && backend.argument != Argument::None) {
            return OutputChoice{backend.kind, std::string(rest.substr(1))};
        }
    }
    return std::nullopt;
}

std::unique_ptr<MidiOutput> openOutput(const OutputChoice& choice) {
    Configuration configuration;
    configuration.output = choice;
    return openOutput(configuration);
}

std::unique_ptr<MidiOutput> openOutput(const Configuration& configuration) {
    const MessageRoute route(configuration.messageHandler ? shareMessageHandler(configuration.messageHandler)
                                                          : currentMessageRoute());
    const OutputChoice& choice = configuration.output;
    const Backend* backend = backendFor(choice.kind);
    if (backend == nullptr) return makeNullOutput();
    std::string whyNot;
    if (auto output = backend->open(configuration, whyNot)) return output;
    const std::string asked = choice.kind == OutputKind::Default ? "default output (" + std::string(backend->name) + ")"
                              : choice.argument.empty()          ? std::string(backend->name)
                                                                 : std::string(backend->name) + ":" + choice.argument;
    return silentBecause(asked, whyNot);
}

}  // namespace music
