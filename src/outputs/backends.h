#pragma once
// The backends that depend on optional libraries. Each is built from its own
// file when its library is found, or from a stand-in that explains why not.

#include <memory>
#include <string>

#include "music/midi_output.h"

namespace music {

// Each returns null and sets `whyNot` to one readable reason on failure.
std::unique_ptr<MidiOutput> openSynthOutput(std::string& whyNot);
std::unique_ptr<MidiOutput> openPortOutput(const std::string& which, std::string& whyNot);

}  // namespace music
