/*
 * Finds the SoundFont path: a non-empty BGM_SOUNDFONT wins unchecked, otherwise the platform's
 * places are tried in order.
 */
#include "outputs/soundfont_search.h"

#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"

namespace music {

std::optional<std::string> findSoundFont() {
    // An empty value counts as unset.
    if (const char* chosen = std::getenv("BGM_SOUNDFONT"); chosen != nullptr && *chosen != '\0') {
        return std::string(chosen);
    }
    for (const std::string& candidate : platform::soundFontPlaces()) {
        // A filesystem error, such as a denied directory, counts as no file instead of throwing.
        std::error_code ignored;
        if (std::filesystem::is_regular_file(candidate, ignored)) return candidate;
    }
    return std::nullopt;
}

}  // namespace music
