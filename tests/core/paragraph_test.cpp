/*
 * Checks how nextParagraph groups score lines into paragraphs of one or two voices. A helper walks
 * the lines from index 0, and each paragraph found tells where to resume. The cases show that
 * empty lines separate paragraphs, that two adjacent lines pair while a third starts a new
 * paragraph, and that a line holding only spaces counts as a voice.
 */
#include <gtest/gtest.h>

#include "music/pass_schedule.h"

namespace {

using Lines = std::vector<std::string>;
// A paragraph as the texts of its two voices ("" for none).
using Pair = std::pair<std::string, std::string>;

// Calls nextParagraph until it returns nothing. It maps each paragraph's first and optional second
// line index to the texts of those lines.
std::vector<Pair> paragraphsOf(const Lines& lines) {
    std::vector<Pair> pairs;
    std::size_t i = 0;
    while (const auto paragraph = musiclib::nextParagraph(lines, i)) {
        // A paragraph of one voice records "" as its second text.
        pairs.emplace_back(lines[paragraph->first], paragraph->second ? lines[*paragraph->second] : "");
        // The resume index must grow on every paragraph, which also guarantees that the loop ends.
        EXPECT_GT(paragraph->next, i);
        i = paragraph->next;
    }
    return pairs;
}

// One case: its name, the score lines, and the voice texts of each paragraph in order.
struct PairingCase {
    std::string name;
    Lines lines;
    std::vector<Pair> paragraphs;
};

// Names a failing case by its name in gtest output.
void PrintTo(const PairingCase& c, std::ostream* out) { *out << c.name; }

class PairingTest : public testing::TestWithParam<PairingCase> {};

TEST_P(PairingTest, FormsParagraphs) { EXPECT_EQ(paragraphsOf(GetParam().lines), GetParam().paragraphs); }

// The lambda turns each case's name into its test name, so the names must stay valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, PairingTest,
    testing::Values(
        PairingCase{"mixed",
                    {"1 2", "5 5", "", "3", "", "4 4", "6 6", "7"},
                    {{"1 2", "5 5"}, {"3", ""}, {"4 4", "6 6"}, {"7", ""}}},
        PairingCase{"threeLines", {"1", "2", "3"}, {{"1", "2"}, {"3", ""}}},
        PairingCase{"allEmpty", {"", "", ""}, {}},
        PairingCase{"noLines", {}, {}},
        PairingCase{"firstEmpty", {"", "1", "2"}, {{"1", "2"}}},
        PairingCase{"oneSpaceIsAVoice", {" ", "1", "", " "}, {{" ", "1"}, {" ", ""}}},
        PairingCase{"manySeparators", {"1", "", "", "", "2", "3", "", "4"}, {{"1", ""}, {"2", "3"}, {"4", ""}}},
        PairingCase{"keyboardFile", {" ", " 1 2 ", " 3 ", " "}, {{" ", " 1 2 "}, {" 3 ", " "}}}),
    [](const testing::TestParamInfo<PairingCase>& info) { return info.param.name; });

}  // namespace
