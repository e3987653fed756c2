/*
 * Checks how a MusicList takes in a score from a file, a text, a seekable stream or a one-pass
 * stream, and how add, addk and clear edit it. Most file cases run through one parameterized test.
 * Each case writes a temporary file and reads it into a list whose speed was 77 and which already
 * held a line, then compares speed, lines and captured messages. Other tests cover keyboard
 * notation and directive lines, size limits on streams, and lines that cross the reader's pieces.
 * The same score is read through both stream kinds to show they agree.
 */
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "music.h"
#include "music/pass_schedule.h"
#include "support.h"

namespace {

using Lines = std::vector<std::string>;

// One file to read and what reading it must leave behind. `messages` defaults to one and is
// checked only when `says` is not empty; digitsThenText expects five.
struct FileCase {
    std::string name;
    std::string contents;
    std::int32_t speed;  // after reading into a list whose speed was 77
    Lines lines;
    std::string says = {};  // part of the first message expected; empty: none
    std::size_t messages = 1;  // how many, when `says` is not empty
};

// Found by argument-dependent lookup from the same anonymous namespace, so gtest prints a failing
// parameter as its case name rather than as a dump of its bytes.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class ReadFileTest : public testing::TestWithParam<FileCase> {};

// The line "left over" is in no case's expected lines, so every case shows that reading replaces
// the lines. The empty cases expect speed 77, so they show the speed is left alone when no number
// is found.
TEST_P(ReadFileTest, ReadsSpeedAndLinesAndSaysWhyNothingPlays) {
    test::TempDir dir;
    test::CapturedMessages messages;
    MusicList list(77);
    list.add("left over");
    const std::string path = dir.write("score.txt", GetParam().contents);
    list.readFile(path, false);
    EXPECT_EQ(list.speed, GetParam().speed);
    EXPECT_EQ(list.lines, GetParam().lines);
    // An empty `says` demands silence, not just the absence of the named message.
    if (GetParam().says.empty()) {
        EXPECT_EQ(messages.messages(), Lines{});
    } else {
        ASSERT_EQ(messages.messages().size(), GetParam().messages);
        // Every message, warnings after the first included, must start with the file's path and a
        // colon, as in "score.txt:1:5: warning".
        for (const std::string& message : messages.messages()) EXPECT_EQ(message.find(path + ":"), 0u) << message;
        EXPECT_NE(messages.messages()[0].find(GetParam().says), std::string::npos) << messages.messages()[0];
    }
}

// The name generator turns each case's name into its test name, so names must be unique and fit
// gtest's naming rules. Worked cases: "500 1 2 3" gives speed 500 and the single line " 1 2 3",
// with a warning at column 5 where the music begins. "99999999999" is past 2147483647, so the list
// gets speed INT_MAX, no lines and an error. "-2147483648" is keyboard notation whose size also
// gives INT_MAX, and it still plays, with a warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFileTest,
    testing::Values(
        FileCase{"numbered", "500\n1 2\n3 4\n", 500, {"", "1 2", "3 4"}},
        FileCase{"keyboard", "-400\ntyu\n", 400, {" ", " 1 2 3 "}},
        FileCase{"restOfFirstLine", "500 1 2 3\n", 500, {" 1 2 3"}, ":1:5: warning: music on the tempo line"},
        FileCase{"lastLineWithoutLineFeed", "500\n1\n2", 500, {"", "1", "2"}},
        FileCase{"endsAfterInteger", "500", 500, {}, ":1:1: warning: no voice follows the tempo"},
        // Said as it is read: a beat of 12 ms, three letters that are no notes, and
        // that they stand on the tempo line.
        FileCase{"digitsThenText", "12abc\n1\n", 12, {"abc", "1"}, ":1:1: warning: a beat of 12 ms is far too fast", 5},
        FileCase{"crlf", "500\r\n1 2\r\n\r\n3\r\n", 500, {"", "1 2", "", "3"}},
        FileCase{"leadingWhiteSpace", "  \n\t 250\n1\n", 250, {"", "1"}},
        FileCase{"empty", "", 77, {}, "is empty: a score starts with a number, the milliseconds a beat; nothing plays"},
        FileCase{"onlyWhiteSpace", " \n\n\t", 77, {}, "is empty"},
        FileCase{"notANumber", "fast\n1 2\n", 0, {},
                 ": the first line must start with a number, the milliseconds a beat (found \"fast\"); nothing plays"},
        FileCase{"loneMinus", "-\n1 2\n", 0, {}, "(found \"-\")"},
        FileCase{"signThenSpace", "+ 5\n1 2\n", 0, {}, "(found \"+\")"},
        FileCase{"binaryFirst", std::string("\0\x01x 5\n1\n", 7), 0, {}, "(found \"\\x00\\x01x\")"},
        FileCase{"plusSign", "+250\n1\n", 250, {"", "1"}},
        FileCase{"tooLarge", "99999999999\n1 2\n", INT_MAX, {},
                 ": the milliseconds a beat are too many (found \"99999999999\", at most 2147483647); nothing plays"},
        FileCase{"tooSmall", "-99999999999\n1 2\n", INT_MAX, {}, "(found \"-99999999999\""},
        FileCase{"justPastLargest", "2147483648\n1\n", INT_MAX, {}, "too many"},
        FileCase{"smallest", "-2147483648\nt\n", INT_MAX, {" ", " 1 "}, "far too slow"},
        FileCase{"largest", "2147483647\n1\n", INT_MAX, {"", "1"}, "far too slow"},
        FileCase{"zero", "0\n1\n", 0, {"", "1"}, ":1:1: warning: a tempo of 0 ms a beat"},
        FileCase{"fortyDigits", "1234567890123456789012345678901234567890\n1\n", INT_MAX, {},
                 "(found \"123456789012345678901234...\""},
        FileCase{"crOnlyLineEnds", "500\r1 2\r3\r", 500, {"\r1 2\r3"}, ":1:4: warning: a carriage return inside a line", 2},
        // Older Windows editors save UTF-8 with a byte order mark in front.
        FileCase{"byteOrderMark", "\xEF\xBB\xBF" "500\n1 2\n", 500, {"", "1 2"}},
        FileCase{"byteOrderMarkKeyboard", "\xEF\xBB\xBF" "-400\r\ntyu\r\n", 400, {" ", " 1 2 3 "}},
        FileCase{"byteOrderMarkAlone", "\xEF\xBB\xBF", 77, {}, "is empty"},
        FileCase{"partOfAByteOrderMark", "\xEF\xBB 500\n1\n", 0, {}, "(found \"\\xEF\\xBB\")"},
        FileCase{"byteOrderMarkNotFirst", " \xEF\xBB\xBF" "500\n1\n", 0, {}, "(found \"\\xEF\\xBB\\xBF500\")"},
        FileCase{"byteOrderMarkTwice", "\xEF\xBB\xBF\xEF\xBB\xBF" "500\n1\n", 0, {}, "the first line must start"}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// With the keyboard flag true, a positive tempo still translates: "300\nty" gives speed 300 and
// the lines " " and " 1 2 ".
TEST(ReadFile, KeyboardFlagTranslatesWhateverTheSign) {
    test::TempDir dir;
    MusicList list(500);
    list.readFile(dir.write("k.txt", "300\nty\n"), true);
    EXPECT_EQ(list.speed, 300);
    EXPECT_EQ(list.lines, (Lines{" ", " 1 2 "}));
}

// A directive line is the same in both notations: kept as written, by a
// file, by addk and by add, blank lines before the '#' and all.
TEST(KeyboardNotation, DirectiveLinesAreKeptAsWritten) {
    test::TempDir dir;
    test::CapturedMessages messages;
    MusicList read(500);
    // The rest of "-300 #loop", the text " #loop", is kept with its leading space and is not
    // translated as keys.
    read.readFile(dir.write("k.txt", "-300 #loop\n  #voice 1 program violin\n# the tune\nty\n"), false);
    EXPECT_EQ(read.lines, (Lines{" #loop", "  #voice 1 program violin", "# the tune", " 1 2 "}));
    MusicList added(500);
    // addk leaves directive lines untranslated, the leading tab of "\t# the tune" included, but
    // still translates "ty" to " 1 2 ".
    added.addk("#voice 1 program violin");
    added.addk("\t# the tune");
    added.addk("ty");
    added.add("#loop");
    EXPECT_EQ(added.lines, (Lines{"#voice 1 program violin", "\t# the tune", " 1 2 ", "#loop"}));
    // Directive lines and keyboard letters must produce no message at all.
    EXPECT_EQ(messages.messages(), std::vector<std::string>());
}

TEST(KeyboardNotation, AScoreWithDirectivesPlaysAsItsNumberedTwin) {
    test::CapturedMessages messages;
    // The starting speed of 0 does not matter, because readText replaces it with the score's
    // tempo.
    MusicList keys(0);
    // Blank lines are silent voices in keyboard notation: two and two they
    // are a silent paragraph.
    keys.readText("-300\n\n#voice 1 program violin\n#voice 2 drums\nty\nt\n\n\n#loop\n[tu]- y\nt t\n", false);
    MusicList numbers(0);
    numbers.readText("300\n\n#voice 1 program violin\n#voice 2 drums\n1 2\n1\n\n#loop\n[1 3]- 2\n1 1\n", false);
    EXPECT_EQ(messages.messages(), std::vector<std::string>());
    EXPECT_EQ(keys.speed, numbers.speed);
    // The twin's lines stand elsewhere in its list: all but the line counts.
    auto pass = [](const MusicList& list, musiclib::PassStart start) {
        // Both lists are scheduled with the same arguments, so any difference in the timelines
        // comes from the lines alone.
        musiclib::PassTimeline timeline = musiclib::schedulePass(list.lines, 79, musiclib::kStandardKeys, start);
        // The keyboard score has one more blank line before "#loop", so every step from there on
        // would name a line one higher than its twin's.
        for (musiclib::TimedStep& step : timeline.steps) step.line = 0;
        return timeline;
    };
    // Both starting points are compared: from the top and from the loop mark.
    for (const musiclib::PassStart start : {musiclib::PassStart::top, musiclib::PassStart::loop}) {
        const musiclib::PassTimeline played = pass(keys, start);
        const musiclib::PassTimeline twin = pass(numbers, start);
        EXPECT_EQ(played.steps, twin.steps);
        EXPECT_EQ(played.lengthTicks, twin.lengthTicks);
        EXPECT_EQ(played.loopTick, twin.loopTick);
        // The violin's program and the drums' channel are in it.
        ASSERT_FALSE(played.steps.empty());
        // On both starts, the first message of the first step must equal this one fixed value.
        EXPECT_EQ(played.steps[0].messages.front(), 0x28C0u);
    }
}

// An unopenable path clears the lines but keeps speed 321, and the single message names the path.
TEST(ReadFile, MissingFileEmptiesListKeepsSpeedAndSaysWhich) {
    test::CapturedMessages messages;
    MusicList list(321);
    list.add("1 2");
    list.readFile("/nonexistent/folder/song.txt", false);
    EXPECT_EQ(list.speed, 321);
    EXPECT_TRUE(list.lines.empty());
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].find("/nonexistent/folder/song.txt"), std::string::npos);
}

