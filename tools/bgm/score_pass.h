#pragma once
// A score file read and scheduled as BGM plays it: the pass that export and
// render turn into files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "music/pass_schedule.h"

namespace bgm {

struct ScorePass {
    std::int32_t millisecondsPerBeat = 0;
    musiclib::PassTimeline pass;
};

struct ScoreError {
    int status;  // an ExitStatus
    std::string message;
};

// The most notes and rests of a pass that export and render take: they hold
// the pass in memory, some 100 bytes a note, where the player streams it.
inline constexpr std::size_t kMostNotesInAPass = std::size_t{4} << 20;

// Reads `path` as BGM reads its score (a negative speed means keyboard
// notation) and schedules one pass with note-ons at `velocity`. The score's
// problems go to standard error as the reader tells them, one
// FILE:LINE:COL line each. An error when
// the file cannot be read (kTrouble), holds no score or a pass of more than
// `mostNotes` notes and rests (kScoreErrors).
std::variant<ScorePass, ScoreError> loadScorePass(const std::string& path, int velocity,
                                                  std::size_t mostNotes = kMostNotesInAPass);

}  // namespace bgm
