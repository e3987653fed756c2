#pragma once
// A score file read and scheduled as BGM plays it: the pass that export and
// render turn into files.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "music/pass_schedule.h"

namespace bgm {

struct ScorePass {
    std::int32_t millisecondsPerBeat = 0;
    music::PassTimeline pass;
    // What reading said, and the characters the player would skip, one line each.
    std::vector<std::string> warnings;
};

struct ScoreError {
    int status;  // an ExitStatus
    std::string message;
};

// Reads `path` as BGM reads its score (a negative speed means keyboard
// notation) and schedules one pass with note-ons at `velocity`. An error when
// the file cannot be read (kTrouble) or holds no score (kScoreErrors).
std::variant<ScorePass, ScoreError> loadScorePass(const std::string& path, int velocity);

}  // namespace bgm
