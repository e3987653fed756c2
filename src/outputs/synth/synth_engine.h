#pragma once
// FluidSynth with a General MIDI SoundFont and this library's settings, not
// yet connected to any audio device: the synth output plays it through one,
// the tests render it into memory.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "outputs/synth/fluidsynth_library.h"
#include "outputs/synth/synth_settings.h"

namespace musiclib {

class SynthEngine {
public:
    // Starting FluidSynth's synthesizer takes some 10 ms and loading a
    // SoundFont from tens of milliseconds to seconds: a player's
    // synthesizer finishes both behind the program.
    enum class Loading { now, later };
    // Null, with `whyNot` set, when no SoundFont can be loaded or FluidSynth
    // itself cannot (it is loaded by the first engine). With `later`, the
    // library is loaded and the SoundFont found and looked over, and
    // finishLoading does the rest; its settings() are there meanwhile.
    static std::unique_ptr<SynthEngine> create(const SynthSettings& settings, std::string& whyNot,
                                               Loading loading = Loading::now);
    // Starts the synthesizer and loads the SoundFont that create found;
    // false, with `whyNot`, when either cannot be. Nothing may use synth()
    // before it returns.
    bool finishLoading(std::string& whyNot);
    // The period size and count of the audio streams opened from now on.
    void setPeriods(const SynthSettings& settings);
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Plays a packed short message at once; safe from several threads.
    void send(std::uint32_t message);
    // Renders the next `frames` frames of stereo audio (only when no audio
    // driver pulls from this engine).
    void render(float* left, float* right, int frames);
    // The same into the audio callback's buffers, which it adds to.
    void mixInto(float* left, float* right, int frames);

    // FluidSynth's functions, for what is done with settings() and synth().
    const FluidSynthFunctions& fluid() const { return *fluid_; }
    fluid_settings_t* settings() const { return settings_; }
    fluid_synth_t* synth() const { return synth_; }  // null until loaded
    const std::string& soundFont() const { return soundFont_; }

private:
    explicit SynthEngine(const FluidSynthFunctions& fluid) : fluid_(&fluid) {}
    const FluidSynthFunctions* fluid_;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    std::string soundFont_;        // once loaded
    std::string soundFontPath_, soundFontNamed_;  // found, to load
    // The channels whose sound was cut (all sound off) since the last
    // rendering, with no note since: FluidSynth lets a note off or all notes
    // off that follows in the same block release the voices it cut, and they
    // ring on.
    std::atomic<std::uint16_t> cutSinceRendering{0};
};

// FluidSynth logs to standard error by itself; the library's messages go
// through its handler instead. Keeps FluidSynth's last error for `whyNot`.
void quietFluidSynthLog(const FluidSynthFunctions& fluid);
std::string lastFluidSynthError();

}  // namespace musiclib
