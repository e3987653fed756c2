#pragma once

#include <optional>
#include <string>

namespace music {

// The SoundFont to load: BGM_SOUNDFONT when set (whether or not it exists,
// so a wrong setting is reported, not passed over), else the first usual
// place that holds one. nullopt when there is none.
std::optional<std::string> findSoundFont();

}  // namespace music
