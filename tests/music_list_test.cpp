/*
 * Checks MusicList reading and editing. readFile takes a leading integer from the file into speed
 * and the remaining text into lines. The parameterized cases cover line endings, white space,
 * out-of-range numbers and text that is not a number. Other tests cover the keyboard flag, a file
 * that does not exist, repeated reads, add, addk and clear. Each expected result is what the table
 * or test states.
 */
#include <gtest/gtest.h>

#include <climits>

#include "music.h"
#include "support.h"

namespace {

using Lines = std::vector<std::string>;

// One parameterized case; name becomes the test name through the generator at the end of
// INSTANTIATE_TEST_SUITE_P.
struct FileCase {
    std::string name;
    std::string contents;
    std::int32_t speed;  // after reading into a list whose speed was 77
    Lines lines;
};

// googletest calls this to print a parameter in failure output, so only the case name is shown,
// not its contents.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class ReadFileTest : public testing::TestWithParam<FileCase> {};

// Starting from speed 77 and a leftover line shows that reading replaces every line and what it
// leaves in speed.
TEST_P(ReadFileTest, ReadsSpeedAndLines) {
    test::TempDir dir;
    MusicList list(77);
    list.add("left over");
    list.readFile(dir.write("score.txt", GetParam().contents), false);
    EXPECT_EQ(list.speed, GetParam().speed);
    EXPECT_EQ(list.lines, GetParam().lines);
}

// By this table, text after the number on its first line becomes the first line, and a negative
// speed such as -400 comes out as 400 with translated lines. A file with no number keeps speed 77,
// text that is not a number gives speed 0 and no lines, and values out of range, or the smallest
// int, give INT_MAX. A lone carriage return does not end a line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFileTest,
    testing::Values(
        FileCase{"numbered", "500\n1 2\n3 4\n", 500, {"", "1 2", "3 4"}},
        FileCase{"keyboard", "-400\ntyu\n", 400, {" ", " 1 2 3 "}},
        FileCase{"restOfFirstLine", "500 1 2 3\n", 500, {" 1 2 3"}},
        FileCase{"lastLineWithoutLineFeed", "500\n1\n2", 500, {"", "1", "2"}},
        FileCase{"endsAfterInteger", "500", 500, {}},
        FileCase{"digitsThenText", "12abc\n1\n", 12, {"abc", "1"}},
        FileCase{"crlf", "500\r\n1 2\r\n\r\n3\r\n", 500, {"", "1 2", "", "3"}},
        FileCase{"leadingWhiteSpace", "  \n\t 250\n1\n", 250, {"", "1"}},
        FileCase{"empty", "", 77, {}},
        FileCase{"onlyWhiteSpace", " \n\n\t", 77, {}},
        FileCase{"notANumber", "abc\n1 2\n", 0, {}},
        FileCase{"loneMinus", "-\n1 2\n", 0, {}},
        FileCase{"tooLarge", "99999999999\n1 2\n", INT_MAX, {}},
        FileCase{"tooSmall", "-99999999999\n1 2\n", INT_MAX, {}},
        FileCase{"smallest", "-2147483648\nt\n", INT_MAX, {" ", " 1 "}},
        FileCase{"largest", "2147483647\n1\n", INT_MAX, {"", "1"}},
        FileCase{"zero", "0\n1\n", 0, {"", "1"}},
        FileCase{"fortyDigits", "1234567890123456789012345678901234567890\n1\n", INT_MAX, {}},
        FileCase{"crOnlyLineEnds", "500\r1 2\r3\r", 500, {"\r1 2\r3"}}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// The keyboard flag translates lines even when the speed in the file is positive.
TEST(ReadFile, KeyboardFlagTranslatesWhateverTheSign) {
    test::TempDir dir;
    MusicList list(500);
    list.readFile(dir.write("k.txt", "300\nty\n"), true);
    EXPECT_EQ(list.speed, 300);
    EXPECT_EQ(list.lines, (Lines{" ", " 1 2 "}));
}

// A file that cannot be read empties the lines, keeps speed 321 and gives exactly one message
// naming the path.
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

// The second read replaces both the lines and the speed of the first.
TEST(ReadFile, SecondFileReplacesLinesAndSpeed) {
    test::TempDir dir;
    MusicList list(500);
    list.readFile(dir.write("a.txt", "100\n1\n2\n3\n"), false);
    list.readFile(dir.write("b.txt", "200\n4\n"), false);
    EXPECT_EQ(list.speed, 200);
    EXPECT_EQ(list.lines, (Lines{"", "4"}));
}

// add keeps its text as given, including the trailing space. addk turns "tyu" into the same " 1 2
// 3 " the keyboard files produce. clear empties the lines but keeps the speed.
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
    // Seven bytes with an embedded NUL, so the explicit length is needed to keep everything after
    // it.
    std::string binary("1\0\x80\xff 2", 7);
    contents += binary + "\n";
    for (int i = 0; i < 100000; ++i) contents += "1 2 3\n";
    MusicList list(500);
    list.readFile(dir.write("big.txt", contents), false);
    // 100002 lines: the empty remainder of the first line, the binary line and the 100000 repeated
    // ones.
    ASSERT_EQ(list.lines.size(), 100002u);
    EXPECT_EQ(list.lines[1], binary);
    EXPECT_EQ(list.lines.back(), "1 2 3");
}

}  // namespace
