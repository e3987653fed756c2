#include "platform/platform.h"

namespace music::platform {

std::vector<std::string> soundFontPlaces() {
    return {
        // Debian and Ubuntu: default-GM is a link to the preferred one installed.
        "/usr/share/sounds/sf2/default-GM.sf2",
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2",
        // Fedora, Arch and others.
        "/usr/share/soundfonts/default.sf2",
        "/usr/share/soundfonts/FluidR3_GM.sf2",
        "/usr/share/soundfonts/TimGM6mb.sf2",
        "/usr/share/sounds/sf2/FluidR3_GM2-2.sf2",
        // macOS with Homebrew.
        "/opt/homebrew/share/soundfonts/default.sf2",
        "/usr/local/share/soundfonts/default.sf2",
        "/usr/local/share/fluidsynth/default.sf2",
    };
}

}  // namespace music::platform
