// The synth output: a handle on the process's one synthesizer, playing on a
// MIDI channel of its own.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include "common/configuration_source.h"
#include "music/configuration.h"
#include "music/messages.h"
#include "music/short_message.h"
#include "outputs/backends.h"
#include "outputs/silences_at_once.h"
#include "outputs/synth/shared_synth.h"
#include "outputs/synth/synth_channels.h"
#include "outputs/synth/synth_system.h"
#include "outputs/timelines.h"

namespace musiclib {

const bool kSynthBuiltIn = true;
namespace {

// One per opened output: each holds the process's shared synthesizer and its own mapping of
// channels onto it.
class SynthOutput : public MidiOutput, public SilencesAtOnce, public SendsOnTimelines {
public:
    SynthOutput(std::shared_ptr<SharedSynth> synth, int channel)
        : synth(std::move(synth)), channels(channel, [this] { return this->synth->claimChannel(); }) {}
    ~SynthOutput() override {
        // Its notes end with their own release, not cut.
        for (const int channel : channels.held()) {
            synth->send(short_message::make(short_message::kControlChange | static_cast<std::uint32_t>(channel), 123, 0));
            synth->releaseChannel(channel);
        }
    }

    void send(std::uint32_t message) override { synth->send(channels.onSynth(message)); }
    void sendAt(std::chrono::steady_clock::time_point due, std::uint32_t message) override {
        synth->send(channels.onSynth(message), due);
    }
    void sendAt(Timeline timeline, std::chrono::steady_clock::time_point due, std::uint32_t message) override {
        synth->send(channels.onSynth(message), due, timeline);
    }
    std::string name() const override { return "synth (" + synth->driverName() + ")"; }
    // Player channel 0 held on synth channel 4 and player channel 3 not yet held: the mask 0x0009
    // becomes 0x0010, because an unheld channel has nothing sounding.
    void silenceNow(std::uint16_t playerChannels) override {
        std::uint16_t onSynth = 0;
        for (int channel = 0; channel < 16; ++channel) {
            if ((playerChannels >> channel & 1) == 0) continue;
            if (const std::optional<int> held = channels.heldFor(channel)) onSynth = static_cast<std::uint16_t>(onSynth | 1u << *held);
        }
        synth->silenceNow(onSynth);
    }

private:
    std::shared_ptr<SharedSynth> synth;
    SynthChannels channels;
};

}  // namespace

std::unique_ptr<MidiOutput> openSynthOutput(const SynthSettings& settings, std::string& whyNot) {
    std::shared_ptr<SharedSynth> synth = SharedSynth::acquire(settings, whyNot);
    if (!synth) return nullptr;
    // The first channel is claimed here, so that an output opened with no channel free fails at
    // once instead of on its first message.
    const std::optional<int> channel = synth->claimChannel();
    if (!channel) {
        whyNot = "all 15 of the synthesizer's channels are played by other players (the drum channel is kept)";
        return nullptr;
    }
    return std::make_unique<SynthOutput>(std::move(synth), *channel);
}

// Builds the settings from the defaults and changes only the SoundFont, its source and the
// buffering.
SynthSettings synthSettingsFor(const Configuration& configuration) {
    SynthSettings settings;
    settings.soundFont = configuration.soundFont;
    settings.soundFontNamedBy =
        soundFontComesFromEnvironment(configuration.soundFont) ? "BGM_SOUNDFONT" : "the program's configuration";
    // Asked once per process, with the first call's `realtimePriority`.
    static const bool realtime = realtimeAudioGranted(settings.realtimePriority);
    // A latency in range overrides everything below. Suppose a sample rate of 48000 and a period
    // of 512: 20 ms is 960 frames, which is under 1024, so short periods are used and their count
    // rounds up.
    if (configuration.latency >= kShortestLatency && configuration.latency <= kLongestLatency) {
        const double frames = settings.sampleRate * static_cast<double>(configuration.latency.count()) / 1000.0;
        // A latency shorter than two long periods is made of short ones.
        if (frames < 2.0 * settings.periodSize) settings.periodSize = kShortPeriodSize;
        // Never fewer than two periods, even for the shortest latency.
        settings.periods = std::max(2, static_cast<int>(std::ceil(frames / settings.periodSize)));
        if (realtime) settings.senderMargin = kShortSenderMargin;
        return settings;
    }
    // No usable latency was given: short periods only when the audio thread gets real-time
    // priority, which may lengthen them when it runs dry.
    if (realtime) {
        settings.periodSize = kShortPeriodSize;
        settings.periods = kShortPeriods;
        settings.senderMargin = kShortSenderMargin;
        settings.longerWhenRunningDry = true;
    } else {
        static std::once_flag said;
        // Reported once per process, however many outputs are opened.
        std::call_once(said, [&] {
            reportMessage(Severity::note, Topic::output,
                          "synth: no real-time priority for the audio thread here, so " + std::to_string(settings.periodSize) + "-frame periods (" +
                              std::to_string(std::chrono::round<std::chrono::milliseconds>(bufferLength(settings)).count()) +
                              " ms of buffer) instead of " + std::to_string(kShortPeriodSize) + " (BGM_LATENCY chooses)");
        });
    }
    return settings;
}

std::unique_ptr<MidiOutput> openSynthBackend(const Configuration& configuration, std::string& whyNot) {
    return openSynthOutput(synthSettingsFor(configuration), whyNot);
}

}  // namespace musiclib
