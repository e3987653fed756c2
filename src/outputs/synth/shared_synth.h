#pragma once
// One synthesizer for the whole process: opened with the first synth output,
// closed with the last, each output playing on a MIDI channel of its own.
// Its audio stream closes after a while with nothing to play, so an idle
// synthesizer costs nothing, and opens again for the next note. A stream
// whose callbacks stop (its sound server went away) is opened again.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "outputs/synth/synth_engine.h"
#include "outputs/synth/synth_renderer.h"
#include "outputs/synth/synth_settings.h"

namespace musiclib {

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
    // empty or far from now) plus the note delay, among the notes of
    // `timeline` (SynthRenderer::schedule); from any thread.
    void send(std::uint32_t message, std::optional<std::chrono::steady_clock::time_point> due = std::nullopt,
              Timeline timeline = kUntoldTimeline);
    // Silences the synthesizer's `channels` (a bit each) from the next audio
    // rendered, over a few milliseconds (SynthRenderer::silenceNow).
    void silenceNow(std::uint16_t channels) { renderer.silenceNow(channels); }
    // A MIDI channel for one output, and giving it back; the drum channel is
    // never given. Empty when the fifteen others are all taken: a shared
    // channel would let one output's silencing cut another's notes.
    std::optional<int> claimChannel();
    void releaseChannel(int channel);

    const std::string& driverName() const { return driver; }
    // Whether the audio stream is open now (it closes while idle).
    bool streamOpen() const;

private:
    SharedSynth(std::unique_ptr<SynthEngine> engine, const SynthSettings& settings);
    // A stream through the first audio driver that opens, keeping the notes
    // placed since `askedAt` (SynthRenderer::restart); null, with `whyNot`,
    // when none does.
    fluid_audio_driver_t* openStream(std::string& whyNot, std::string* openedDriver = nullptr,
                                     std::optional<std::chrono::steady_clock::time_point> askedAt = std::nullopt);
    // Asks the keeper for a stream, from a sender that found none open at `now`.
    void askForStream(std::chrono::steady_clock::time_point now);
    // The keeper thread: closes the idle stream, opens it again when wanted,
    // and opens a stream again whose callbacks have stopped.
    void keepStream();
    // Closes the stream, with the lock held on entry and exit but not while
    // the driver ends.
    void closeStream(std::unique_lock<std::mutex>& lock);
    void reportDropped();
    // A stream that ran dry with short periods, which it chose itself, is
    // opened again with long ones; said once. The lock as for closeStream.
    void moveToLongerPeriods(std::unique_lock<std::mutex>& lock);
    // Whether the stream ran dry since the last look, soon after it last did.
    bool ranDryAgainSoon(std::chrono::steady_clock::time_point now);

    std::unique_ptr<SynthEngine> engine;
    SynthSettings settings;
    SynthRenderer renderer;
    std::string driver;  // the audio driver that first opened

    mutable std::mutex streamLock;  // guards everything below
    std::condition_variable wake;
    fluid_audio_driver_t* stream = nullptr;
    bool reopenWanted = false;
    std::chrono::steady_clock::time_point reopenAskedAt{};  // when reopenWanted was set
    bool closing = false;
    std::uint32_t channelsInUse = 0;
    std::atomic<bool> streamIsOpen{false};  // stream != nullptr, for send to look at without the lock
    // The last opening found no audio device: notes are not kept meanwhile,
    // since nothing plays them.
    std::atomic<bool> noDevice{false};
    std::atomic<bool> droppedReported{false};
    std::atomic<bool> loadingFailed{false};  // behind the program, by the keeper
    // The keeper's own: the underruns it has seen, and when the last was.
    int underrunsKnown = 0;
    std::optional<std::chrono::steady_clock::time_point> lastRanDry;
    std::thread keeper;
};

}  // namespace musiclib
