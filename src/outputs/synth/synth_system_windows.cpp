/*
 * Windows answers on SoundFont places, audio drivers and JACK: fixed paths and driver names, plus
 * one place under ProgramData, listed first, when that variable is set.
 */
#include <cstdlib>

#include "outputs/synth/synth_system.h"

namespace music {

std::vector<std::string> soundFontPlaces() {
    std::vector<std::string> places;
    if (const char* data = std::getenv("ProgramData")) places.push_back(std::string(data) + "\\soundfonts\\default.sf2");
    places.push_back("C:\\soundfonts\\default.sf2");
    places.push_back("C:\\soundfonts\\FluidR3_GM.sf2");
    return places;
}

std::vector<std::string> audioDrivers() { return {"wasapi", "dsound", "waveout"}; }

void keepJackFromStartingAServer() {
    // Sets the variable only when it is unset, so a value the user chose is kept.
    if (std::getenv("JACK_NO_START_SERVER") == nullptr) _putenv_s("JACK_NO_START_SERVER", "1");
}

}  // namespace music
