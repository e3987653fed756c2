#pragma once
// One synthesizer for the whole process: opened with the first synth output,
// closed with the last, each output playing on a MIDI channel of its own.
// Its audio stream closes after a while with nothing to play, so an idle
// synthesizer costs nothing, and opens again for the next note.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fluidsynth.h>

#include "outputs/synth/synth_engine.h"
#include "outputs/synth/synth_renderer.h"
#include "outputs/synth/synth_settings.h"

namespace music {

class SharedSynth {
public:
    // The process's synthesizer; opened with `settings` when none is open
    // (otherwise the first opener's settings hold). Null, with `whyNot`
    // set, when it cannot be opened.
    static std::shared_ptr<SharedSynth> acquire(const SynthSettings& settings, std::string& whyNot);
    // Fades what still sounds and closes the stream.
    ~SharedSynth();
    SharedSynth(const SharedSynth&) = delete;
    SharedSynth& operator=(const SharedSynth&) = delete;

    // Plays a packed short message, placed in the audio at `due` (now, when
    // empty or far from now) plus the note delay; from any thread.
    void send(std::uint32_t message, std::optional<std::chrono::steady_clock::time_point> due = std::nullopt);
    // A MIDI channel for one output, and giving it back; the drum channel is
    // never given. Past fifteen outputs, channels are shared.
    int claimChannel();
    void releaseChannel(int channel);

    const std::string& driverName() const { return driver; }
    // Whether the audio stream is open now (it closes while idle).
    bool streamOpen() const;

private:
    SharedSynth(std::unique_ptr<SynthEngine> engine, const SynthSettings& settings);
    // Opens the stream through the first audio driver that opens; false, with `whyNot`, when none does.
    bool openStream(std::string& whyNot, std::string* openedDriver = nullptr);
    void closeStream();
    void keepStream();  // the keeper thread: closes the idle stream, opens it again when wanted

    std::unique_ptr<SynthEngine> engine;
    SynthSettings settings;
    SynthRenderer renderer;
    std::string driver;  // the audio driver that first opened

    mutable std::mutex streamLock;  // guards everything below
    std::condition_variable wake;
    fluid_audio_driver_t* stream = nullptr;
    bool reopenWanted = false;
    bool closing = false;
    std::uint32_t channelsInUse = 0;
    std::atomic<bool> streamIsOpen{false};  // stream != nullptr, for send to look at without the lock
    std::thread keeper;
};

}  // namespace music
