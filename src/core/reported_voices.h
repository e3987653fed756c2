#pragma once
// The voices whose problems have been told, so that they are told once: by
// the reader, for a score's voices as it reads them, and by the player, for
// voices that were not read. A voice is known by its line and its text, so a
// line changed or moved since is not known, and its problems are told again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>

namespace musiclib {

class ReportedVoices {
public:
    // `line`: the voice's line in its list, from 1, as messages number it; 0
    // for a voice of no list. True when the voice was not known yet.
    bool add(std::size_t line, std::string_view text) { return keys.insert(key(line, text)).second; }
    bool contains(std::size_t line, std::string_view text) const { return keys.count(key(line, text)) > 0; }
    bool empty() const { return keys.empty(); }

private:
    static std::uint64_t key(std::size_t line, std::string_view text) {
        return std::hash<std::string_view>{}(text) ^ (line * 0x9E3779B97F4A7C15ull);
    }

    std::unordered_set<std::uint64_t> keys;
};

}  // namespace musiclib
