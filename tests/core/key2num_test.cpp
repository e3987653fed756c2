/*
 * Checks that key2num turns a line of keyboard notation into numbered notation, first through a
 * table of single translations and then by scheduling each white key as a one-note voice and
 * checking that the MIDI keys rise. The table shows that the output always begins and ends with a
 * space, that each note gets a leading space, and that marks stay after their note.
 */
#include <gtest/gtest.h>

#include "music/keyboard_notation.h"
#include "music/voice.h"

namespace {

// One table row: the keys as typed, and the numbered text key2num must return for them.
struct Translation {
    std::string keyboard;
    std::string numbered;
};

// Makes a failing row show in gtest output as its keyboard text instead of raw bytes.
void PrintTo(const Translation& c, std::ostream* out) { *out << c.keyboard; }

class Key2NumTest : public testing::TestWithParam<Translation> {};

TEST_P(Key2NumTest, TranslatesLine) { EXPECT_EQ(key2num(GetParam().keyboard), GetParam().numbered); }

// Even "" gives " ". A shifted letter adds '#', 'm' and '=' both become the rest 0, and a tab
// passes through untouched.
INSTANTIATE_TEST_SUITE_P(Cases, Key2NumTest,
                         testing::Values(Translation{"tyu", " 1 2 3 "},        //
                                         Translation{"T", " 1# "},             //
                                         Translation{"!", " 1,,# "},           //
                                         Translation{"[tu]", " [ 1 3] "},      //
                                         Translation{"t-y.", " 1- 2. "},       //
                                         Translation{"m", " 0 "},              //
                                         Translation{"=", " 0 "},              //
                                         Translation{"", " "},                 //
                                         Translation{"0", " 3, "},             //
                                         Translation{"9", " 2, "},             //
                                         Translation{"U", " 3# "},             //
                                         Translation{"A", " 7# "},             //
                                         Translation{"M", " 0# "},             //
                                         Translation{"t,", " 1, "},            //
                                         Translation{"t#", " 1# "},            //
                                         Translation{"^", " 6,,# "},           //
                                         Translation{"@$%*(", " 2,,# 4,,# 5,,# 1,# 2,# "},
                                         Translation{"a&\tb", " 7&\t 6^^ "},   //
                                         Translation{"t _|]", " 1 _|] "}));

// Read in keyboard order, the white keys climb one degree at a time from
// degree 1 two rows down to degree 7 two rows up.
TEST(Key2Num, WhiteKeysClimbInKeyboardOrder) {
    const std::string order = "1234567890qwertyuiopasdfghjklzxcvbn";
    std::vector<int> keys;
    for (const char c : order) {
        // A single key must schedule as exactly one step, or the key read below would belong to
        // some other note.
        const musiclib::VoiceSchedule schedule = musiclib::scheduleVoice(key2num(std::string(1, c)), 100);
        ASSERT_EQ(schedule.steps.size(), 1u) << c;
        // A short message packs status in the low byte, key in the next and velocity above it, so
        // bits 8 to 15 are the key: 0x4F3C90 is key 0x3C, which is 60.
        keys.push_back(static_cast<int>(schedule.steps[0].messages.at(0) >> 8 & 0xFF));
    }
    ASSERT_EQ(keys.size(), 35u);
    // The 35 keys run from 36 for '1', through 60 for 't' at index 14, up to 95 for 'n'.
    EXPECT_EQ(keys.front(), 36);
    EXPECT_EQ(keys[14], 60);  // t
    EXPECT_EQ(keys.back(), 95);
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_GT(keys[i], keys[i - 1]) << order[i];
}

}  // namespace
