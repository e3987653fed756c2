// A score's problems as `bgm check` and the reading of a score tell them: at
// the place in the file where the author wrote them, in the score's words.
#include <gtest/gtest.h>

#include <sstream>

#include "music/score_check.h"
#include "support.h"

namespace {

using musiclib::Severity;

// One problem a case expects. Line and column count from 1 where the problem was written, and 0
// for both marks a problem of the whole file.
struct Expected {
    Severity severity;
    std::size_t line;
    std::size_t column;
    std::string says;  // part of the message
};

// One case: its name, the whole text of the score file, and its problems in the order the check
// reports them.
struct CheckCase {
    std::string name;
    std::string score;
    std::vector<Expected> problems;
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class ScoreCheckTest : public testing::TestWithParam<CheckCase> {};

// Writes the score to a temporary file, so that the check goes through checkScoreFile and its file
// reading, and then compares the problems one by one.
TEST_P(ScoreCheckTest, FindsEachProblemWhereItWasWritten) {
    test::TempDir dir;
    const musiclib::ScoreCheck check = musiclib::checkScoreFile(dir.write("song.txt", GetParam().score));
    EXPECT_FALSE(check.unreadable);
    const std::vector<Expected>& expected = GetParam().problems;
    // When the counts differ, this lambda formats every problem found, one a line, so the failure
    // shows all of them.
    ASSERT_EQ(check.problems.size(), expected.size()) << [&] {
        std::string all;
        for (const auto& p : check.problems) all += musiclib::formatScoreProblem("song.txt", p) + "\n";
        return all;
    }();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const musiclib::ScoreProblem& found = check.problems[i];
        // Attaches the formatted problem to every failure in this iteration.
        SCOPED_TRACE(musiclib::formatScoreProblem("song.txt", found));
        EXPECT_EQ(found.severity, expected[i].severity);
        EXPECT_EQ(found.line, expected[i].line);
        EXPECT_EQ(found.column, expected[i].column);
        // The message only has to contain the expected words, so each case quotes just a telling
        // part.
        EXPECT_NE(found.message.find(expected[i].says), std::string::npos);
        EXPECT_FALSE(found.hint.empty());
    }
}

// Short names that keep each table row on one line.
constexpr Severity kError = Severity::error;
constexpr Severity kWarning = Severity::warning;

// The order of the expected problems is not always column order: two problems at the same column
// can come error first. Key numbers follow from 1 being key 60, 7 being key 71 and each ^ or ,
// moving 12 keys: 7^^^^^ is 71 + 60 = 131, and 1,,,,,, is 60 - 72 = -12. A plain step is 32 ticks,
// and each _ halves it, so five halvings leave 1 tick and a sixth leaves 0, while a following '-'
// gives the step length again. A lone carriage return does not end a line, a byte order mark takes
// no column, and columns count characters, so 'x' after 'é' sits at column 5. The tempo 12 ms is
// 60000 / 12 = 5000 beats a minute.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreCheckTest,
    testing::Values(
        CheckCase{"clean", "500\n\n1 1 5 5 | [1 3 5]-\n1, 3, 5,- 0\n\n5 5 4# 4\n", {}},
        // The mistakes of a new user, from docs/score-guide.md.
        CheckCase{"unclosedChord", "500\n1 2 [3 5 7\n", {{kWarning, 2, 5, "the chord opened here is never closed"}}},
        CheckCase{"tempoIsAWord", "fast\n1 2 3\n",
                  {{kError, 1, 1, "the first line must start with a number, the milliseconds a beat (found \"fast\")"}}},
        CheckCase{"noTempoLine", "1 2 3 4 5\n5 4 3 2 1\n", {{kWarning, 1, 1, "no tempo line: the score begins with music"}}},
        CheckCase{"threeLinesTogether", "500\n1 2\n3 4\n5 6\n",
                  {{kWarning, 4, 1, "lines 2, 3 and 4 stand together without a blank line"}}},
        CheckCase{"tabs", "500\n1\t2\t3\n",
                  {{kWarning, 2, 2, "a tab does not end a step, so the notes around it sound together (c>='1' && c<='7')"}, {kWarning, 2, 4, "a tab"}}},
        CheckCase{"strayLetter", "500\n1 2 3 4 5 6 7 1 2 3 4 x\n", {{kError, 2, 23, "'x' is not a note (c>='1' && c<='7')"}}},
        // The interpreter's three conditions and MIDI's keys.
        CheckCase{"chordInChord", "500\n[1 [3] 5\n", {{kError, 2, 4, "inside a chord that is still open (isChord==0)"}}},
        CheckCase{"closeWithoutOpen", "500\n1] 2\n", {{kError, 2, 2, "']' closes no chord, since none is open (isChord==1)"}}},
        CheckCase{"eight", "500\n1 8\n", {{kError, 2, 3, "'8' is not a degree"}}},
        CheckCase{"markAfterNothing", "500\n1 ^2 0#\n",
                  {{kError, 2, 3, "'^' follows no note"}, {kError, 2, 7, "a rest cannot be sharp"}}},
        CheckCase{"keyTooHigh", "500\n1 7^^^^^ 2\n", {{kError, 2, 3, "the note 7^^^^^ would be key 131, above MIDI's highest key 127 (key in 0..127)"}}},
        CheckCase{"keyTooLow", "500\n1,,,,,, 2\n", {{kError, 2, 1, "would be key -12, below MIDI's lowest key 0"}}},
        // A sixth halving leaves a step of no time; five are the shortest step.
        CheckCase{"stepOfNoTicks", "500\n1 2______ 3\n", {{kWarning, 2, 3, "this step lasts 0 ticks"}}},
        CheckCase{"shortestStepsAndAHalvingMadeGood", "500\n1_____ 2______- [3 5]_____\n", {}},
        CheckCase{"stepOfNoTicksWithAKeyTooHigh", "500\n1^^^^^^______ 2\n",
                  {{kError, 2, 1, "would be key 132"}, {kWarning, 2, 1, "this step lasts 0 ticks"}}},
        CheckCase{"keyboardStepOfNoTicks", "-400\nq [w e]______ r\n", {{kWarning, 2, 3, "this step lasts 0 ticks"}}},
        CheckCase{"controlCharacter", "500\n1\x01 2\n", {{kWarning, 2, 2, "control character 0x01 does not belong"}}},
        CheckCase{"carriageReturnsAlone", "500\r1 2\r3\r",
                  {{kWarning, 1, 4, "a carriage return inside a line"}, {kWarning, 1, 8, "a carriage return"}}},
        CheckCase{"moreThanTheInterpreterKeeps", "500\n" + std::string(20, 'x') + "\n",
                  [] {
                      // Of the 20 'x' on one line, 16 are reported at columns 1 to 16, and one
                      // more problem at column 17 counts the other 4.
                      std::vector<Expected> all;
                      for (std::size_t c = 1; c <= 16; ++c) all.push_back({kError, 2, c, "'x' is not a note"});
                      all.push_back({kError, 2, 17, "4 more problems from here to the end of the line"});
                      return all;
                  }()},
        // Columns count characters of the line as written.
        CheckCase{"utf8", "500\n1 \xC3\xA9 x\n", {{kError, 2, 3, "'\xC3\xA9' does not belong"}, {kError, 2, 5, "'x'"}}},
        CheckCase{"noBreakSpace", "500\n1\xC2\xA0" "2\n", {{kError, 2, 2, "a no-break space is not a space"}}},
        CheckCase{"restOfTheTempoLine", "500 1 x\n", {{kWarning, 1, 5, "music on the tempo line"}, {kError, 1, 7, "'x'"}}},
        CheckCase{"blankLinesBeforeTheTempo", "\n\n \t250\n1 x\n", {{kError, 4, 3, "'x'"}}},
        CheckCase{"byteOrderMark", "\xEF\xBB\xBF" "500 x\n", {{kError, 1, 5, "'x'"}, {kWarning, 1, 5, "music on the tempo line"}}},
        CheckCase{"crlf", "500\r\n1 2\r\n\r\n3 x\r\n", {{kError, 4, 3, "'x'"}}},
        // Keyboard notation: positions and words are those of the keys typed.
        CheckCase{"keyboardKeys", "-400\nqweM &\n",
                  {{kError, 2, 4, "'M' is no key: m is the rest"}, {kError, 2, 6, "'&' does not belong in a voice"}}},
        CheckCase{"keyboardOpenChord", "-400\nt [tu\n", {{kWarning, 2, 3, "never closed"}}},
        CheckCase{"keyboardMarkAfterNothing", "-400 t , y\n", {{kError, 1, 8, "',' follows no note"}}},
        CheckCase{"keyboardPairsAcrossBlankLines", "-400\nqwe\nrty\n\nuio\npas\n",
                  {{kWarning, 2, 1, "line 2 plays with the rest of the tempo line, a silent voice in keyboard notation, "
                                    "not with line 3"}}},
        CheckCase{"keyboardPairsAsTheBlankLinesSay", "-400\n\nqwe\nrty\n\n\nuio\npas\n\nasd\n", {}},
        CheckCase{"keyboardMelodyOnTheTempoLine", "-300 u y t y\n8 8 w w\n", {}},
        CheckCase{"keyboardLaterParagraphOffByOne", "-400\n\nqwe\nrty\n\nuio\npas\n",
                  {{kWarning, 6, 1, "line 6 plays with the blank line 5"}}},
        // Numbered notation: a line of spaces looks blank but is a voice.
        CheckCase{"spacesAfterTheTempo", "500 \n1 2\n3 4\n", {{kWarning, 2, 1, "line 2 plays with the spaces after the tempo"}}},
        CheckCase{"lineOfSpaces", "500\n1\n2\n \n3\n4\n",
                  {{kWarning, 5, 1, "line 5 plays with line 4, which looks blank but holds white space"}}},
        CheckCase{"lineOfSpacesThatPairsAnyway", "500\n1 2\n  \n3 4\n5 6\n", {}},
        // The tempo.
        CheckCase{"tempoZero", "0\n1\n", {{kWarning, 1, 1, "a tempo of 0 ms a beat"}}},
        CheckCase{"tempoFast", "  12\n1\n", {{kWarning, 1, 3, "a beat of 12 ms is far too fast: 5000 beats a minute"}}},
        CheckCase{"tempoSlow", "-20000\nt\n", {{kWarning, 1, 1, "a beat of 20000 ms is far too slow"}}},
        CheckCase{"tempoTooLarge", "99999999999\n1\n", {{kError, 1, 1, "the milliseconds a beat are too many"}}},
        CheckCase{"nothingAfterTheTempo", "500\n\n", {{kWarning, 1, 1, "no voice follows the tempo"}}},
        CheckCase{"empty", " \n", {{kError, 0, 0, "the score is empty"}}},
        CheckCase{"utf16", std::string("\xFF\xFE" "5\0" "0\0", 6), {{kError, 1, 1, "the first line must start"}}}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST(ScoreCheck, AFileThatCannotBeReadIsSaidSo) {
    test::TempDir dir;
    for (const std::string& path : {dir.file("missing.txt"), dir.path().string()}) {
        const musiclib::ScoreCheck check = musiclib::checkScoreFile(path);
        EXPECT_TRUE(check.unreadable) << path;
        ASSERT_EQ(check.problems.size(), 1u) << path;
        EXPECT_EQ(check.problems[0].line, 0u);
        EXPECT_EQ(check.problems[0].severity, Severity::error);
    }
    // For a missing file, the message carries the system's own error text.
    EXPECT_NE(musiclib::checkScoreFile(dir.file("missing.txt")).problems[0].message.find("No such file"), std::string::npos);
}

// Reads from a stream instead of a file. The text starts with bytes written in UTF-16, and the
// hint has to name that encoding.
TEST(ScoreCheck, UTF16IsNamedInTheHint) {
    std::istringstream text(std::string("\xFF\xFE" "5\0" "0\0", 6));
    const musiclib::ScoreCheck check = musiclib::checkScore(text, false, "song.txt", {});
    ASSERT_EQ(check.problems.size(), 1u);
    EXPECT_NE(check.problems[0].hint.find("UTF-16"), std::string::npos) << check.problems[0].hint;
}

// Each "x" line, with a blank line after it, is a paragraph of its own that gives one error, 2000
// in all. Only kMostCheckedProblems are kept, and errorsNotShown counts the rest.
TEST(ScoreCheck, ASeaOfProblemsKeepsTheFirstThousandAndCountsTheRest) {
    std::string score = "500\n";
    for (int line = 0; line < 2000; ++line) score += "x\n\n";
    std::istringstream text(score);
    const musiclib::ScoreCheck check = musiclib::checkScore(text, false, "song.txt", {});
    EXPECT_EQ(check.problems.size(), musiclib::kMostCheckedProblems);
    EXPECT_EQ(check.errorsNotShown, 2000 - musiclib::kMostCheckedProblems);
}

TEST(ScoreCheck, OneLineNamesTheFileTheLineAndTheColumn) {
    const musiclib::ScoreProblem atX{Severity::error, 3, 12, "'x' is not a note", "write 1 to 7"};
    EXPECT_EQ(musiclib::formatScoreProblem("song.txt", atX), "song.txt:3:12: error: 'x' is not a note; write 1 to 7");
    EXPECT_EQ(musiclib::formatScoreProblem("", atX), "line 3, column 12: error: 'x' is not a note; write 1 to 7");
    const musiclib::ScoreProblem whole{Severity::warning, 0, 0, "empty", "fill it"};
    EXPECT_EQ(musiclib::formatScoreProblem("song.txt", whole), "song.txt: warning: empty; fill it");
}

}  // namespace
