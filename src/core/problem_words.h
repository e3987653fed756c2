#pragma once
// The words of a voice's problems, the same wherever they are told: when a
// score is read, by `bgm check`, and when a list that was not read plays.

#include <string>
#include <string_view>

#include "music/score_check.h"
#include "music/voice.h"

namespace musiclib {

struct ProblemWords {
    Severity severity = Severity::error;
    std::string message;  // what was found, the interpreter's condition in parentheses
    std::string hint;     // what to do
};

// `voice`: the numbered notation the interpreter read, whose note the words
// show; `written`: the character the author typed there (in keyboard
// notation, the key whose translation holds the problem), as its UTF-8 bytes.
ProblemWords describeVoiceProblem(const Problem& problem, std::string_view voice, std::string_view written,
                                  bool keyboard);

// The interpreter keeps the first problems of a voice; these are the rest.
ProblemWords describeMoreVoiceProblems(std::size_t count);

// A chord that is still open where its voice ends.
ProblemWords describeOpenChord();

}  // namespace musiclib