// A directory is refused with one exact message that tells the user to name the file itself.
TEST(ReadFile, DirectoryEmptiesListKeepsSpeedAndSaysItIsNoScore) {
    test::TempDir dir;
    test::CapturedMessages messages;
    MusicList list(321);
    list.add("1 2");
    list.readFile(dir.path().string(), false);
    EXPECT_EQ(list.speed, 321);
    EXPECT_TRUE(list.lines.empty());
    EXPECT_EQ(messages.messages(),
              Lines{dir.path().string() + ": error: this is a directory, not a score file; name the score file itself"});
}

TEST(ReadStream, UnnamedStreamIsQuietWhenEmptyAndCalledScoreOtherwise) {
    test::CapturedMessages messages;
    MusicList list(321);
    std::istringstream empty("  \n");
    list.read(empty, false);
    EXPECT_EQ(list.speed, 321);
    EXPECT_EQ(messages.messages(), Lines{});
    std::istringstream notANumber("fast\n1\n");
    list.read(notANumber, false);
    EXPECT_EQ(list.speed, 0);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].find("line 1, column 1: error: the first line must start with a number, the "
                                          "milliseconds a beat (found \"fast\"); nothing plays; "),
              0u)
        << messages.messages()[0];
}

// A stream that cannot seek, as a pipe or a terminal: read in one pass.
class PipeBuffer : public std::streambuf {
public:
    // Points the get area at the whole string. No seek function is overridden, so the base
    // streambuf's seeks report failure and the reader has to take the text in one pass.
    explicit PipeBuffer(std::string text) : text(std::move(text)) {
        // `this->text` names the member, because the parameter of the same name was moved from.
        // The pointers stay valid while the buffer lives and its string is not changed.
        setg(this->text.data(), this->text.data(), this->text.data() + this->text.size());
    }

private:
    std::string text;
};

