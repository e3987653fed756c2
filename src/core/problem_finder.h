#pragma once
// Finds a score's problems while the reader reads it, line by line as written,
// so that every position points into the file as the author wrote it. The
// voices go through the interpreter that plays them and are paired by the
// paragraph rule that playback follows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/score_check.h"
#include "core/reported_voices.h"
#include "music/voice.h"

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
    // After the last line: the paragraphs and the tempo against the lines,
    // and a score's directives.
    void finish(const std::vector<std::string>& stored);

    ScoreCheck result();
    // The voices with problems found by the interpreter, each at its line in
    // the list from 1.
    ReportedVoices voicesWithProblems();

private:
    // The lines of a paragraph as playback pairs them, or as the blank lines
    // suggest: indexes of list lines.
    using LineSet = std::vector<std::size_t>;

    void add(Severity severity, std::size_t line, std::size_t column, std::string message, std::string hint);
    // Tells the problems the interpreter found in voice `index`, once it has
    // read it to its end.
    void tellVoice(std::size_t index, std::string_view written, std::string_view stored, const VoiceInterpreter& voice);
    void checkVoice(std::size_t index, std::string_view written, std::string_view stored);
    void checkTempo();
    void checkTempoLine();
    void checkParagraphs(const std::vector<std::string>& stored);
    // The words of the pairing problems, for scores with directives or without.
    // `head`: the voices of a paragraph and the line after them, of `count`
    // lines that stand together, the last `last`.
    void tellCrowdedParagraph(const LineSet& head, std::size_t count, std::size_t last, bool directed);
    void tellPairing(std::size_t line, const LineSet& actual, const LineSet& meant, std::size_t brokenParagraphs);
    // In problem_finder_directives.cpp: what a score with a directive line needs.
    void checkDirectedScore(const std::vector<std::string>& stored);
    std::string where(std::size_t index) const;  // "line N" of a list line
    std::string named(const LineSet& indexes) const;  // "line 2", "lines 2 and 3", "lines 2, 3 and 4"
    std::size_t fileColumn(std::size_t index, std::size_t column) const;  // of a column of the list line

    std::size_t most;
    ScoreCheck check;
    TempoFound tempoFound;
    bool keyboard = false;
    std::size_t restColumn = 1;         // where the tempo line's rest begins
    std::string restOfTempoLine;        // its first bytes from its first that is not white space
    std::size_t musicColumn = 1;        // where they begin
    std::size_t lines = 0;
    std::vector<bool> looksBlank;       // a written line of white space at most
    bool firstLineHoldsMusic = false;   // text after the tempo, on its line, that plays as a voice
    bool anyMusic = false;
    // The first directive line: the voices from there on are checked once
    // the directives are known, as they play.
    std::optional<std::size_t> firstDirectiveLine;
    std::vector<std::string> writtenSinceFirstDirective;  // keyboard notation's lines as written
    ReportedVoices withProblems;
};

}  // namespace musiclib
