#pragma once
// What the synthesizer needs to know of the system it runs on: one file a
// system, chosen by CMake (synth_system_posix.cpp, synth_system_windows.cpp).

#include <string>
#include <vector>

namespace music {

// Where General MIDI SoundFonts are usually installed, most wanted first.
std::vector<std::string> soundFontPlaces();

// FluidSynth's audio drivers to try, in order.
std::vector<std::string> audioDrivers();

// Tells JACK, for this process, not to start a server when none runs: trying
// JACK would otherwise cost seconds. A setting the user made is kept.
void keepJackFromStartingAServer();

}  // namespace music
