/*
 * Reports that this build has no synthesizer, and opens none, giving the reason in whyNot.
 */
#include "outputs/backends.h"

namespace music {

bool synthBuiltIn() { return false; }

std::unique_ptr<MidiOutput> openSynthOutput(std::string& whyNot) {
    whyNot = "this build has no synthesizer (FluidSynth was not found when it was built)";
    return nullptr;
}

}  // namespace music
