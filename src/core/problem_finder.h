#pragma once
// Finds a score's problems while the reader reads it, line by line as written,
// so that every position points into the file as the author wrote it. The
// voices go through the interpreter that plays them and are paired by the
// paragraph rule that playback follows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "music/score_check.h"
#include "core/reported_voices.h"

namespace musiclib {

// The score's first number, as the reader found it.
struct TempoFound {
    enum class Kind { none, number, notANumber, outOfRange };
    Kind kind = Kind::none;
    std::int32_t value = 0;   // as written, sign included
    std::string text;         // what was found, its first bytes
    std::size_t line = 1;     // where it begins in the file
    std::size_t column = 1;
    std::size_t length = 0;   // its bytes, all of them
};

class ProblemFinder {
public:
    // Keeps at most `most` problems, and counts the rest.
    explicit ProblemFinder(std::size_t most);

    // A problem of the file as a whole; `unreadable`: it could not be read.
    void fileProblem(std::string message, std::string hint, bool unreadable = false);
    // The first number, once read; `keyboard`: the lines are keyboard notation.
    void tempo(const TempoFound& found, bool keyboard);
    // Each line in order: as written, and as the list keeps it.
    void line(std::string_view written, std::string_view stored);
    // After the last line: the paragraphs and the tempo against the lines.
    void finish(const std::vector<std::string>& stored);

    ScoreCheck result();
    // The voices with problems found by the interpreter, each at its line in
    // the list from 1.
    ReportedVoices voicesWithProblems();

private:
    void add(Severity severity, std::size_t line, std::size_t column, std::string message, std::string hint);
    void checkTempo();
    void checkParagraphs(const std::vector<std::string>& stored);
    std::string where(std::size_t index) const;  // "line N" of a list line

    std::size_t most;
    ScoreCheck check;
    TempoFound tempoFound;
    bool keyboard = false;
    std::size_t restColumn = 1;         // where the tempo line's rest begins
    std::size_t lines = 0;
    std::vector<bool> looksBlank;       // a written line of white space at most
    bool firstLineHoldsMusic = false;   // text after the tempo, on its line
    bool anyMusic = false;
    ReportedVoices withProblems;
};

}  // namespace musiclib
