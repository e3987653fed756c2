#pragma once
// What the core needs from the operating system beyond the clock, one
// implementation file a platform, chosen by CMake.

#include <string>
#include <vector>

namespace music::platform {

// FluidSynth's audio drivers to try, in order.
std::vector<std::string> audioDrivers();

// Where General MIDI SoundFonts are usually installed, most wanted first.
std::vector<std::string> soundFontPlaces();

// Called at the start of every voice thread: asks for the finest timer the
// system gives (timer slack on Linux), silently keeping what it refuses.
void prepareVoiceThread();

}  // namespace music::platform
