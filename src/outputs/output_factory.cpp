// The table of outputs, from which BGM_OUTPUT's parsing, its accepted list and
// opening all follow. A new output is a row here, its OutputKind and its file.
#include <span>
#include <vector>

#include "common/message_route.h"
#include "music/configuration.h"
#include "music/messages.h"
#include "music/output_choice.h"
#include "outputs/backends.h"

namespace musiclib {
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

// What an empty BGM_OUTPUT opens: of these rows, those whose condition holds
// in this build, in order, the first that opens. Windows has a synthesizer of
// its own, MIDI device 0: the default where the embedded one is not built in,
// and what plays when it cannot open (no SoundFont, say). Where no row holds,
// the first is tried all the same, so that its stand-in says why nothing plays.
struct DefaultRow {
    OutputKind kind;
    const bool* holds;
};
constexpr DefaultRow kDefaultRows[] = {
    {OutputKind::Synth, &kSynthBuiltIn},
    {OutputKind::Port, &kFirstPortIsASynthesizer},
};

std::vector<OutputChoice> defaultChoices() {
    std::vector<OutputChoice> choices;
    for (const DefaultRow& row : kDefaultRows) {
        if (*row.holds) choices.push_back({row.kind, ""});
    }
    if (choices.empty()) choices.push_back({kDefaultRows[0].kind, ""});
    return choices;
}

const Backend* backendFor(OutputKind kind) {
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
    reportMessage(Severity::error, Topic::output, asked + ": " + why + "; playing silently (output none)");
    return makeNullOutput();
}

std::string nameOf(const Backend& backend, const OutputChoice& choice) {
    return choice.argument.empty() ? std::string(backend.name) : std::string(backend.name) + ":" + printable(choice.argument);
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

std::unique_ptr<MidiOutput> openFirstOf(std::span<const OutputChoice> choices, const Configuration& configuration,
                                        bool* noneOpened) {
    if (noneOpened != nullptr) *noneOpened = false;
    std::string reasons;
    for (const OutputChoice& choice : choices) {
        const Backend* backend = backendFor(choice.kind);
        if (backend == nullptr) continue;
        Configuration attempt = configuration;
        attempt.output = choice;
        std::string whyNot;
        if (auto output = backend->open(attempt, whyNot)) {
            if (!reasons.empty()) reportMessage(Severity::warning, Topic::output, reasons + "; playing through " + output->name() + " instead");
            return output;
        }
        reasons += (reasons.empty() ? "" : "; ") + ("default output (" + nameOf(*backend, choice) + "): " + whyNot);
    }
    if (!reasons.empty()) reportMessage(Severity::error, Topic::output, reasons + "; playing silently (output none)");
    if (noneOpened != nullptr) *noneOpened = !reasons.empty();
    return makeNullOutput();
}

std::unique_ptr<MidiOutput> openOutput(const Configuration& configuration) {
    bool silenced = false;
    return openOutputTelling(configuration, silenced);
}

std::unique_ptr<MidiOutput> openOutputTelling(const Configuration& configuration, bool& silenced) {
    const MessageRoute route(configuration.messageHandler ? shareMessageHandler(configuration.messageHandler)
                                                          : currentMessageRoute());
    silenced = false;
    const OutputChoice& choice = configuration.output;
    if (choice.kind == OutputKind::Default) {
        static const std::vector<OutputChoice> choices = defaultChoices();
        return openFirstOf(choices, configuration, &silenced);
    }
    const Backend* backend = backendFor(choice.kind);
    if (backend == nullptr) return makeNullOutput();
    std::string whyNot;
    if (auto output = backend->open(configuration, whyNot)) return output;
    silenced = true;
    return silentBecause(nameOf(*backend, choice), whyNot);
}

}  // namespace musiclib