struct LimitCase {
    std::string name;
    std::string score;
    // Given in the cases as {bytes, lines}.
    musiclib::ScoreLimits limits;
    std::string says;  // empty: within the limits
};

// The score has 4 + 6 + 1 + 4 = 15 bytes, and the tempo line counts as one of its four lines. So
// {15, 4} passes, {14, 4} is refused on bytes and {15, 3} on lines.
TEST(ReadStream, ScorePastALimitIsRefusedWholeAndSaysWhich) {
    const std::string score = "500\n1 2 3\n\n4 56";  // 15 bytes, 4 lines
    const LimitCase cases[] = {
        {"atBothLimits", score, {15, 4}, ""},
        {"byteOverLimit", score, {14, 4}, "song: error: the score is larger than 14 bytes, the most a score may be; nothing plays"},
        {"lineOverLimit", score, {15, 3}, "song: error: the score has more than 3 lines, the most a score may have; nothing plays"},
        {"lastLineWithoutLineFeedCounts", "500\n1\n2\n3", {100, 3}, "more than 3 lines"},
        {"finalLineFeedAddsNoLine", "500\n1\n2\n", {100, 3}, ""},
        {"mebibytes", std::string(3 << 20, ' ') + "500\n1\n", {2 << 20, 100}, "larger than 2 MiB"},
        {"longLineOverLimit", "500\n" + std::string(300000, '1'), {200000, 100}, "larger than 200000 bytes"},
    };
    // Each case runs twice, once through a seekable istringstream and once through the one-pass
    // PipeBuffer, and both must give the same result.
    for (const LimitCase& c : cases) {
        for (const bool seekable : {true, false}) {
            SCOPED_TRACE(c.name + (seekable ? ", seekable" : ", one pass"));
            test::CapturedMessages messages;
            MusicList list(77);
            list.add("left over");
            std::istringstream text(c.score);
            PipeBuffer pipe(c.score);
            std::istream stream(&pipe);
            list.read(seekable ? static_cast<std::istream&>(text) : stream, false, "song", c.limits);
            // Speed 500 is expected even when the score is refused, so the tempo is taken before
            // the limits throw the lines away.
            EXPECT_EQ(list.speed, 500);
            if (c.says.empty()) {
                EXPECT_FALSE(list.lines.empty());
                EXPECT_EQ(messages.messages(), Lines{});
            } else {
                // Refusal is all or nothing: not even the first lines of the score are kept.
                EXPECT_TRUE(list.lines.empty());
                ASSERT_EQ(messages.messages().size(), 1u);
                EXPECT_NE(messages.messages()[0].find(c.says), std::string::npos) << messages.messages()[0];
            }
        }
    }
}

