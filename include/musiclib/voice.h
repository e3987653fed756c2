#pragma once
/// \file
/// The pure part of playback for one voice: pitch tables, key lookup and the
/// voice interpreter. No clock, no thread, no device.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "musiclib/export.h"
#include "musiclib/short_message.h"

namespace musiclib {

using KeyTable = std::array<std::int32_t, 49>;

/// Seven octave rows of C D E F G A B; row 3 holds middle C (key 60).
inline constexpr KeyTable kNaturalKeys = {
    24, 26, 28, 29, 31, 33, 35,    //
    36, 38, 40, 41, 43, 45, 47,    //
    48, 50, 52, 53, 55, 57, 59,    //
    60, 62, 64, 65, 67, 69, 71,    //
    72, 74, 76, 77, 79, 81, 83,    //
    84, 86, 88, 89, 91, 93, 95,    //
    96, 98, 100, 101, 103, 105, 107,
};

/// The same rows sharpened; E and B have no black key above them (-1).
inline constexpr KeyTable kSharpKeys = {
    25, 27, -1, 30, 32, 34, -1,    //
    37, 39, -1, 42, 44, 46, -1,    //
    49, 51, -1, 54, 56, 58, -1,    //
    61, 63, -1, 66, 68, 70, -1,    //
    73, 75, -1, 78, 80, 82, -1,    //
    85, 87, -1, 90, 92, 94, -1,    //
    97, 99, -1, 102, 104, 106, -1,
};

inline constexpr int kMiddleRow = 3;
inline constexpr std::int64_t kTicksPerBeat = 32;

struct KeyTables {
    const KeyTable& natural;
    const KeyTable& sharp;
};

inline constexpr KeyTables kStandardKeys{kNaturalKeys, kSharpKeys};

/// The MIDI key of degree 1..7 at an octave row, or nullopt when the note lies
/// outside MIDI's keys 0..127. E# and B# have no key of their own, so they
/// sound as the natural key + 1 (F and the next C). Rows beyond the tables
/// continue their pattern of twelve keys a row.
MUSIC_API std::optional<int> keyFor(const KeyTables& tables, int degree, std::int64_t row, bool sharp);
/// The key keyFor finds for degree 1..7, not held to MIDI's keys: what a note
/// outside them would be, were there keys without end.
MUSIC_API std::int64_t unboundedKey(const KeyTables& tables, int degree, std::int64_t row, bool sharp);

/// The note-on short message for `key` at `velocity` on the first channel
/// (music/short_message.h); the velocity is held to 0..127.
constexpr std::uint32_t noteOnMessage(int velocity, int key) { return short_message::noteOn(velocity, key); }

inline constexpr std::uint32_t kRest = 0;

/// The texts of the three format conditions, and of a note outside MIDI's range.
inline constexpr std::string_view kChordAlreadyOpen = "isChord==0";
inline constexpr std::string_view kNoChordOpen = "isChord==1";
inline constexpr std::string_view kNotADegree = "c>='1' && c<='7'";
inline constexpr std::string_view kKeyOutOfRange = "key in 0..127";
/// A step halved to 0 ticks, which ends where it begins.
inline constexpr std::string_view kStepOfNoTicks = "length > 0";

/// A problem found in a voice: the 1-based column of the character and the
/// condition it fails. The character is skipped and the voice plays on; a step
/// of no ticks (at its first character) plays as written.
struct Problem {
    std::size_t column = 0;
    std::string_view condition;
    char character = 0;
    /// What the interpreter saw there, so that the problem's words need not
    /// read the voice again.
    char before = 0;               ///< the character before it; 0 at the voice's start
    std::size_t length = 1;        ///< its bytes: for a note, the degree and all its marks
    std::int64_t outOfRangeKey = 0;  ///< for a note outside MIDI's keys, the key it would be
    /// Found at one place of a voice for one reason, a problem is the same:
    /// what else it holds follows from the voice there.
    bool operator==(const Problem& other) const {
        return column == other.column && condition == other.condition && character == other.character;
    }
};

/// One step: messages sent together at `startTick`, then `length` ticks of wait.
struct Step {
    std::int64_t startTick = 0;
    std::int64_t length = 0;
    std::vector<std::uint32_t> messages;
    bool barLine = false;  ///< a bar line `|` stands before the step, so a bar begins with it
};

/// How a voice's notes become keys: moved by a key's semitones, or, on the
/// percussion channel, named as drums (1 kick, 2 snare, 3 closed hi-hat, ...).
struct VoiceSound {
    int transpose = 0;
    bool drums = false;
};

/// A note of a drum voice that names no drum.
inline constexpr std::string_view kNoSuchDrum = "a drum at this note";

/// Whether a step's messages are collected, or only counted: a check of a
/// score needs the steps' times and the problems, not a copy of every note.
enum class StepMessages { kept, counted };

/// Reads one voice of numbered notation step by step. The voice is read as if
/// one space followed it, so its last step ends too. The text must outlive the
/// interpreter. Lengths saturate instead of overflowing.
class MUSIC_API VoiceInterpreter {
public:
    VoiceInterpreter(std::string_view voice, int velocity, const KeyTables& tables = kStandardKeys,
                     StepMessages messages = StepMessages::kept, VoiceSound sound = {});

