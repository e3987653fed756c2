#pragma once
/// \file
/// Standard MIDI Files as the file: output writes them: format 0, one track,
/// a tick of one microsecond (1000 ticks a quarter note at 1000 µs a quarter).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "musiclib/export.h"

namespace musiclib {

struct TimedMessage {
    std::uint64_t microseconds;  ///< since the start of the recording
    std::uint32_t message;       ///< packed as for MidiOutput::send
    friend bool operator==(const TimedMessage& a, const TimedMessage& b) {
        return a.microseconds == b.microseconds && a.message == b.message;
    }
    friend bool operator!=(const TimedMessage& a, const TimedMessage& b) { return !(a == b); }
};

/// The bytes of a complete file holding `messages` in order (times must not
/// go backwards). Rests and anything that is not a channel message are left
/// out; data bytes keep their low seven bits.
MUSIC_API std::vector<std::uint8_t> encodeMidiFile(const std::vector<TimedMessage>& messages);

/// The byte forms of a Standard MIDI File, for a writer of its own: big-endian
/// 16 and 32 bits, and a variable-length quantity (at most four bytes, so at
/// most 0x0FFFFFFF).
namespace smf {
MUSIC_API void put16(std::vector<std::uint8_t>& out, std::uint32_t value);
MUSIC_API void put32(std::vector<std::uint8_t>& out, std::uint32_t value);
MUSIC_API void putVariableLength(std::vector<std::uint8_t>& out, std::uint32_t value);
}  // namespace smf

/// Reads back the channel messages of a format 0 or 1 file with a
/// ticks-per-quarter division, in time order, honouring tempo changes: those of
/// any track (a format 1 file's first) hold for every track. nullopt when the
/// bytes are not such a file.
MUSIC_API std::optional<std::vector<TimedMessage>> decodeMidiFile(const std::vector<std::uint8_t>& bytes);

/// Bytes to put at an offset of a file, over what is there or past its end.
struct FilePatch {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
};

/// A file that grows in place as messages arrive and is a complete file after
/// every patch, so that a reader, or the writer's sudden death, never meets a
/// broken one. Patches must be written in the order given.
///
/// Each append puts the new events and a new End-of-Track past the end of the
/// file (where readers, who follow the track's length, do not look), then
/// makes the track's length cover them, then turns the old End-of-Track into an
/// empty text event by changing one byte. Between the last two writes a
/// reader stops at the old End-of-Track and sees the file as it was.
class MUSIC_API GrowingMidiFile {
public:
    /// The file with no messages yet, to write at offset 0 of an empty or a
    /// truncated file: header, tempo and End-of-Track.
    std::vector<std::uint8_t> start() const;

    /// The patches that add `messages`, whose times must not go back from
    /// those of earlier appends; none when nothing in them is written.
    /// nullopt, changing nothing, when the track would pass the 4 GiB that its
    /// length can count.
    std::optional<std::vector<FilePatch>> append(const std::vector<TimedMessage>& messages);

    /// The size of the file once every patch so far is written.
    std::uint64_t size() const;

private:
    std::uint32_t trackLength = 11;  ///< the tempo and End-of-Track of start()
    std::uint64_t lastMicroseconds = 0;
};

}  // namespace musiclib
