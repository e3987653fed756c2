#pragma once
// A score file read and scheduled as BGM plays it: the passes that export
// and render turn into files.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "music/pass_schedule.h"

namespace bgm {

struct ScorePass {
    std::int32_t millisecondsPerBeat = 0;
    musiclib::PassTimeline pass;  // the first, from the top
    // A score with a #loop plays every later pass from there; without one
    // every pass is the first again.
    std::optional<musiclib::PassTimeline> loop;

    const musiclib::PassTimeline& laterPass() const { return loop ? *loop : pass; }
};

struct ScoreError {
    int status;  // an ExitStatus
    std::string message;
};

// The most notes and rests of a pass that export and render take: they hold
// the pass in memory, some 100 bytes a note, where the player streams it.
inline constexpr std::size_t kMostNotesInAPass = std::size_t{4} << 20;

// Reads `path` as BGM reads its score (a negative speed means keyboard
// notation) and schedules its first pass, and its loop's pass when it has
// one, with note-ons at `velocity`. The score's
// problems go to standard error as the reader tells them, one
// FILE:LINE:COL line each. An error when
// the file cannot be read (kTrouble), holds no score or a pass of more
// than `mostNotes` notes and rests (kScoreErrors).
std::variant<ScorePass, ScoreError> loadScorePass(const std::string& path, int velocity,
                                                  std::size_t mostNotes = kMostNotesInAPass);

}  // namespace bgm
