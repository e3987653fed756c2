#pragma once
// What the synthesizer needs to know of the system it runs on: one file a
// system, chosen by CMake (platform/<os>/synth_system.cpp).

#include <string>
#include <vector>

namespace musiclib {

// Where General MIDI SoundFonts are usually installed, most wanted first.
std::vector<std::string> soundFontPlaces();

// FluidSynth's audio drivers to try, in order: JACK's only when
// keepJackFromStartingAServer last found its server running.
std::vector<std::string> audioDrivers();

// Looks, quietly and without starting one, whether a JACK server runs, so
// that JACK is tried only then: FluidSynth's JACK driver would start a server
// when none runs, which costs seconds. The environment is left as it is, so
// the programs this process starts see what the user set.
void keepJackFromStartingAServer();

// Whether a thread of this process may run at real-time priority `priority`
// (FluidSynth's audio thread asks for it): only then does a short period hold.
bool realtimeAudioGranted(int priority);

}  // namespace musiclib
