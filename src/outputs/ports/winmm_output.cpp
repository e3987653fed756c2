// The port output on Windows: a MIDI output device through winmm, the
// system's own MIDI API. Device 0 is normally the Microsoft GS Wavetable
// Synth, which every Windows has, so plain `port` is heard without any set-up.
// A packed short message is exactly what midiOutShortMsg takes.
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <mutex>
#include <string>

#include "music/messages.h"
#include "music/midi_ports.h"
#include "music/short_message.h"
#include "outputs/backends.h"
#include "outputs/ports/port_choice.h"

namespace musiclib {

// Device 0 is the Microsoft GS Wavetable Synth unless the user chose another.
const bool kFirstPortIsASynthesizer = true;
namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string converted(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
    converted.resize(static_cast<std::size_t>(size - 1));
    return converted;
}

std::string errorText(MMRESULT result) {
    wchar_t text[MAXERRORLENGTH] = {};
    if (midiOutGetErrorTextW(result, text, MAXERRORLENGTH) != MMSYSERR_NOERROR || text[0] == L'\0') {
        return "winmm error " + std::to_string(result);
    }
    std::string reason = utf8(text);
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    return reason;
}

std::vector<MidiPort> findDevices() {
    std::vector<MidiPort> devices;
    const UINT count = midiOutGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        MIDIOUTCAPSW capabilities{};
        if (midiOutGetDevCapsW(id, &capabilities, sizeof capabilities) != MMSYSERR_NOERROR) continue;
        std::string name = utf8(capabilities.szPname);
        if (name.empty()) name = "MIDI device " + std::to_string(id);
        devices.push_back(MidiPort{static_cast<unsigned>(id), "winmm", name, false});
    }
    return devices;
}

class WinmmOutput : public MidiOutput {
public:
    WinmmOutput(HMIDIOUT device, std::string deviceName) : device(device), deviceName(std::move(deviceName)) {}
    ~WinmmOutput() override {
        // Reset sends a note-off for every note still sounding; close then
        // cannot refuse because something is playing.
        midiOutReset(device);
        midiOutClose(device);
    }

    void send(std::uint32_t message) override {
        if (short_message::status(message) < 0x80 || failed.load()) return;  // rests, and a device that is gone
        MMRESULT result;
        {
            std::lock_guard<std::mutex> guard(lock);
            result = midiOutShortMsg(device, static_cast<DWORD>(message));
        }
        if (result != MMSYSERR_NOERROR && !failed.exchange(true)) {
            reportMessage(Severity::error, Topic::output, "MIDI device \"" + printable(deviceName) + "\" failed (" + errorText(result) +
                          "); playing on silently");
        }
    }

    std::string name() const override { return "port:" + printable(deviceName); }

private:
    HMIDIOUT device;
    std::string deviceName;
    std::mutex lock;  // one message at a time on the device
    std::atomic<bool> failed{false};
};

}  // namespace

std::vector<MidiPort> listMidiPorts() { return findDevices(); }

std::string_view midiPortsHint() { return "Windows lists no MIDI output device"; }

std::unique_ptr<MidiOutput> openPortBackend(const Configuration& configuration, std::string& whyNot) {
    const std::string& which = configuration.output.argument;
    const std::vector<MidiPort> devices = findDevices();
    const MidiPort* chosen = choosePort(devices, which);
    if (chosen == nullptr) {
        whyNot = devices.empty() ? "no MIDI output device (winmm lists none)"
                                 : "no MIDI output device matches \"" + printable(which) + "\"";
        return nullptr;
    }
    HMIDIOUT device = nullptr;
    const MMRESULT result = midiOutOpen(&device, chosen->number, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        whyNot = "cannot open MIDI device \"" + printable(chosen->name) + "\": " + errorText(result);
        return nullptr;
    }
    return std::make_unique<WinmmOutput>(device, chosen->name);
}

}  // namespace musiclib
