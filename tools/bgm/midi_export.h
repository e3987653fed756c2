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
    // The messages as the player sends them, note-ons that ring on, on the
    // channels they carry. Otherwise each note ends where its step ends;
    // unless the score gives its voices channels and programs, each voice
    // then plays on a channel of its own, so that no voice's note-off ends
    // a note of the same key in another.
    bool ring = false;
};

// The file's division must be below 0x8000 and its tempo fit three bytes.
inline constexpr int kLargestTicksPerBeat = 32736;
inline constexpr std::int32_t kSlowestMillisecondsPerBeat = 0xFFFFFF / 1000;
// Past this many ticks many readers' counters wrap.
inline constexpr std::int64_t kLongestExportTicks = 0xFFFFFFFF;

// The passes the file holds: `first`, then `later` for every loop after the
// first. A score with a #loop has its loop's pass as `later`, and its first
// pass says where the loop begins; otherwise `later` is `first` again.

// Why the passes cannot be written with `settings`, or nullopt when they can.
std::optional<std::string> midiExportProblem(const musiclib::PassTimeline& first, const musiclib::PassTimeline& later,
                                             const MidiExportSettings& settings);
std::optional<std::string> midiExportProblem(const musiclib::PassTimeline& pass, const MidiExportSettings& settings);

// The file, format 1: a first track with the tempo (and a tempo event
// wherever it changes) and the loopStart and loopEnd markers, then a track
// for each voice that sounds (the first has controller 111, the loop start
// that RPG Maker's players read). The loop starts where the first pass
// reaches its #loop, at the file's start without one, and ends with the
// file. Every track ends where the last pass ends, trailing rests included.
// Only for passes and settings that midiExportProblem accepts.
std::vector<std::uint8_t> exportMidiFile(const musiclib::PassTimeline& first, const musiclib::PassTimeline& later,
                                         const MidiExportSettings& settings);
std::vector<std::uint8_t> exportMidiFile(const musiclib::PassTimeline& pass, const MidiExportSettings& settings);

// Where a file's bytes go, a piece at a time, in order; false stops the writing.
using ByteSink = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;
// The same file, handed to `sink` in pieces as it is made. What it holds
// meanwhile is two passes' events, however many the loops; false when the
// sink stopped it.
bool writeMidiFile(const musiclib::PassTimeline& first, const musiclib::PassTimeline& later,
                   const MidiExportSettings& settings, const ByteSink& sink);
bool writeMidiFile(const musiclib::PassTimeline& pass, const MidiExportSettings& settings, const ByteSink& sink);

}  // namespace bgm
