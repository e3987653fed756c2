/*
 * Writes timed channel messages as a one-track format 0 standard MIDI file whose tick is one
 * microsecond, grows such a file in place through byte patches, and reads format 0 or 1 files back
 * into microsecond-timed messages. Writing builds the track first, because the header must carry
 * its length. GrowingMidiFile keeps the track length and the last time written, so each append
 * adds only new events and patches the length and the old End-of-Track. Reading gathers every
 * track's events and tempos by tick, then converts ticks to microseconds through the tempo map.
 */
#include "music/midi_file.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>

#include "music/short_message.h"

namespace musiclib {

using musiclib::smf::put16;
using musiclib::smf::put32;
using musiclib::smf::putVariableLength;
namespace {

// Together with kMicrosecondsPerQuarter a tick lasts exactly 1 µs, so a message's microseconds
// become deltas unchanged.
constexpr std::uint16_t kTicksPerQuarter = 1000;
constexpr std::uint32_t kMicrosecondsPerQuarter = 1000;
// Four 7-bit groups give 28 bits, the most putVariableLength encodes.
constexpr std::uint32_t kLargestDelta = 0x0FFFFFFF;  // four bytes of variable-length quantity


// Where a file's parts lie: the header chunk, then the track chunk's type
// and length, then its events.
constexpr std::uint64_t kTrackLengthOffset = 18;
// The header chunk is 14 bytes (type 4, length 4, data 6), then "MTrk" at 14 to 17, the track
// length at 18 to 21, and events from 22.
constexpr std::uint64_t kTrackStart = 22;
// Delta 0, meta FF, type 2F, length 0.
constexpr std::uint8_t kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
// A text meta event, used here as filler with no text.
constexpr std::uint8_t kTextEventType = 0x01;

// The header chunk and the track chunk's opening, for a track of `trackLength` bytes.
std::vector<std::uint8_t> fileStart(std::uint32_t trackLength) {
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
    put32(file, 6);
    put16(file, 0);  // format 0
    put16(file, 1);  // one track
    put16(file, kTicksPerQuarter);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    // `trackLength` must already include the End-of-Track event.
    put32(file, trackLength);
    return file;
}

// A track's first event, the tempo: 1000 µs a quarter, so with 1000 ticks a
// quarter a tick is 1 µs. Made whole, not inserted into an empty vector,
// where GCC 12 at -O3 with -fPIC warns of an overflow that is none.
std::vector<std::uint8_t> trackOfTheTempo() {
    // Meta FF 51 with 3 data bytes: the tempo as a big-endian 24-bit number.
    return {0x00, 0xFF, 0x51, 0x03, static_cast<std::uint8_t>(kMicrosecondsPerQuarter >> 16),
            static_cast<std::uint8_t>(kMicrosecondsPerQuarter >> 8), static_cast<std::uint8_t>(kMicrosecondsPerQuarter)};
}

void putEndOfTrack(std::vector<std::uint8_t>& track) {
    track.insert(track.end(), std::begin(kEndOfTrack), std::end(kEndOfTrack));
}

// The events for `messages`, timed from `now`, which moves to the last of them.
void putEvents(std::vector<std::uint8_t>& track, std::uint64_t& now, std::span<const TimedMessage> messages) {
    for (const TimedMessage& timed : messages) {
        // Only channel messages are written; the others are dropped, with no time recorded for
        // them.
        if (!short_message::isChannelMessage(timed.message)) continue;  // rests and system messages
        const std::uint8_t status = short_message::status(timed.message);
        // A message earlier than the last written one gets delta 0, and `now` below never moves
        // back.
        std::uint64_t delta = timed.microseconds > now ? timed.microseconds - now : 0;
        // A gap too long for one delta is bridged by empty text events.
        while (delta > kLargestDelta) {
            putVariableLength(track, kLargestDelta);
            track.insert(track.end(), {0xFF, kTextEventType, 0x00});
            delta -= kLargestDelta;
        }
        putVariableLength(track, static_cast<std::uint32_t>(delta));
        now = timed.microseconds > now ? timed.microseconds : now;
        // The status byte is written for every event; no running status is used.
        track.push_back(status);
        track.push_back(short_message::data1(timed.message));
        // The second data byte only for statuses that have one.
        if (short_message::dataByteCount(status) == 2) track.push_back(short_message::data2(timed.message));
    }
}

}  // namespace

namespace smf {

// The low 16 bits of `value`, high byte first.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

// Emits 7-bit groups, high first, with 0x80 on every byte but the last: 200 becomes 81 48. It
// stops after four groups, so bits above 28 are dropped.
void putVariableLength(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    int count = 0;
    do {
        bytes[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0 && count < 4);
    while (count > 1) out.push_back(static_cast<std::uint8_t>(bytes[--count] | 0x80));
    out.push_back(bytes[0]);
}

}  // namespace smf

// The track is built before the header, which needs its length.
std::vector<std::uint8_t> encodeMidiFile(const std::vector<TimedMessage>& messages) {
    std::vector<std::uint8_t> track = trackOfTheTempo();
    std::uint64_t now = 0;
    putEvents(track, now, messages);
    putEndOfTrack(track);
    std::vector<std::uint8_t> file = fileStart(static_cast<std::uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// The bytes of a file with no events: the header, the tempo event and End-of-Track.
std::vector<std::uint8_t> GrowingMidiFile::start() const {
    std::vector<std::uint8_t> track = trackOfTheTempo();
    putEndOfTrack(track);
    std::vector<std::uint8_t> file = fileStart(static_cast<std::uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Events are timed from the last time appended. When nothing is written (only rests or system
// messages), or the length would pass 32 bits, the object's state is left unchanged.
std::optional<std::vector<FilePatch>> GrowingMidiFile::append(const std::vector<TimedMessage>& messages) {
    std::vector<std::uint8_t> events;
    std::uint64_t now = lastMicroseconds;
    putEvents(events, now, messages);
    if (events.empty()) return std::vector<FilePatch>{};
    putEndOfTrack(events);
    // `events` already ends with the new End-of-Track, which becomes the file's last event.
    const std::uint64_t newLength = std::uint64_t{trackLength} + events.size();
    if (newLength > 0xFFFFFFFFu) return std::nullopt;

    // The current end of the file, where the new events are written.
    const std::uint64_t oldEnd = kTrackStart + trackLength;
    std::vector<std::uint8_t> length;
    put32(length, static_cast<std::uint32_t>(newLength));
    std::vector<FilePatch> patches;
    patches.push_back(FilePatch{oldEnd, std::move(events)});
    patches.push_back(FilePatch{kTrackLengthOffset, std::move(length)});
    // 00 FF 2F 00 (End-of-Track) becomes 00 FF 01 00 (an empty text event).
    patches.push_back(FilePatch{oldEnd - 2, {kTextEventType}});
    // State changes only once every patch is built, so a failed append leaves the file description
    // as it was.
    trackLength = static_cast<std::uint32_t>(newLength);
    lastMicroseconds = now;
    return patches;
}

std::uint64_t GrowingMidiFile::size() const { return kTrackStart + trackLength; }

namespace {

// A cursor over bytes [begin, end) of `bytes`; every read returns nullopt instead of going past
// `end`.
class Reader {
public:
    Reader(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end)
        : bytes(bytes), position(begin), end(end) {}
    bool atEnd() const { return position >= end; }
    std::optional<std::uint8_t> byte() {
        if (position >= end) return std::nullopt;
        return bytes[position++];
    }
    // `count` bytes, big-endian, for counts up to 4.
    std::optional<std::uint32_t> fixed(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const auto b = byte();
            if (!b) return std::nullopt;
            value = value << 8 | *b;
        }
        return value;
    }
    // At most four bytes; a fourth byte that still has its continuation bit set gives nullopt.
    std::optional<std::uint32_t> variableLength() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto b = byte();
            if (!b) return std::nullopt;
            value = value << 7 | (*b & 0x7F);
            if ((*b & 0x80) == 0) return value;
        }
        return std::nullopt;
    }
    bool skip(std::uint32_t count) {
        if (end - position < count) return false;
        position += count;
        return true;
    }
    std::size_t offset() const { return position; }

private:
    const std::vector<std::uint8_t>& bytes;
    std::size_t position;
    std::size_t end;
};

}  // namespace

std::optional<std::vector<TimedMessage>> decodeMidiFile(const std::vector<std::uint8_t>& bytes) {
    Reader header(bytes, 0, bytes.size());
    // The chunk type must match the one fileStart writes, and the header length must be exactly 6.
    if (header.fixed(4) != 0x4D546864u || header.fixed(4) != 6u) return std::nullopt;
    const auto format = header.fixed(2);
    const auto tracks = header.fixed(2);
    const auto division = header.fixed(2);
    // Only formats 0 and 1 are accepted. A division with the top bit set (SMPTE timing) or a
    // division of zero is rejected, and zero would otherwise divide below.
    if (!format || *format > 1 || !tracks || !division || (*division & 0x8000) || *division == 0) {
        return std::nullopt;
    }
    // Every track's channel messages and tempo changes by tick first: in a
    // format 1 file the tempo, in its first track, holds for all of them.
    struct Event {
        std::uint64_t tick;
        std::uint32_t message;
    };
    std::vector<Event> events;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos;  // tick, microseconds a quarter
    std::size_t position = header.offset();
    // Track chunks must follow one another directly; any other chunk type fails the whole decode.
    for (std::uint32_t t = 0; t < *tracks; ++t) {
        Reader chunk(bytes, position, bytes.size());
        if (chunk.fixed(4) != 0x4D54726Bu) return std::nullopt;
        const auto length = chunk.fixed(4);
        // A length beyond the bytes left fails instead of reading past the end.
        if (!length || bytes.size() - chunk.offset() < *length) return std::nullopt;
        Reader track(bytes, chunk.offset(), chunk.offset() + *length);
        position = chunk.offset() + *length;
        std::uint64_t tick = 0;
        std::uint8_t runningStatus = 0;
        while (!track.atEnd()) {
            const auto delta = track.variableLength();
            auto first = track.byte();
            if (!delta || !first) return std::nullopt;
            tick += *delta;
            if (*first == 0xFF) {
                const auto type = track.byte();
                const auto size = track.variableLength();
                if (!type || !size) return std::nullopt;
                // Only a tempo of exactly three bytes is recorded; every other meta event is
                // skipped by its size, and End-of-Track ends the track even if bytes remain.
                if (*type == 0x51 && *size == 3) {
                    const auto tempo = track.fixed(3);
                    if (!tempo) return std::nullopt;
                    tempos.emplace_back(tick, *tempo);
                } else if (!track.skip(*size)) {
                    return std::nullopt;
                }
                if (*type == 0x2F) break;
                continue;
            }
            // System-exclusive events are skipped, and like meta events they leave the running
            // status as it was.
            if (*first == 0xF0 || *first == 0xF7) {
                const auto size = track.variableLength();
                if (!size || !track.skip(*size)) return std::nullopt;
                continue;
            }
            std::uint8_t status;
            std::optional<std::uint8_t> data1;
            if (*first & 0x80) {
                status = *first;
                runningStatus = status;
                data1 = track.byte();
            } else {
                // A data byte with no status seen yet in this track is an error.
                if (runningStatus == 0) return std::nullopt;
                status = runningStatus;
                data1 = first;
            }
            if (!data1) return std::nullopt;
            std::uint8_t data2 = 0;
            if (short_message::dataByteCount(status) == 2) {
                const auto second = track.byte();
                if (!second) return std::nullopt;
                data2 = *second;
            }
            // `tick` is absolute within its track, so events from different tracks can be merged
            // by tick.
            events.push_back(Event{tick, short_message::make(status, *data1, data2)});
        }
    }
    // Ticks to microseconds through the tempo map; exact while tempo and
    // division divide evenly.
    std::stable_sort(tempos.begin(), tempos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Stable sorts keep each track's order within a tick, with earlier tracks first.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    std::vector<TimedMessage> result;
    result.reserve(events.size());
    double microseconds = 0;
    // 500000 µs a quarter is the standard MIDI tempo before any tempo event: with division 480,
    // tick 960 with no tempo event is 1000000 µs.
    double microsecondsPerTick = 500000.0 / *division;
    std::uint64_t reached = 0;
    std::size_t nextTempo = 0;
    for (const Event& event : events) {
        // A tempo at the same tick as an event already applies to it.
        while (nextTempo < tempos.size() && tempos[nextTempo].first <= event.tick) {
            // Time up to the tempo change is added at the old rate. Example: division 1000, tempo
            // 1000 at tick 0, event at tick 250 gives 250 µs.
            microseconds += static_cast<double>(tempos[nextTempo].first - reached) * microsecondsPerTick;
            reached = tempos[nextTempo].first;
            microsecondsPerTick = static_cast<double>(tempos[nextTempo].second) / *division;
            ++nextTempo;
        }
        const double at = microseconds + static_cast<double>(event.tick - reached) * microsecondsPerTick;
        // Rounded to the nearest microsecond.
        result.push_back(TimedMessage{static_cast<std::uint64_t>(at + 0.5), event.message});
    }
    return result;
}

}  // namespace musiclib
