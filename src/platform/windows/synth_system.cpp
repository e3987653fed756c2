#include <cstdlib>

#include "outputs/synth/synth_system.h"

namespace musiclib {

std::vector<std::string> soundFontPlaces() {
    std::vector<std::string> places;
    if (const char* data = std::getenv("ProgramData")) places.push_back(std::string(data) + "\\soundfonts\\default.sf2");
    places.push_back("C:\\soundfonts\\default.sf2");
    places.push_back("C:\\soundfonts\\FluidR3_GM.sf2");
    return places;
}

std::vector<std::string> audioDrivers() { return {"wasapi", "dsound", "waveout"}; }

// None of Windows's drivers above is JACK's.
void keepJackFromStartingAServer() {}

// Windows raises an audio thread's priority without asking for privileges.
bool realtimeAudioGranted(int) { return true; }

}  // namespace musiclib
