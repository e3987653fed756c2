#pragma once
// Directive lines: a line whose first character after blanks is '#'. A '#'
// and a space (or nothing) begins a comment; '#name ...' is a directive,
// which holds from the paragraph after it. Such a line is neither a voice nor
// a separator of paragraphs. Read once for a pass; a score without one costs
// a look at the first character of each line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/messages.h"
#include "music/pass_schedule.h"

namespace musiclib {

inline constexpr int kDrumChannel = 9;  // GM's percussion channel, channel 10 as GM counts
inline constexpr int kMostRepeats = 64;
inline constexpr std::int32_t kSlowestDirectiveTempo = 16777;  // a MIDI file's tempo holds no more
inline constexpr int kMostVolumePercent = 200;

// A voice's sound, as the directives before a paragraph set it.
struct VoiceSetting {
    int program = -1;  // GM program 0..127; -1: none asked, the piano
    bool drums = false;
    bool hold = false;  // each note ends at its step's end
    int volumePercent = 100;
};

struct ScoreSettings {
    std::int32_t speed = 0;  // ms a beat from #tempo; 0: the list's own
    int transpose = 0;       // semitones, from #key
    int voices = 2;          // the most voices a paragraph holds
    std::array<VoiceSetting, kMostVoices> voice{};
};

enum class DirectiveKind {
    loop,
    tempo,
    key,
    voices,
    voiceProgram,
    voiceDrums,
    voiceHold,
    voiceRing,
    voiceVolume,
    repeat,
    ending,
    end,
};

struct Directive {
    std::size_t line = 0;  // its index in the list's lines
    DirectiveKind kind = DirectiveKind::loop;
    int voice = 0;  // from 0, for the voice directives
    int value = 0;  // ms, semitones, voices, program, percent or times, as the kind says
    // An ending: bit t-1 set when it plays on time t of its repeat.
    std::uint64_t times = 0;
    // A repeat: its #end; an ending: the next ending of its repeat, or its
    // #end; an #end: its repeat. Indexes into the directives.
    std::size_t partner = 0;
};

// Lines and columns as the list holds them: the line's index, the column from 1.
struct DirectiveProblem {
    Severity severity = Severity::error;
    std::size_t line = 0;
    std::size_t column = 1;
    std::string message;
    std::string hint;
};

struct ScoreDirectives {
    // Those that hold, in the order of their lines; a directive with a
    // problem is left out, and the score plays as if it were not there.
    std::vector<Directive> directives;
    std::vector<DirectiveProblem> problems;
    // Some #voice directive stands in the score: each voice then plays on a
    // channel of its own, for the whole score, so that its program holds.
    bool channelPerVoice = false;
    // The directive index of the #loop, when it holds.
    std::optional<std::size_t> loop;
};

// Blanks are spaces and tabs.
bool isDirectiveLine(std::string_view line);
bool anyDirectiveLine(const std::vector<std::string>& lines);
ScoreDirectives readDirectives(const std::vector<std::string>& lines);

// For a directive that sets something (not the loop, a repeat, an ending or an #end).
void applyDirective(ScoreSettings& settings, const Directive& directive);
// The channel voice `voice` (from 0) plays on.
int channelOf(const ScoreSettings& settings, bool channelPerVoice, int voice);

// The GM key a drum voice's note names: the degree, octave rows up (+) or
// down (-), sharp; nullopt where no drum is.
std::optional<int> drumKey(int degree, int rows, bool sharp);
// A GM program, from 0, by its name as GM lists it ("Violin", "Lead 1
// (square)") or as people say it ("violin", "square lead"), in any case.
std::optional<int> gmProgramByName(std::string_view name);
// GM's name of program 0..127, as "Lead 1 (square)".
std::string_view gmProgramName(int program);

}  // namespace musiclib
