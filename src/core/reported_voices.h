#pragma once
// The voices of a read score whose problems were told as it was read. A voice
// is known by its line's index and its text, so a line changed or moved since
// is not known, and its problems are told again when it plays.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace music {

class ReportedVoices {
public:
    void add(std::size_t line, std::string_view text) { keys.push_back(key(line, text)); }
    // Makes the voices added so far ready to look up.
    void seal() {
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
    bool empty() const { return keys.empty(); }
    bool contains(std::size_t line, std::string_view text) const {
        return std::binary_search(keys.begin(), keys.end(), key(line, text));
    }

private:
    static std::uint64_t key(std::size_t line, std::string_view text) {
        return std::hash<std::string_view>{}(text) ^ (line * 0x9E3779B97F4A7C15ull);
    }

    std::vector<std::uint64_t> keys;  // sorted once sealed
};

}  // namespace music
