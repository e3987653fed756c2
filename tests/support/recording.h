#pragma once
// A file output's recording as the tests read it back: the messages that the
// file at a path holds, and the note-ons they send.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "music/file_output.h"
#include "music/midi_file.h"
#include "support.h"

namespace test {

constexpr std::uint32_t kKey60 = 0x4F3C90;
constexpr std::uint32_t kKey62 = 0x4F3E90;
constexpr std::uint32_t kKey64 = 0x4F4090;

// Only an explicit flush writes: the tests say when the file changes.
constexpr musiclib::FileOutputOptions kFlushOnlyWhenAsked{std::chrono::hours(1)};

using Messages = std::vector<musiclib::TimedMessage>;

// What the file holds; none when it is missing or no MIDI file.
inline std::optional<Messages> recorded(const std::string& path) {
    if (!std::filesystem::exists(path)) return std::nullopt;
    const std::string text = readAll(path);
    return musiclib::decodeMidiFile(std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace test
