// The synth output: the embedded synthesizer playing through the first
// audio driver that opens.
#include <algorithm>
#include <cmath>

#include "configuration_source.h"
#include "music/configuration.h"
#include "outputs/backends.h"
#include "outputs/quiet_sound_libraries.h"
#include "outputs/synth/synth_engine.h"
#include "outputs/synth/synth_system.h"

namespace music {
namespace {

class SynthOutput : public MidiOutput {
public:
    SynthOutput(std::unique_ptr<SynthEngine> engine, fluid_audio_driver_t* driver, std::string driverName)
        : engine(std::move(engine)), driver(driver), driverName(std::move(driverName)) {}
    ~SynthOutput() override { delete_fluid_audio_driver(driver); }

    void send(std::uint32_t message) override { engine->send(message); }
    std::string name() const override { return "synth (" + driverName + ")"; }

private:
    std::unique_ptr<SynthEngine> engine;
    fluid_audio_driver_t* driver;
    std::string driverName;
};

}  // namespace

std::unique_ptr<MidiOutput> openSynthOutput(const SynthSettings& settings, std::string& whyNot) {
    std::unique_ptr<SynthEngine> engine = SynthEngine::create(settings, whyNot);
    if (!engine) return nullptr;
    keepJackFromStartingAServer();
    // The drivers that find nothing say so through ALSA and JACK, and the
    // caller says it in one line instead.
    const QuietAlsa quietAlsa;
    const QuietJack quietJack;
    std::string tried;
    for (const std::string& name : audioDrivers()) {
        fluid_settings_setstr(engine->settings(), "audio.driver", name.c_str());
        if (fluid_audio_driver_t* driver = new_fluid_audio_driver(engine->settings(), engine->synth())) {
            return std::make_unique<SynthOutput>(std::move(engine), driver, name);
        }
        tried += (tried.empty() ? "" : ", ") + name;
    }
    whyNot = "no audio device (tried " + tried + ")";
    return nullptr;
}

SynthSettings synthSettingsFor(const Configuration& configuration) {
    SynthSettings settings;
    settings.soundFont = configuration.soundFont;
    settings.soundFontFromEnvironment = soundFontComesFromEnvironment(configuration.soundFont);
    if (configuration.latency >= kShortestLatency && configuration.latency <= kLongestLatency) {
        const double frames = settings.sampleRate * static_cast<double>(configuration.latency.count()) / 1000.0;
        settings.periods = std::max(2, static_cast<int>(std::ceil(frames / settings.periodSize)));
    }
    return settings;
}

std::unique_ptr<MidiOutput> openSynthBackend(const Configuration& configuration, std::string& whyNot) {
    return openSynthOutput(synthSettingsFor(configuration), whyNot);
}

}  // namespace music
