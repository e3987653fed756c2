/*
 * Lists SoundFont paths on Windows: one under the ProgramData folder when that variable is set,
 * then two fixed ones under C:\soundfonts.
 */
#include <cstdlib>

#include "platform/platform.h"

namespace music::platform {

std::vector<std::string> soundFontPlaces() {
    std::vector<std::string> places;
    if (const char* data = std::getenv("ProgramData")) places.push_back(std::string(data) + "\\soundfonts\\default.sf2");
    places.push_back("C:\\soundfonts\\default.sf2");
    places.push_back("C:\\soundfonts\\FluidR3_GM.sf2");
    return places;
}

}  // namespace music::platform
