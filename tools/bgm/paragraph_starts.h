#pragma once
// Where a pass's paragraphs start, in milliseconds: for bgm play's status line.

#include <cstdint>
#include <string>
#include <vector>

#include "music/pass_schedule.h"

namespace bgm {

// From the schedule the player plays: the first pass from the top, a later
// one from the #loop, each paragraph at its #tempo. A paragraph is told by the
// schedule's count, so directive lines, repeats and more voices than two
// count as they play.
std::vector<double> paragraphStartsOf(const std::vector<std::string>& lines, std::int32_t speed,
                                      musiclib::PassStart start);

}  // namespace bgm
