#pragma once
// Standard MIDI Files as the file: output writes them: format 0, one track,
// a tick of one microsecond (1000 ticks a quarter note at 1000 µs a quarter).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace music {

struct TimedMessage {
    std::uint64_t microseconds;  // since the start of the recording
    std::uint32_t message;       // packed as for MidiOutput::send
    bool operator==(const TimedMessage&) const = default;
};

// The bytes of a complete file holding `messages` in order (times must not
// go backwards). Rests and anything that is not a channel message are left
// out; data bytes keep their low seven bits.
std::vector<std::uint8_t> encodeMidiFile(const std::vector<TimedMessage>& messages);

// Reads back the channel messages of a format 0 or 1 file with a
// ticks-per-quarter division, honouring tempo changes. nullopt when the bytes
// are not such a file.
std::optional<std::vector<TimedMessage>> decodeMidiFile(const std::vector<std::uint8_t>& bytes);

}  // namespace music
