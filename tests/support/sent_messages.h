#pragma once
// What a player sent to a memory recording, as the playback tests compare
// it: each message with the clock's milliseconds when it came.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <vector>

#include "music/memory_output.h"

namespace test {

struct Sent {
    std::chrono::milliseconds at;
    std::uint32_t message;
    bool operator==(const Sent&) const = default;
};

inline void PrintTo(const Sent& s, std::ostream* out) {
    *out << s.at.count() << "ms:" << std::hex << s.message << std::dec;
}

inline std::chrono::milliseconds ms(std::chrono::nanoseconds at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at);
}

// The recording so far, its rests left out unless asked for.
inline std::vector<Sent> sentTo(const musiclib::MemoryRecording& recording, bool withRests = false) {
    std::vector<Sent> all;
    for (const auto& s : recording.record->sent()) {
        if (withRests || s.message != musiclib::kRest) all.push_back({ms(s.at), s.message});
    }
    return all;
}

inline std::vector<Sent> operator+(std::vector<Sent> a, const std::vector<Sent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace test
