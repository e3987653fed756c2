#pragma once

#include <optional>
#include <string>

#include "outputs/synth/synth_settings.h"

namespace musiclib {

struct FoundSoundFont {
    std::string path;
    // How messages name it, saying where the choice came from, such as
    // the SoundFont "P" that BGM_SOUNDFONT names.
    std::string named;
};

// The SoundFont to load: the one `settings` names when it names one (whether
// or not it exists, so a wrong setting is reported, not passed over), else
// the first usual place that holds one. Only a regular, readable file that starts as a
// SoundFont does is taken: anything else would block (a FIFO) or make the
// loaders print to standard error. nullopt, with `whyNot` set, when there is
// none.
std::optional<FoundSoundFont> findSoundFont(const SynthSettings& settings, std::string& whyNot);

// Whether the file's RIFF chunk is all there: a SoundFont cut short (a
// download that stopped) fails to load, and this says so before loading.
bool soundFontIsWhole(const std::string& path);

}  // namespace musiclib
