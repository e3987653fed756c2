// The port output: an external MIDI port through RtMidi, trying each MIDI
// system that RtMidi was built with, ALSA before JACK.
#include <RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "music/messages.h"
#include "music/midi_ports.h"
#include "music/short_message.h"
#include "outputs/backends.h"
#include "outputs/ports/midi_system_probe.h"
#include "outputs/ports/port_choice.h"
#include "outputs/sound_systems/quiet_sound_libraries.h"

namespace musiclib {

// A port leads to whatever the user connected, often nothing that sounds.
const bool kFirstPortIsASynthesizer = false;
namespace {

// Keeps the compiled APIs that appear in the preferred list, in that list's order; a compiled API
// missing from the list is never tried.
std::vector<RtMidi::Api> apisInOrder() {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    std::vector<RtMidi::Api> ordered;
    for (RtMidi::Api preferred : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK, RtMidi::MACOSX_CORE, RtMidi::WINDOWS_MM}) {
        if (std::find(compiled.begin(), compiled.end(), preferred) != compiled.end()) ordered.push_back(preferred);
    }
    return ordered;
}

std::string lowered(std::string text) {
    // Cast through unsigned char so that tolower gets no negative value from non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Case-insensitive substring test: "Midi Through Port-0" lowers to "midi through port-0" and so
// counts as loopback.
bool isLoopbackPort(const std::string& name) {
    const std::string lower = lowered(name);
    return lower.find("midi through") != std::string::npos || lower.find("loopback") != std::string::npos ||
           lower.find("through port") != std::string::npos;
}

// Swallows RtMidi's warnings while ports are only being looked at.
void ignoreError(RtMidiError::Type, const std::string&, void*) {}

// An RtMidiOut of `api`, or null where that system is not running.
std::unique_ptr<RtMidiOut> openApi(RtMidi::Api api) {
    // Probing first keeps RtMidi from printing to standard error when the system is absent.
    if (!midiSystemRunning(api)) return nullptr;
    try {
        auto out = std::make_unique<RtMidiOut>(api, "music");
        // Only for listing and reopening; PortOutput replaces this callback with its own.
        out->setErrorCallback(ignoreError, nullptr);
        return out;
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

// A listed port together with what is needed to open it again: its API and its index within that
// API.
struct FoundPort {
    MidiPort port;
    RtMidi::Api api;
    unsigned indexInApi;
};

std::vector<FoundPort> findPorts() {
    std::vector<FoundPort> found;
    for (RtMidi::Api api : apisInOrder()) {
        std::unique_ptr<RtMidiOut> out = openApi(api);
        if (!out) continue;
        const unsigned count = out->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            const std::string name = out->getPortName(i);
            if (name.empty()) continue;
            // Numbers run on across APIs and skip nameless ports, so they have no gaps: two ALSA
            // ports and one JACK port become 0, 1 and 2, with the JACK one at indexInApi 0.
            found.push_back(FoundPort{MidiPort{static_cast<unsigned>(found.size()), RtMidi::getApiDisplayName(api), name,
                                               isLoopbackPort(name)},
                                      api, i});
        }
    }
    return found;
}

class PortOutput : public MidiOutput {
public:
    PortOutput(std::unique_ptr<RtMidiOut> out, std::string portName, RtMidi::Api api)
        : out(std::move(out)), portName(std::move(portName)) {
        // A JACK server that goes away is said once, at the next send, not also
        // by libjack; RtMidi would go on sending into its buffer unheard.
        if (api == RtMidi::UNIX_JACK) {
            // Engaged before the watch is made, so that libjack stays quiet while it is opened and
            // for as long as this output lives.
            quietJack.emplace();
            serverWatch = watchJackServer([this] { serverGone = true; });
        }
        // From here, RtMidi errors go to fail and are reported once, instead of being swallowed.
        this->out->setErrorCallback(&PortOutput::onError, this);
    }
    ~PortOutput() override {
        // Waits for a send in progress to finish before the RtMidiOut is destroyed.
        std::lock_guard<std::mutex> guard(lock);
        out.reset();
    }

    void send(std::uint32_t message) override {
        const std::uint8_t status = short_message::status(message);
        // Once failed, every later message is dropped without touching RtMidi.
        if (status < 0x80 || failed.load()) return;  // rests, and a port that is gone
        // Set on JACK's thread by the watch; checked here so that the loss is reported on the next
        // send.
        if (serverGone.load()) {
            fail("the JACK server stopped");
            return;
        }
        const unsigned char bytes[3] = {status, short_message::data1(message), short_message::data2(message)};
        std::lock_guard<std::mutex> guard(lock);  // RtMidi's send is not safe from two threads
        try {
            // The status byte plus its data bytes, so a two-byte message does not send the unused
            // third byte.
            out->sendMessage(bytes, 1 + short_message::dataByteCount(status));
        } catch (const RtMidiError& error) {
            fail(error.getMessage());
        }
    }

    std::string name() const override { return "port:" + printable(portName); }

private:
    static void onError(RtMidiError::Type, const std::string& text, void* self) {
        static_cast<PortOutput*>(self)->fail(text);
    }
    void fail(const std::string& why) {
        // Only the first failure is reported, whether it comes from send, RtMidi's callback or the
        // server watch.
        if (failed.exchange(true)) return;
        reportMessage(Severity::error, Topic::output, "MIDI port \"" + printable(portName) + "\" failed (" + printable(why) + "); playing on silently");
    }

    std::optional<QuietJack> quietJack;  // outlives `out`
    std::mutex lock;
    std::unique_ptr<RtMidiOut> out;
    std::string portName;
    std::atomic<bool> failed{false};
    std::atomic<bool> serverGone{false};
    std::unique_ptr<JackServerWatch> serverWatch;  // goes first: it sets serverGone
};

}  // namespace

// Lists ports the same way openPortBackend numbers them, so a number shown here picks the same
// port.
std::vector<MidiPort> listMidiPorts() {
    std::vector<MidiPort> ports;
    for (const FoundPort& found : findPorts()) ports.push_back(found.port);
    return ports;
}

std::string_view midiPortsHint() { return "is a MIDI system such as ALSA's sequencer or JACK running?"; }

std::unique_ptr<MidiOutput> openPortBackend(const Configuration& configuration, std::string& whyNot) {
    const std::string& which = configuration.output.argument;
    const std::vector<FoundPort> ports = findPorts();
    std::vector<MidiPort> listed;
    for (const FoundPort& found : ports) listed.push_back(found.port);
    const MidiPort* choice = choosePort(listed, which);
    // listed has one entry per port in the same order, so the pointer offset into listed is also
    // the index into ports.
    const FoundPort* chosen = choice != nullptr ? &ports[static_cast<std::size_t>(choice - listed.data())] : nullptr;
    if (chosen == nullptr) {
        // With ports found, a null choice for an empty `which` means every port is a loopback.
        whyNot = ports.empty() ? "no MIDI port (no MIDI system running, or no output port)"
                 : which.empty() ? "no MIDI port but loopback ones (port:N or port:NAME takes those)"
                                 : "no MIDI port matches \"" + printable(which) + "\"";
        return nullptr;
    }
    // The listing's RtMidiOut is gone by now, so the API is opened again; the system may have
    // stopped in between.
    std::unique_ptr<RtMidiOut> out = openApi(chosen->api);
    if (!out) {
        whyNot = "the MIDI system of port \"" + printable(chosen->port.name) + "\" stopped";
        return nullptr;
    }
    try {
        out->openPort(chosen->indexInApi, "music");
    } catch (const RtMidiError& error) {
        whyNot = "cannot open MIDI port \"" + printable(chosen->port.name) + "\": " + printable(error.getMessage());
        return nullptr;
    }
    // Checked as well as the exception, so a port that did not open without throwing is still
    // refused.
    if (!out->isPortOpen()) {
        whyNot = "cannot open MIDI port \"" + printable(chosen->port.name) + "\"";
        return nullptr;
    }
    // The chosen API is passed on so that a JACK port gets the quieting and the server watch.
    return std::make_unique<PortOutput>(std::move(out), chosen->port.name, chosen->api);
}

}  // namespace musiclib