// Lines longer than the 64 KiB pieces the reader takes at a time, and a CR LF
// split between two pieces, come out whole and without spare room.
TEST(ReadStream, LinesAcrossPiecesAreWholeAndTight) {
    // At 200000 bytes, the long line spans more than three 64 KiB pieces.
    const std::string longLine(200000, '5');
    // Pieces are counted from after the number: the CR is a piece's last byte.
    const std::size_t threes = 4 * 65536 - 1 - (1 + longLine.size() + 1);
    const std::string score = "500\n" + longLine + "\n" + std::string(threes, '3') + "\r\n" + longLine;
    for (const bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "seekable" : "one pass");
        MusicList list(77);
        std::istringstream text(score);
        PipeBuffer pipe(score);
        std::istream stream(&pipe);
        list.read(seekable ? static_cast<std::istream&>(text) : stream, false);
        // The first line is the empty rest of "500". The CR LF split across two pieces must leave
        // no stray CR on the threes.
        EXPECT_EQ(list.lines, (Lines{"", longLine, std::string(threes, '3'), longLine}));
        // Capacity may exceed size by at most an eighth plus 16; for 200000 bytes that is 225016.
        // Growth across pieces must not leave large spare buffers behind.
        for (const std::string& line : list.lines) EXPECT_LE(line.capacity(), line.size() + line.size() / 8 + 16);
    }
}

// The second read replaces both the speed and all three lines of the first file.
TEST(ReadFile, SecondFileReplacesLinesAndSpeed) {
    test::TempDir dir;
    MusicList list(500);
    list.readFile(dir.write("a.txt", "100\n1\n2\n3\n"), false);
    list.readFile(dir.write("b.txt", "200\n4\n"), false);
    EXPECT_EQ(list.speed, 200);
    EXPECT_EQ(list.lines, (Lines{"", "4"}));
}

// add keeps "1 2 " with its trailing space, addk turns "tyu" into " 1 2 3 ", and clear empties the
// lines but keeps speed 500.
TEST(MusicListEditing, AddAddkAndClear) {
    MusicList list(500);
    list.add("1 2 ");
    list.addk("tyu");
    EXPECT_EQ(list.lines, (Lines{"1 2 ", " 1 2 3 "}));
    list.clear();
    EXPECT_TRUE(list.lines.empty());
    EXPECT_EQ(list.speed, 500);
}

TEST(ReadFile, ManyLinesAndBinaryBytesAreKeptAsTheyStand) {
    test::TempDir dir;
    std::string contents = "500\n";
    std::string binary("1\0\x80\xff 2", 7);
    contents += binary + "\n";
    for (int i = 0; i < 100000; ++i) contents += "1 2 3\n";
    MusicList list(500);
    list.readFile(dir.write("big.txt", contents), false);
    // That is 100002 lines: the empty rest of "500", the binary line and the 100000 copies. The
    // final line feed adds no line.
    ASSERT_EQ(list.lines.size(), 100002u);
    // NUL, 0x80 and 0xFF bytes come through byte for byte, with no decoding or truncation.
    EXPECT_EQ(list.lines[1], binary);
    EXPECT_EQ(list.lines.back(), "1 2 3");
}

}  // namespace
