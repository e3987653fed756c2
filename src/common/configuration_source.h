#pragma once
// Where a setting came from, so that a message about it says where to mend it.

#include <string>

namespace musiclib {

// Whether `path` is what BGM_SOUNDFONT says.
bool soundFontComesFromEnvironment(const std::string& path);

}  // namespace musiclib
