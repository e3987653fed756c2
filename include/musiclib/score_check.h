#pragma once
/// \file
/// A score's problems, found as the score is read: what `bgm check` prints and
/// what MusicList::readFile and read report, in the same words. The voices are
/// read by the interpreter and paired by the paragraph rule that playback uses,
/// so what is checked is what plays.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "musiclib/export.h"
#include "musiclib/messages.h"

namespace musiclib {

/// The most a score may hold. A score for background music is a few kilobytes;
/// these keep a wrong file or an endless pipe from taking the machine's memory.
struct ScoreLimits {
    std::uint64_t bytes = std::uint64_t{256} << 20;  ///< all its text, line ends included
    std::size_t lines = std::size_t{4} << 20;
};


/// One problem, at a place in the file as it was written.
struct ScoreProblem {
    Severity severity = Severity::error;
    std::size_t line = 0;    ///< from 1; 0: the file as a whole
    std::size_t column = 0;  ///< from 1, in characters (UTF-8 code points, a tab is one); 0 with line 0
    std::string message;     ///< what was found, in the score's terms
    std::string hint;        ///< what to do about it
    friend bool operator==(const ScoreProblem& a, const ScoreProblem& b) {
        return a.severity == b.severity && a.line == b.line && a.column == b.column && a.message == b.message &&
               a.hint == b.hint;
    }
    friend bool operator!=(const ScoreProblem& a, const ScoreProblem& b) { return !(a == b); }
};

struct ScoreCheck {
    std::vector<ScoreProblem> problems;  ///< in the order of the file
    bool unreadable = false;             ///< the file could not be opened or read: nothing was checked
    /// Found beyond the most that are kept.
    std::size_t errorsNotShown = 0;
    std::size_t warningsNotShown = 0;
};

/// The most problems a check keeps; a file of garbage could have millions.
inline constexpr std::size_t kMostCheckedProblems = 1000;

/// Reads the score file as MusicList::readFile reads it (keyboard notation
/// when `keyboard` is set or the speed is negative) and returns its problems.
/// Reports nothing.
MUSIC_API ScoreCheck checkScoreFile(const std::string& fileName, bool keyboard = false);
/// The same from a stream; `name` is only for the messages' words.
MUSIC_API ScoreCheck checkScore(std::istream& score, bool keyboard, const std::string& name, const ScoreLimits& limits);

/// The problem in one line, as the library reports it and `bgm check` prints it:
/// "song.txt:3:12: error: MESSAGE; HINT", or "song.txt: error: ..." for the
/// whole file, the name as music::printable shows it. An unnamed score is
/// "line 3, column 12: error: ...", and "score: error: ..." as a whole.
/// `voice`: for a problem of a voice that plays without having been read, the
/// voice, shown after the hint as "(in voice "1 x 2")"; its columns are the
/// voice's own, and one of no list's line is "column 3: error: ...".
MUSIC_API std::string formatScoreProblem(std::string_view fileName, const ScoreProblem& problem,
                               std::string_view voice = {});


}  // namespace musiclib
