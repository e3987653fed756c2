/*
 * Drives FluidSynth through a table of its functions. `create` finds the SoundFont, loads the
 * library and fills the settings; `finishLoading` then builds the synthesizer and loads the
 * SoundFont, either at once or later. `send` turns packed short messages into FluidSynth calls,
 * and `render` or `mixInto` pulls audio. Between renderings a per-channel mask remembers which
 * channels had their sound cut. FluidSynth's errors are kept in one process-wide string that the
 * log hook writes and `whyNot` reads.
 */
#include "outputs/synth/synth_engine.h"

#include <mutex>

#include "music/messages.h"
#include "music/short_message.h"

#include "outputs/sound_systems/quiet_sound_libraries.h"
#include "outputs/synth/soundfont_search.h"

namespace musiclib {
namespace {

// Guards `lastError`, which FluidSynth's log hook writes and `lastFluidSynthError` reads from
// other threads.
std::mutex logLock;
std::string lastError;

void keepError(int level, const char* message, void*) {
    // FluidSynth numbers its levels from panic upwards, so this drops warnings, info and debug and
    // keeps panic and errors.
    if (level > FLUID_ERR || message == nullptr) return;
    std::lock_guard<std::mutex> guard(logLock);
    lastError = message;
}

}  // namespace

void quietFluidSynthLog(const FluidSynthFunctions& fluid) {
    // The handlers are process-wide: only the first call installs them, and later calls with
    // another function table do nothing.
    static std::once_flag once;
    std::call_once(once, [&fluid] {
        fluid.fluid_set_log_function(FLUID_PANIC, keepError, nullptr);
        fluid.fluid_set_log_function(FLUID_ERR, keepError, nullptr);
        fluid.fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid.fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid.fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

std::string lastFluidSynthError() {
    std::lock_guard<std::mutex> guard(logLock);
    return lastError;
}

std::unique_ptr<SynthEngine> SynthEngine::create(const SynthSettings& wanted, std::string& whyNot, Loading loading) {
    // The SoundFont first: with none to play, FluidSynth is not worth loading.
    const std::optional<FoundSoundFont> soundFont = findSoundFont(wanted, whyNot);
    if (!soundFont) return nullptr;
    // The library is loaded only after a SoundFont was found, so a missing SoundFont is reported
    // without loading FluidSynth.
    const FluidSynthFunctions* fluid = loadFluidSynth(whyNot);
    if (fluid == nullptr) return nullptr;
    quietFluidSynthLog(*fluid);
    // The constructor is private, so `make_unique` cannot reach it. An engine dropped on a failed
    // step frees only what it holds, and null pointers are skipped.
    std::unique_ptr<SynthEngine> engine(new SynthEngine(*fluid));
    engine->settings_ = fluid->new_fluid_settings();
    if (engine->settings_ == nullptr) {
        whyNot = "FluidSynth cannot allocate its settings";
        return nullptr;
    }
    fluid_settings_t* settings = engine->settings_;
    fluid->fluid_settings_setnum(settings, "synth.sample-rate", wanted.sampleRate);
    fluid->fluid_settings_setnum(settings, "synth.gain", wanted.gain);
    fluid->fluid_settings_setint(settings, "synth.polyphony", wanted.polyphony);
    // Also called later, for the audio streams opened after a period change.
    engine->setPeriods(wanted);
    fluid->fluid_settings_setint(settings, "audio.realtime-prio", wanted.realtimePriority);
    // Note-ons arrive from two voice threads at once.
    fluid->fluid_settings_setint(settings, "synth.threadsafe-api", 1);
    // Background music does not need a concert hall: no reverb or chorus,
    // which would cost more than the notes themselves.
    fluid->fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid->fluid_settings_setint(settings, "synth.chorus.active", 0);

    engine->soundFontPath_ = soundFont->path;
    engine->soundFontNamed_ = soundFont->named;
    // With `later`, `synth_` stays null and `soundFont_` empty until `finishLoading` succeeds.
    if (loading == Loading::later) {
        // Cut short is the one damage seen before loading, and said now.
        if (!soundFontIsWhole(soundFont->path)) {
            whyNot = "cannot load " + soundFont->named;
            return nullptr;
        }
        return engine;
    }
    if (!engine->finishLoading(whyNot)) return nullptr;
    return engine;
}

void SynthEngine::setPeriods(const SynthSettings& wanted) {
    fluid_->fluid_settings_setint(settings_, "audio.period-size", wanted.periodSize);
    fluid_->fluid_settings_setint(settings_, "audio.periods", wanted.periods);
}

bool SynthEngine::finishLoading(std::string& whyNot) {
    // `lastError` was filled by `keepError` during this call, once the log hook was installed in
    // `create`.
    synth_ = fluid_->new_fluid_synth(settings_);
    if (synth_ == nullptr) {
        whyNot = "FluidSynth cannot start: " + printable(lastFluidSynthError());
        return false;
    }
    // A damaged SoundFont is said in the library's one line, not also by GLib.
    const QuietGLib quietGLib(symbolBesideFluidSynth);
    // The last argument asks FluidSynth to reset the presets to the new SoundFont.
    if (fluid_->fluid_synth_sfload(synth_, soundFontPath_.c_str(), 1) == FLUID_FAILED) {
        whyNot = "cannot load " + soundFontNamed_;
        return false;
    }
    // Set only on success, so `soundFont()` stays empty after a failed load.
    soundFont_ = soundFontPath_;
    return true;
}

SynthEngine::~SynthEngine() {
    // The synthesizer is freed before the settings it was made from.
    if (synth_ != nullptr) fluid_->delete_fluid_synth(synth_);
    if (settings_ != nullptr) fluid_->delete_fluid_settings(settings_);
}

void SynthEngine::send(std::uint32_t message) {
    namespace sm = short_message;
    const std::uint8_t status = sm::status(message);
    const int channel = sm::channel(status);
    const int data1 = sm::data1(message);
    const int data2 = sm::data2(message);
    constexpr int kAllSoundOff = 120, kAllNotesOff = 123;
    // Channel 3 gives the mask bit 0x0008.
    const auto bit = static_cast<std::uint16_t>(1u << channel);
    switch (sm::kind(status)) {
        case sm::kNoteOn:
            // A new note on the channel can be released again, so the channel leaves the cut set.
            cutSinceRendering &= static_cast<std::uint16_t>(~bit);
            fluid_->fluid_synth_noteon(synth_, channel, data1, data2);  // velocity 0 ends the note
            break;
        case sm::kNoteOff:
            // Nothing sounds on a channel cut since that a note off could end.
            if ((cutSinceRendering & bit) == 0) fluid_->fluid_synth_noteoff(synth_, channel, data1);
            break;
        case sm::kControlChange:
            // Other controllers, and all sound off again, still reach FluidSynth on a cut channel.
            if (data1 == kAllNotesOff && (cutSinceRendering & bit) != 0) break;
            if (data1 == kAllSoundOff) cutSinceRendering |= bit;
            fluid_->fluid_synth_cc(synth_, channel, data1, data2);
            break;
        case sm::kProgramChange: fluid_->fluid_synth_program_change(synth_, channel, data1); break;
        // 14 bits, data1 low and data2 high: data1 0 and data2 64 give 8192, the centre.
        case sm::kPitchBend: fluid_->fluid_synth_pitch_bend(synth_, channel, data1 | data2 << 7); break;
        default: break;  // rests and everything else sound nothing
    }
}

void SynthEngine::render(float* left, float* right, int frames) {
    // A new block begins, in which the voices cut earlier are gone.
    cutSinceRendering = 0;
    fluid_->fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1);
}

void SynthEngine::mixInto(float* left, float* right, int frames) {
    cutSinceRendering = 0;
    float* out[2] = {left, right};
    // No reverb or chorus: their buffers are the dry ones.
    float* effects[4] = {left, right, left, right};
    // Four effect buffers (reverb left and right, chorus left and right) and one stereo pair of
    // dry output.
    fluid_->fluid_synth_process(synth_, frames, 4, effects, 2, out);
}

}  // namespace musiclib
