#include "outputs/backends.h"

namespace musiclib {

const bool kSynthBuiltIn = false;

// The default output is the synthesizer in every build, so a build without
// one says so once when it opens, and an explicit `none` stays quiet.
std::unique_ptr<MidiOutput> openSynthBackend(const Configuration&, std::string& whyNot) {
    whyNot = "this build has no synthesizer (built without FluidSynth)";
    return nullptr;
}

}  // namespace musiclib
