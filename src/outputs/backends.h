#pragma once
// How each output opens. The table of outputs (output_factory.cpp) names
// them; each is defined in its backend's file, or, where the backend's
// library was not found, in a stand-in that says why.

#include <memory>
#include <span>
#include <string>

#include "music/configuration.h"

namespace musiclib {

// Each opens its output as the configuration says (the argument of its
// output choice is empty when none was given), or returns null with one
// readable reason in `whyNot`. A stand-in only says why its backend is not
// built in.
using OpenBackend = std::unique_ptr<MidiOutput> (*)(const Configuration& configuration, std::string& whyNot);

// Opens the first of `choices` that opens, as the default output does. Where
// an earlier one failed, one line gives every reason and says what plays
// instead; where all fail, the null output plays, and `noneOpened` is set.
std::unique_ptr<MidiOutput> openFirstOf(std::span<const OutputChoice> choices, const Configuration& configuration,
                                        bool* noneOpened = nullptr);

// openOutput (music/configuration.h), setting `silenced` when the output the
// configuration names could not open, so that the null output takes its place.
std::unique_ptr<MidiOutput> openOutputTelling(const Configuration& configuration, bool& silenced);

std::unique_ptr<MidiOutput> openNullBackend(const Configuration& configuration, std::string& whyNot);
std::unique_ptr<MidiOutput> openFileBackend(const Configuration& configuration, std::string& whyNot);
std::unique_ptr<MidiOutput> openSynthBackend(const Configuration& configuration, std::string& whyNot);
std::unique_ptr<MidiOutput> openPortBackend(const Configuration& configuration, std::string& whyNot);

// What the default output's choice needs to know of the backends built in,
// each defined beside its backend's open (or its stand-in's).
// Whether the embedded synthesizer is built in.
extern const bool kSynthBuiltIn;
// Whether the port output's first device is a synthesizer of the system's own
// (Windows' MIDI device 0), so that it plays where the embedded one cannot.
extern const bool kFirstPortIsASynthesizer;

}  // namespace musiclib
