#pragma once
// A pass's schedule as a Standard MIDI File that sequencers, notation
// programs and game engines read: exact to the schedule's tick, one track a
// voice, and loop points around the whole file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "music/pass_schedule.h"

namespace bgm {

struct MidiExportSettings {
    std::int32_t millisecondsPerBeat = 500;  // the score's speed; the beat is the quarter note
    int ticksPerBeat = 480;                  // a multiple of the schedule's 32, so every step lands on a tick
    int loops = 1;                           // passes, one after another
    // Note-ons only, as the player sends them, on the channel they carry.
    // Otherwise each note ends where its step ends, and the second voice
    // plays on the second channel, so that neither voice's note-off ends a
    // note of the same key in the other.
    bool ring = false;
};

// The file's division must be below 0x8000 and its tempo fit three bytes.
inline constexpr int kLargestTicksPerBeat = 32736;
inline constexpr std::int32_t kSlowestMillisecondsPerBeat = 0xFFFFFF / 1000;
// Past this many ticks many readers' counters wrap.
inline constexpr std::int64_t kLongestExportTicks = 0xFFFFFFFF;

// Why `pass` cannot be written with `settings`, or nullopt when it can.
std::optional<std::string> midiExportProblem(const musiclib::PassTimeline& pass, const MidiExportSettings& settings);

// The file, format 1: a first track with the tempo and the loopStart and
// loopEnd markers, then a track for each voice that sounds (the first starts
// with controller 111, the loop start that RPG Maker's players read). Every
// track ends where the last pass ends, trailing rests included. Only for a
// pass and settings that midiExportProblem accepts.
std::vector<std::uint8_t> exportMidiFile(const musiclib::PassTimeline& pass, const MidiExportSettings& settings);

// Where a file's bytes go, a piece at a time, in order; false stops the writing.
using ByteSink = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;
// The same file, handed to `sink` in pieces as it is made. What it holds
// meanwhile is one pass's events, however many the loops; false when the
// sink stopped it.
bool writeMidiFile(const musiclib::PassTimeline& pass, const MidiExportSettings& settings, const ByteSink& sink);

}  // namespace bgm
