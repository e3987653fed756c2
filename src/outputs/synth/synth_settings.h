#pragma once
// The synthesizer's settings, without FluidSynth's own types (those stay in
// synth_engine.h), for the output and for the benchmark that measures them.

#include <chrono>
#include <memory>
#include <string>

namespace musiclib {

struct Configuration;

// Where the audio thread runs at real-time priority, short periods (256
// frames, four: 23 ms; three ran dry now and then on an idle machine through
// PulseAudio) and a small margin hold even on a busy machine; elsewhere the
// longer default (1024 x 3: 70 ms) does.
inline constexpr int kShortPeriodSize = 256;
inline constexpr int kShortPeriods = 4;
inline constexpr std::chrono::milliseconds kShortSenderMargin{3};
inline constexpr int kLongPeriodSize = 1024;
inline constexpr int kLongPeriods = 3;
inline constexpr std::chrono::milliseconds kLongSenderMargin{10};

struct SynthSettings {
    std::string soundFont;                  // empty: the first in the usual places
    std::string soundFontNamedBy;  // who chose it, for messages: "BGM_SOUNDFONT", "--soundfont"
    double sampleRate = 44100;
    int periodSize = kLongPeriodSize;  // frames a period: CPU against latency
    int periods = kLongPeriods;        // the stream's buffer: margin for a busy machine
    // How late after its due time a note may reach the synthesizer and still
    // sound on time: its senders' wake-up on a busy machine.
    std::chrono::milliseconds senderMargin = kLongSenderMargin;
    // The audio thread's real-time priority, asked of the system (FluidSynth's).
    int realtimePriority = 60;
    // Short periods chosen here, not asked for: a stream that runs dry with
    // them moves to the long default by itself.
    bool longerWhenRunningDry = false;
    // With nothing waiting or sounding for this long, the audio stream closes.
    std::chrono::milliseconds quietBeforeClosing{3000};
    int polyphony = 64;    // the oldest, faded notes give way beyond this
    double gain = 2.0;  // one note at velocity 79 peaks near -16 dBFS; FluidSynth's 0.2 is -36

    // The long default's periods and margin, which hold without real-time priority.
    void takeLongPeriods() {
        periodSize = kLongPeriodSize;
        periods = kLongPeriods;
        senderMargin = kLongSenderMargin;
        longerWhenRunningDry = false;
    }
};

// How much audio the stream's buffer holds.
inline std::chrono::nanoseconds bufferLength(const SynthSettings& settings) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(settings.periodSize * settings.periods / settings.sampleRate));
}

class MidiOutput;

// The settings that a configuration asks for: its SoundFont, and periods
// enough for its latency; short periods where real-time priority is had
// (said once when it is not).
SynthSettings synthSettingsFor(const Configuration& configuration);

// The synth output with settings of one's own, for measuring them.
std::unique_ptr<MidiOutput> openSynthOutput(const SynthSettings& settings, std::string& whyNot);

}  // namespace musiclib
