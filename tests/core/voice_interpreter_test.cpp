/*
 * Pins down how a voice line becomes timed note-on steps: degrees 1 to 7 with 0 for a rest, row
 * marks, sharps, length marks, chords, and the problems reported along the way. keyFor maps a
 * degree, row and sharp onto a key through the standard tables. scheduleVoice runs an interpreter
 * to the end of the voice, and stepsOf turns each step back into start, length and keys so the
 * cases can be written as plain numbers. A plain note lasts 32 ticks, and ticksToMilliseconds
 * makes 32 ticks last one beat of the given speed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/voice.h"

namespace {

using musiclib::kStandardKeys;

// ---- keys and messages ----------------------------------------------------

struct KeyCase {
    // Only 1 to 7 give a key; 0 and 8 give none.
    int degree;
    // Row 3 puts degree 1 at 60, and each row spans twelve keys, so row 0 starts at 24 and row -2
    // at 0.
    std::int64_t row;
    bool sharp;
    // Empty when the degree is out of range or the key would fall outside 0 to 127.
    std::optional<int> key;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.degree << "@" << c.row << (c.sharp ? "#" : ""); }

class KeyForTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyForTest, FindsKey) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(musiclib::keyFor(kStandardKeys, c.degree, c.row, c.sharp), c.key)
        << "degree " << c.degree << " row " << c.row << " sharp " << c.sharp;
}

// The keys follow 24 + 12 * row + the degree's place in the octave: 5 in row 8 is 24 + 96 + 7 =
// 127, the highest key, so its sharp (128) and 6 in the same row (129) have none.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyForTest,
    testing::Values(KeyCase{1, 3, false, 60}, KeyCase{7, 3, false, 71}, KeyCase{1, 3, true, 61},
                    KeyCase{4, 3, true, 66}, KeyCase{1, 0, false, 24}, KeyCase{7, 6, false, 107},
                    // E# and B# sound as F and the next C.
                    KeyCase{3, 3, true, 65}, KeyCase{7, 3, true, 72}, KeyCase{7, 6, true, 108},
                    KeyCase{3, 0, true, 29},
                    // Beyond the tables the rows go on, twelve keys each.
                    KeyCase{1, 7, false, 108}, KeyCase{1, -1, false, 12}, KeyCase{1, -2, false, 0},
                    KeyCase{1, -2, true, 1}, KeyCase{5, 8, false, 127}, KeyCase{5, 8, true, std::nullopt},
                    KeyCase{6, 8, false, std::nullopt}, KeyCase{7, -2, false, 11},
                    KeyCase{1, -3, false, std::nullopt}, KeyCase{1, 1000, false, std::nullopt},
                    KeyCase{1, -1000, true, std::nullopt}, KeyCase{0, 3, false, std::nullopt},
                    KeyCase{8, 3, false, std::nullopt}));

TEST(Keys, EveryTableEntryIsItsOwnKey) {
    for (int row = 0; row < 7; ++row) {
        for (int degree = 1; degree <= 7; ++degree) {
            // The tables hold seven degrees to a row for rows 0 to 6, so degree 4 of row 3 sits at
            // 7 * 3 + 3 = 24.
            const std::size_t index = static_cast<std::size_t>(7 * row + degree - 1);
            EXPECT_EQ(musiclib::keyFor(kStandardKeys, degree, row, false), musiclib::kNaturalKeys[index]);
            // A negative sharp entry is skipped; every other sharp must sit one key above its
            // natural and be what keyFor returns.
            if (musiclib::kSharpKeys[index] >= 0) {
                EXPECT_EQ(musiclib::kSharpKeys[index], musiclib::kNaturalKeys[index] + 1);
                EXPECT_EQ(musiclib::keyFor(kStandardKeys, degree, row, true), musiclib::kSharpKeys[index]);
            }
        }
    }
}

TEST(Messages, NoteOnIsPackedLowByteFirst) {
    const std::uint32_t message = musiclib::noteOnMessage(79, 60);
    // 144 is 0x90, a note-on on the first channel, with key 60 in the second byte and velocity 79
    // in the third.
    EXPECT_EQ(message, 79u * 65536 + 60 * 256 + 144);
    EXPECT_EQ(message & 0xFF, 0x90u);
    EXPECT_EQ(message >> 8 & 0xFF, 60u);
    EXPECT_EQ(message >> 16 & 0xFF, 79u);
    EXPECT_EQ(musiclib::kRest, 0u);
}

// ---- the voice grammar ------------------------------------------------------

// A step written as its start tick, its length and its keys (-1 for a rest).
struct ExpectedStep {
    std::int64_t start;
    std::int64_t length;
    // One entry per message in order, -1 for each rest, so a note and a rest in one step give two
    // entries.
    std::vector<int> keys;
    bool operator==(const ExpectedStep&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ExpectedStep& step) {
    out << "{" << step.start << ", " << step.length << ", [";
    for (int key : step.keys) out << key << " ";
    return out << "]}";
}

// Every message that is not a rest must be a note-on at the given velocity, so a case fails on a
// wrong status or velocity even when its keys match.
std::vector<ExpectedStep> stepsOf(const musiclib::VoiceSchedule& schedule, int velocity) {
    std::vector<ExpectedStep> steps;
    for (const musiclib::Step& step : schedule.steps) {
        ExpectedStep expected{step.startTick, step.length, {}};
        for (const std::uint32_t message : step.messages) {
            if (message == musiclib::kRest) {
                expected.keys.push_back(-1);
            } else {
                EXPECT_EQ(message & 0xFF, 0x90u);
                EXPECT_EQ(message >> 16, static_cast<std::uint32_t>(velocity));
                expected.keys.push_back(static_cast<int>(message >> 8 & 0xFF));
            }
        }
        steps.push_back(expected);
    }
    return steps;
}

struct GrammarCase {
    std::string name;
    std::string voice;
    std::vector<ExpectedStep> steps;
    std::int64_t totalTicks;
};

void PrintTo(const GrammarCase& c, std::ostream* out) { *out << c.name; }

class GrammarTest : public testing::TestWithParam<GrammarCase> {};

TEST_P(GrammarTest, PlaysSteps) {
    const GrammarCase& c = GetParam();
    const musiclib::VoiceSchedule schedule = musiclib::scheduleVoice(c.voice, 79);
    EXPECT_EQ(stepsOf(schedule, 79), c.steps);
    EXPECT_EQ(schedule.totalTicks, c.totalTicks);
    // problemCount counts every problem, including those beyond the kept list.
    EXPECT_EQ(schedule.problemCount, 0u);
}

// A dash adds 32 ticks and a dot multiplies the length so far by 1.5, so order matters: 1-. is 64
// * 1.5 = 96 while 1.- is 48 + 32 = 80. An underscore halves, and five of them give 32 / 32 = 1.
// Only a space ends a step: adjacent degrees, a bar or a rest join in one step's messages. Marks
// written after a space carry to the next note, or lengthen nothing at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrammarTest,
    testing::Values(
        GrammarCase{"plainNote", "1", {{0, 32, {60}}}, 32},
        GrammarCase{"dash", "1-", {{0, 64, {60}}}, 64},
        GrammarCase{"dot", "1.", {{0, 48, {60}}}, 48},
        GrammarCase{"underscore", "1_", {{0, 16, {60}}}, 16},
        GrammarCase{"dashDashDot", "1--.", {{0, 144, {60}}}, 144},
        GrammarCase{"dashThenDot", "1-.", {{0, 96, {60}}}, 96},
        GrammarCase{"dotThenDash", "1.-", {{0, 80, {60}}}, 80},
        GrammarCase{"dashBeforeNote", "-1", {{0, 64, {60}}}, 64},
        GrammarCase{"chord", "[1 3 5]", {{0, 32, {60, 64, 67}}}, 32},
        GrammarCase{"twoNotes", "1 2", {{0, 32, {60}}, {32, 32, {62}}}, 64},
        GrammarCase{"trailingMarksLengthenNothing", "1 - -", {{0, 32, {60}}}, 32},
        GrammarCase{"marksCarryOver", "1 - - 2", {{0, 32, {60}}, {32, 96, {62}}}, 128},
        GrammarCase{"markBeforeSpaceCarries", "- 1", {{0, 64, {60}}}, 64},
        GrammarCase{"up", "1^", {{0, 32, {72}}}, 32},
        GrammarCase{"down", "1,", {{0, 32, {48}}}, 32},
        GrammarCase{"sharp", "1#", {{0, 32, {61}}}, 32},
        GrammarCase{"upSharp", "1^#", {{0, 32, {73}}}, 32},
        GrammarCase{"sharpUp", "1#^", {{0, 32, {73}}}, 32},
        GrammarCase{"manyMarks", "1^^,#,#", {{0, 32, {61}}}, 32},
        GrammarCase{"rest", "0", {{0, 32, {-1}}}, 32},
        GrammarCase{"barJoins", "1|2", {{0, 32, {60, 62}}}, 32},
        GrammarCase{"unclosedChord", "[1 3", {}, 0},
        GrammarCase{"emptyVoice", "", {}, 0},
        GrammarCase{"oneSpace", " ", {}, 0},
        GrammarCase{"fiveHalvings", "1_____", {{0, 1, {60}}}, 1},
        GrammarCase{"noteAndRest", "10", {{0, 32, {60, -1}}}, 32},
        GrammarCase{"twoSpaces", "1  2", {{0, 32, {60}}, {32, 32, {62}}}, 64},
        GrammarCase{"adjacentNotes", "11", {{0, 32, {60, 60}}}, 32},
        GrammarCase{"chordThenNote", "[1 3]- 5", {{0, 64, {60, 64}}, {64, 32, {67}}}, 96},
        GrammarCase{"spaceInsideChordIsNotAStep", "[1 - 3] 5", {{0, 64, {60, 64}}, {64, 32, {67}}}, 96},
        GrammarCase{"eSharpIsF", "3#", {{0, 32, {65}}}, 32},
        GrammarCase{"bSharpIsNextC", "7#", {{0, 32, {72}}}, 32},
        GrammarCase{"rowsBeyondTables", "1^^^^ 1,,,,,", {{0, 32, {108}}, {32, 32, {0}}}, 64}),
    [](const testing::TestParamInfo<GrammarCase>& info) { return info.param.name; });

// A sixth halving leaves a step of no ticks: it plays as written, its notes
// and the next step's at one tick, and the step is a problem at its first
// character.
TEST(Grammar, AStepOfNoTicksPlaysAsWrittenAndIsAProblemWhereItBegins) {
    // Each case lists the steps it plays and the columns where a step of no ticks is reported.
    struct Case {
        std::string voice;
        std::vector<ExpectedStep> steps;
        std::vector<std::size_t> columns;
    };
    for (const Case& c : {
             // In the third case the halvings after the space carry to the 5, so that step is
             // reported at column 13, its first underscore, not at the 5. In the last case a dash
             // after six halvings brings the step back to 0 + 32 ticks, and nothing is reported.
             Case{"1______", {{0, 0, {60}}}, {1}},
             Case{"1 2______ 3", {{0, 32, {60}}, {32, 0, {62}}, {32, 32, {64}}}, {3}},
             Case{"[1 3]______ ______ 5", {{0, 0, {60, 64}}, {0, 0, {67}}}, {1, 13}},
             Case{"1 | ______ 2", {{0, 32, {60}}, {32, 0, {62}}}, {5}},
             Case{"1______-", {{0, 32, {60}}}, {}},
         }) {
        SCOPED_TRACE(c.voice);
        const musiclib::VoiceSchedule schedule = musiclib::scheduleVoice(c.voice, 79);
        EXPECT_EQ(stepsOf(schedule, 79), c.steps);
        std::vector<std::size_t> columns;
        for (const musiclib::Problem& problem : schedule.problems) {
            EXPECT_EQ(problem.condition, musiclib::kStepOfNoTicks);
            // Columns are one-based, so the reported character is the one at index column - 1.
            EXPECT_EQ(problem.character, c.voice[problem.column - 1]);
            columns.push_back(problem.column);
        }
        EXPECT_EQ(columns, c.columns);
    }
}

TEST(Grammar, StepsAtSpeed500LastAsWritten) {
    struct Case {
        std::string voice;
        double milliseconds;
    };
    for (const Case& c : {Case{"1", 500}, Case{"1-", 1000}, Case{"1.", 750}, Case{"1_", 250},
                          Case{"1--.", 2250}, Case{"1-.", 1500}, Case{"1.-", 1250},
                          Case{"1 - - 2", 2000}, Case{"- 1", 1000}, Case{"1_____", 15.625}}) {
        // At speed 500, 32 ticks last 500 ms, so the single tick left by five halvings lasts 500 /
        // 32 = 15.625 ms.
        EXPECT_DOUBLE_EQ(musiclib::ticksToMilliseconds(500, musiclib::scheduleVoice(c.voice, 79).totalTicks),
                         c.milliseconds)
            << c.voice;
    }
}

TEST(Grammar, VelocityIsTheVoices) {
    // stepsOf checks that every note-on, the chord's two included, carries velocity 100.
    const musiclib::VoiceSchedule schedule = musiclib::scheduleVoice("1 [2 3]", 100);
    EXPECT_EQ(stepsOf(schedule, 100).size(), 2u);
}

// ---- problems ------------------------------------------------------------------

struct ProblemCase {
    std::string name;
    std::string voice;
    // Each problem holds its one-based column, its condition and the character found there.
    std::vector<musiclib::Problem> problems;
    std::vector<ExpectedStep> steps;
};

void PrintTo(const ProblemCase& c, std::ostream* out) { *out << c.name; }

class ProblemTest : public testing::TestWithParam<ProblemCase> {};

TEST_P(ProblemTest, ReportsAndPlaysOn) {
    const ProblemCase& c = GetParam();
    const musiclib::VoiceSchedule schedule = musiclib::scheduleVoice(c.voice, 79);
    // Problems compare in order, so each case also pins which one comes first.
    EXPECT_EQ(schedule.problems, c.problems);
    EXPECT_EQ(schedule.problemCount, c.problems.size());
    EXPECT_EQ(stepsOf(schedule, 79), c.steps);
}

// A bad character is reported and skipped without ending the step, so 1x\t2 still plays 60 and 62
// together. A stray [ inside a chord is dropped, so the first ] closes the outer chord. A key
// outside 0 to 127 plays as a rest reported at the note's column: 7 five rows up is 24 + 96 + 11 =
// 131.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProblemTest,
    testing::Values(
        ProblemCase{"chordInChord", "[1 [3] 5", {{4, musiclib::kChordAlreadyOpen, '['}}, {{0, 32, {60, 64}}, {32, 32, {67}}}},
        ProblemCase{"closeWithoutOpen", "1] 2", {{2, musiclib::kNoChordOpen, ']'}}, {{0, 32, {60}}, {32, 32, {62}}}},
        ProblemCase{"eight", "1 8 2", {{3, musiclib::kNotADegree, '8'}}, {{0, 32, {60}}, {32, 32, {62}}}},
        ProblemCase{"letterAndTab", "1x\t2", {{2, musiclib::kNotADegree, 'x'}, {3, musiclib::kNotADegree, '\t'}}, {{0, 32, {60, 62}}}},
        ProblemCase{"carriageReturn", "1\r", {{2, musiclib::kNotADegree, '\r'}}, {{0, 32, {60}}}},
        ProblemCase{"markWithoutNote", "^1 #", {{1, musiclib::kNotADegree, '^'}, {4, musiclib::kNotADegree, '#'}}, {{0, 32, {60}}}},
        ProblemCase{"restWithSharp", "0#", {{2, musiclib::kNotADegree, '#'}}, {{0, 32, {-1}}}},
        ProblemCase{"keyTooHigh", "1 7^^^^^ 2", {{3, musiclib::kKeyOutOfRange, '7'}}, {{0, 32, {60}}, {32, 32, {-1}}, {64, 32, {62}}}},
        ProblemCase{"keyTooLow", "1,,,,,, 2", {{1, musiclib::kKeyOutOfRange, '1'}}, {{0, 32, {-1}}, {32, 32, {62}}}}),
    [](const testing::TestParamInfo<ProblemCase>& info) { return info.param.name; });

TEST(Problems, EveryKindAtOnceWithHugeMarksStaysDefined) {
    // Mixes every kind of problem, control bytes, a NUL and runs of thousands of marks in one
    // voice.
    std::string voice = "1 [2 [3] ] ] x\t\r\x01\xff 8 9 ";
    voice += "1" + std::string(5000, '^') + " " + "2" + std::string(5000, ',') + " ";
    voice += "3" + std::string(1000000, '-') + " 4" + std::string(64, '.') + " 5" + std::string(3000, '.');
    voice += std::string("\0", 1) + " 6";
    const musiclib::VoiceSchedule schedule = musiclib::scheduleVoice(voice, 79);
    EXPECT_GT(schedule.problemCount, 10u);
    // Problems past kKeptProblems are counted but not kept.
    EXPECT_LE(schedule.problems.size(), musiclib::VoiceInterpreter::kKeptProblems);
    ASSERT_GE(schedule.steps.size(), 7u);
    // Lengths saturate far out instead of overflowing, so time never runs back.
    std::int64_t previousStart = 0;
    for (const musiclib::Step& step : schedule.steps) {
        EXPECT_GE(step.startTick, previousStart);
        EXPECT_GE(step.length, 0);
        previousStart = step.startTick;
    }
    // steps[4] is the 3 with a million dashes and steps[5] the 4 with 64 dots, which starts where
    // the dashed step ends.
    EXPECT_EQ(schedule.steps[5].startTick, schedule.steps[4].startTick + schedule.steps[4].length);
    EXPECT_EQ(schedule.steps[4].length, 32 + 32 * 1000000);  // the million dashes
    EXPECT_GT(schedule.steps[5].length, 32 * 1000000);       // 64 dots: 32 * 1.5^64
    // The last step is the 6, key 69 in row 3, so playing goes on past the NUL and the long runs.
    EXPECT_EQ(schedule.steps.back().messages, std::vector<std::uint32_t>{musiclib::noteOnMessage(79, 69)});
}

TEST(Problems, ColumnsAreOneBasedPositionsInTheVoice) {
    // The five adjacent degrees form one step and raise nothing; the a at the sixth character is
    // the only problem.
    const musiclib::VoiceSchedule schedule = musiclib::scheduleVoice("12345a", 79);
    ASSERT_EQ(schedule.problems.size(), 1u);
    EXPECT_EQ(schedule.problems[0].column, 6u);
}

}  // namespace

// A check counts a step's messages instead of keeping them: the steps, their
// times and the problems are those that play.
TEST(CountedMessages, SameStepsAndProblemsWithoutTheMessages) {
    // Each voice mixes steps with a bad character, an open chord or nested brackets, so both modes
    // must also agree on the problems.
    for (const std::string voice : {"1 2- [3 5]_ x 0", "[1 3", "1 [2 [3] 4] ]", "1111 - 2"}) {
        SCOPED_TRACE(voice);
        musiclib::VoiceInterpreter kept(voice, 79);
        musiclib::VoiceInterpreter counted(voice, 79, musiclib::kStandardKeys, musiclib::StepMessages::counted);
        musiclib::Step a;
        musiclib::Step b;
        // The two interpreters advance in lockstep: counted must yield a step for every kept one
        // and end when it does.
        while (kept.next(a)) {
            ASSERT_TRUE(counted.next(b));
            EXPECT_EQ(b.startTick, a.startTick);
            EXPECT_EQ(b.length, a.length);
            EXPECT_TRUE(b.messages.empty());
        }
        EXPECT_FALSE(counted.next(b));
        EXPECT_EQ(counted.problems(), kept.problems());
        EXPECT_EQ(counted.elapsedTicks(), kept.elapsedTicks());
    }
}

TEST(OpenChord, TheColumnOfAChordLeftOpenAtTheEnd) {
    struct Case {
        std::string voice;
        std::size_t column;
    };
    // openChordColumn gives the column of the [ still open at the end, or 0 when every chord
    // closed. In [1 [3 the inner [ is a problem, so the open chord stays the one at column 1.
    for (const Case& c : {Case{"1 2 [3 5 7", 5}, Case{"[1 3] [5", 7}, Case{"[1 [3", 1}, Case{"[1 3] 5", 0}, Case{"1", 0}}) {
        musiclib::VoiceInterpreter voice(c.voice, 79);
        // The loop only drains the voice, so the open chord is read once next has returned false.
        for (musiclib::Step step; voice.next(step);) {
        }
        EXPECT_EQ(voice.openChordColumn(), c.column) << c.voice;
    }
}
