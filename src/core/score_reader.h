#pragma once
// Reading a score: the one reading that MusicList::readFile and read, and
// checkScore, share. It returns what it read and what it found in it; telling
// the problems is for the caller.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/reported_voices.h"
#include "music/score_check.h"

namespace musiclib {

struct ScoreReading {
    // The milliseconds a beat when the score sets them, as MusicList::readFile
    // describes; none (a file that cannot be read, an empty score): the list
    // keeps its speed.
    std::optional<std::int32_t> speed;
    // In numbered notation (keyboard notation translated); none when nothing
    // plays.
    std::vector<std::string> lines;
    // The problems, the first `mostProblems` of them kept, the rest counted.
    ScoreCheck check;
    // The voices with problems that the interpreter finds, shown in `check` or
    // counted there: told now, so that playing them tells nothing again.
    ReportedVoices voicesWithProblems;
};

ScoreReading readScoreFile(const std::string& fileName, bool keyboard, std::size_t mostProblems);
// `name`: only for the messages' words; an unnamed score that holds nothing
// has no problem.
ScoreReading readScore(std::istream& score, bool keyboard, const std::string& name, const ScoreLimits& limits,
                       std::size_t mostProblems);

}  // namespace musiclib
