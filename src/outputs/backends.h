#pragma once
// How each output opens. The table of outputs (output_factory.cpp) names
// them; each is defined in its backend's file, or, where the backend's
// library was not found, in a stand-in that says why.

#include <memory>
#include <string>

#include "music/configuration.h"

namespace music {

// Each opens its output as the configuration says (the argument of its
// output choice is empty when none was given), or returns null with one
// readable reason in `whyNot`. A stand-in only says why its backend is not
// built in.
using OpenBackend = std::unique_ptr<MidiOutput> (*)(const Configuration& configuration, std::string& whyNot);

std::unique_ptr<MidiOutput> openNullBackend(const Configuration& configuration, std::string& whyNot);
std::unique_ptr<MidiOutput> openFileBackend(const Configuration& configuration, std::string& whyNot);
std::unique_ptr<MidiOutput> openSynthBackend(const Configuration& configuration, std::string& whyNot);
std::unique_ptr<MidiOutput> openPortBackend(const Configuration& configuration, std::string& whyNot);

}  // namespace music
