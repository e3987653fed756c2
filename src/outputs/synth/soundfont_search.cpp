/*
 * Picks the SoundFont to load. A path named in the settings is checked and either returned or
 * refused with a reason. Otherwise soundFontPlaces() is walked in order and the first regular file
 * with a RIFF "sfbk" header wins, while the first bad file's reason is kept for `whyNot`.
 * soundFontIsWhole separately compares the RIFF size field with the file's length.
 */
#include "outputs/synth/soundfont_search.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "music/messages.h"
#include "outputs/synth/synth_system.h"

namespace musiclib {
namespace {

// Why `path` cannot be a SoundFont, or nullopt when it starts as one: a RIFF
// file ("RIFF", four bytes of size) of the form "sfbk".
std::optional<std::string> soundFontProblem(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) return "cannot be read: " + error.message();
    // Asked with an error_code, status reports a missing file as not_found rather than as an
    // error, so it is put into the system's words here.
    if (!std::filesystem::exists(status)) {
        return "cannot be read: " + std::make_error_code(std::errc::no_such_file_or_directory).message();
    }
    if (!std::filesystem::is_regular_file(status)) return std::string("is not a regular file");
    // Cleared so a stale errno is not reported when the stream fails without setting it.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::string("cannot be read") + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
    char header[12] = {};
    file.read(header, sizeof header);
    // A file shorter than twelve bytes fails on gcount; the size in bytes 4 to 7 is not checked
    // here.
    if (file.gcount() != sizeof header || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "sfbk", 4) != 0) {
        return std::string("is not a SoundFont (no RIFF sfbk header)");
    }
    return std::nullopt;
}

std::string named(const std::string& path) { return "the SoundFont \"" + printable(path) + "\""; }

}  // namespace

std::optional<FoundSoundFont> findSoundFont(const SynthSettings& settings, std::string& whyNot) {
    if (!settings.soundFont.empty()) {
        const std::string& chosen = settings.soundFont;
        // An empty soundFontNamedBy reads as "the program".
        const std::string& namedBy = settings.soundFontNamedBy.empty() ? "the program" : settings.soundFontNamedBy;
        FoundSoundFont found{chosen, named(chosen) + " that " + namedBy + " names"};
        if (const std::optional<std::string> problem = soundFontProblem(found.path)) {
            whyNot = found.named + " " + *problem;
            return std::nullopt;
        }
        return found;
    }
    // A place with no file is passed over; a file there that is no SoundFont
    // is passed over too, but said if nothing better is found.
    std::string firstProblem;
    for (const std::string& candidate : soundFontPlaces()) {
        std::error_code ignored;
        // Unlike a chosen path, a place that is missing or not a regular file is skipped without a
        // word.
        if (!std::filesystem::is_regular_file(candidate, ignored)) continue;
        const std::optional<std::string> problem = soundFontProblem(candidate);
        if (!problem) return FoundSoundFont{candidate, named(candidate)};
        if (firstProblem.empty()) firstProblem = named(candidate) + " " + *problem;
    }
    // An empty firstProblem means no place held a regular file at all.
    whyNot = firstProblem.empty() ? "no SoundFont found (install timgm6mb-soundfont or set BGM_SOUNDFONT)"
                                  : firstProblem + " (install timgm6mb-soundfont or set BGM_SOUNDFONT)";
    return std::nullopt;
}

bool soundFontIsWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    // Opened with ate, so tellg gives the file's length.
    const auto size = static_cast<std::uint64_t>(file.tellg());
    unsigned char header[8] = {};
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    // The little-endian RIFF size counts everything after the first eight bytes. A size of 100
    // needs a file of at least 108 bytes, and a truncated file fails. header[7] is widened before
    // its shift by 24 so that a high bit cannot overflow int.
    const std::uint64_t chunk = header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::uint64_t>(header[7]) << 24;
    return chunk + 8 <= size;
}

}  // namespace musiclib