    /// Fills `step` with the next step and returns true, or returns false at the
    /// end of the voice (messages of an unfinished step are dropped). Reuse one
    /// Step across calls to reuse its storage.
    bool next(Step& step);

    /// Ticks of all steps so far: at the end, the voice's whole length.
    std::int64_t elapsedTicks() const { return elapsed; }
    /// The first problems found so far (at most kKeptProblems), and their count.
    const std::vector<Problem>& problems() const { return kept; }
    std::size_t problemCount() const { return problemTotal; }
    /// The column of the first problem beyond those kept, 0 when there is none.
    std::size_t firstUnkeptColumn() const { return unkeptColumn; }
    /// The column of the '[' whose chord is still open (at the end: never
    /// closed, so its notes and all after it were dropped), 0 when none is.
    std::size_t openChordColumn() const { return isChord ? chordColumn : 0; }

    static constexpr std::size_t kKeptProblems = 16;

private:
    void addProblem(std::size_t index, std::string_view condition, std::size_t length = 1,
                    std::int64_t outOfRangeKey = 0);
    void addMessage(std::uint32_t message);

    std::string_view text;
    int velocity;
    KeyTables tables;
    bool keepMessages;
    VoiceSound sound;
    std::size_t position = 0;
    std::int64_t duration = kTicksPerBeat;
    std::int64_t elapsed = 0;
    bool isChord = false;
    std::size_t chordColumn = 0;
    bool barPending = false;    ///< a bar line read since the last step
    std::size_t stepStart = 0;  ///< the first character of the step being read, from 1; 0 before it
    std::vector<std::uint32_t> pending;  ///< empty when the messages are only counted
    std::size_t pendingCount = 0;
    std::vector<Problem> kept;
    std::size_t problemTotal = 0;
    std::size_t unkeptColumn = 0;
};

/// Everything a voice would play, collected. For tests and tools; a player
/// uses VoiceInterpreter directly so a long voice never sits in memory twice.
struct VoiceSchedule {
    std::vector<Step> steps;
    std::vector<Problem> problems;
    std::size_t problemCount = 0;
    std::int64_t totalTicks = 0;
};
MUSIC_API VoiceSchedule scheduleVoice(std::string_view voice, int velocity, const KeyTables& tables = kStandardKeys);

/// Milliseconds from a voice's start to the end of `ticks` at `speed` ms a beat.
constexpr double ticksToMilliseconds(std::int32_t speed, std::int64_t ticks) {
    return static_cast<double>(speed) / static_cast<double>(kTicksPerBeat) * static_cast<double>(ticks);
}

}  // namespace musiclib
