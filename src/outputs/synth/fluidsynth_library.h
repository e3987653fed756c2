#pragma once
// FluidSynth, loaded when the synthesizer first opens rather than linked: a
// program that plays through a file, a port or nothing never loads it, nor
// the sixty-odd libraries it brings (GLib, SDL2, PulseAudio, PipeWire,
// libsndfile and theirs). Its header gives the prototypes; every call goes
// through the table its loading fills, which a SynthEngine hands out.

#include <fluidsynth.h>

#include <string>

// Every FluidSynth function the library and its tools call.
#define MUSIC_FLUIDSYNTH_FUNCTIONS(FUNCTION)  \
    FUNCTION(fluid_set_log_function)          \
    FUNCTION(new_fluid_settings)              \
    FUNCTION(delete_fluid_settings)           \
    FUNCTION(fluid_settings_setint)           \
    FUNCTION(fluid_settings_setnum)           \
    FUNCTION(fluid_settings_setstr)           \
    FUNCTION(new_fluid_synth)                 \
    FUNCTION(delete_fluid_synth)              \
    FUNCTION(fluid_synth_sfload)              \
    FUNCTION(fluid_synth_noteon)              \
    FUNCTION(fluid_synth_noteoff)             \
    FUNCTION(fluid_synth_cc)                  \
    FUNCTION(fluid_synth_get_cc)              \
    FUNCTION(fluid_synth_program_change)      \
    FUNCTION(fluid_synth_pitch_bend)          \
    FUNCTION(fluid_synth_all_sounds_off)      \
    FUNCTION(fluid_synth_write_float)         \
    FUNCTION(fluid_synth_process)             \
    FUNCTION(fluid_synth_get_internal_bufsize) \
    FUNCTION(fluid_synth_get_active_voice_count) \
    FUNCTION(new_fluid_audio_driver2)         \
    FUNCTION(delete_fluid_audio_driver)

namespace musiclib {

// FluidSynth's functions in the loaded library, each of its own prototype's
// type and named as FluidSynth names it.
struct FluidSynthFunctions {
#define MUSIC_FLUIDSYNTH_POINTER(name) decltype(&::name) name = nullptr;
    MUSIC_FLUIDSYNTH_FUNCTIONS(MUSIC_FLUIDSYNTH_POINTER)
#undef MUSIC_FLUIDSYNTH_POINTER
};

// FluidSynth's functions, its library loaded by the first call that finds
// it, for the rest of the process; from any thread, each caller finding the
// one table. Null, with `whyNot` naming the library and the system's reason,
// when it cannot be loaded; the next call tries again.
const FluidSynthFunctions* loadFluidSynth(std::string& whyNot);

// A symbol of the loaded FluidSynth or of a library it brought with it (its
// GLib, to quiet); null when FluidSynth is not loaded or none of them has it.
void* symbolBesideFluidSynth(const char* symbol);

// The library loadFluidSynth asks the system for: the one this library was
// built against, by its SONAME (libfluidsynth.so.3), which its runtime
// package holds, not the unversioned name that only its development files give.
std::string fluidSynthLibraryName();

// For tests of a FluidSynth that cannot be loaded: the loadings from now on
// ask for `name`. Once FluidSynth is loaded, it stays.
void askForFluidSynthLibrary(std::string name);

}  // namespace musiclib
