#pragma once
// Reading a score into a list, telling a checker what it finds: the one
// reading that MusicList::readFile and read, and checkScore, share.

#include <iosfwd>
#include <string>

class MusicList;

namespace music {

struct ScoreLimits;
class ScoreChecker;

// Replaces `into`'s lines (and speed, as MusicList::readFile describes).
void readScoreFile(MusicList& into, const std::string& fileName, bool keyboard, ScoreChecker& checker);
void readScore(MusicList& into, std::istream& score, bool keyboard, const std::string& name,
               const ScoreLimits& limits, ScoreChecker& checker);

}  // namespace music
