#pragma once
/// \file
/// A MIDI short message packed in one integer, as every output takes it: the
/// status in bits 0-7, the first data byte in bits 8-15, the second in bits
/// 16-23. 0 is a rest and sounds nothing.

#include <cstdint>

namespace musiclib::short_message {

/// Packs the three bytes; the data bytes are expected within 0..127.
constexpr std::uint32_t make(std::uint32_t status, std::uint32_t data1, std::uint32_t data2 = 0) {
    return status + data1 * 256u + data2 * 65536u;
}

constexpr std::uint8_t status(std::uint32_t message) { return static_cast<std::uint8_t>(message & 0xFF); }
/// The data bytes, held to their seven bits as a device reads them.
constexpr std::uint8_t data1(std::uint32_t message) { return static_cast<std::uint8_t>(message >> 8 & 0x7F); }
constexpr std::uint8_t data2(std::uint32_t message) { return static_cast<std::uint8_t>(message >> 16 & 0x7F); }

/// The kind of a status byte (0x90 note-on, 0xB0 control change...) and its channel.
constexpr std::uint8_t kind(std::uint8_t status) { return status & 0xF0; }
constexpr int channel(std::uint8_t status) { return status & 0x0F; }

inline constexpr std::uint8_t kNoteOff = 0x80;
inline constexpr std::uint8_t kNoteOn = 0x90;
inline constexpr std::uint8_t kControlChange = 0xB0;
inline constexpr std::uint8_t kProgramChange = 0xC0;
inline constexpr std::uint8_t kChannelPressure = 0xD0;
inline constexpr std::uint8_t kPitchBend = 0xE0;

/// A message addressed to one channel: not a rest, not a system message.
constexpr bool isChannelMessage(std::uint32_t message) { return status(message) >= 0x80 && status(message) < 0xF0; }

/// Bytes after the status: program change and channel pressure have one,
/// every other message two.
constexpr int dataByteCount(std::uint8_t status) {
    return kind(status) == kProgramChange || kind(status) == kChannelPressure ? 1 : 2;
}

/// A note-on on the first channel, the velocity held to 0..127 so that
/// however it was set it stays within its own data byte. Held by hand: for
/// std::clamp every program that includes music.h would parse `<algorithm>`.
constexpr std::uint32_t noteOn(int velocity, int key) {
    const int held = velocity < 0 ? 0 : velocity > 127 ? 127 : velocity;
    return make(kNoteOn, static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(held));
}

}  // namespace musiclib::short_message
