#pragma once
// What the core needs from the operating system beyond the clock, one
// implementation file a platform, chosen by CMake.

#include <string>
#include <vector>

namespace music::platform {

// Tells JACK, for this process, not to start a server when none runs: trying
// JACK would otherwise cost seconds. A setting the user made is kept.
void keepJackFromStartingAServer();

// FluidSynth's audio drivers to try, in order.
std::vector<std::string> audioDrivers();

// Where General MIDI SoundFonts are usually installed, most wanted first.
std::vector<std::string> soundFontPlaces();

// Called at the start of every voice thread: asks for the finest timer the
// system gives (timer slack on Linux), silently keeping what it refuses.
void prepareVoiceThread();

}  // namespace music::platform
