#include <gtest/gtest.h>

#include "music/keyboard_notation.h"
#include "music/pass_schedule.h"

namespace {

using Lines = std::vector<std::string>;

// A step as "voice:line@tick+length keys", a rest as "r": easy to read in a table.
std::string describe(const musiclib::TimedStep& step) {
    std::string text = std::to_string(step.voice) + ":" + std::to_string(step.line) + "@" +
                       std::to_string(step.tick) + "+" + std::to_string(step.length);
    for (const std::uint32_t message : step.messages) {
        text += message == musiclib::kRest ? " r" : " " + std::to_string(message >> 8 & 0xFF);
    }
    return text;
}

struct PassCase {
    std::string name;
    Lines lines;
    std::vector<std::string> steps;
    std::int64_t length;
};

void PrintTo(const PassCase& c, std::ostream* out) { *out << c.name; }

class PassScheduleTest : public testing::TestWithParam<PassCase> {};

TEST_P(PassScheduleTest, OneTimelineForTheWholePass) {
    const musiclib::PassTimeline pass = musiclib::schedulePass(GetParam().lines, 79);
    std::vector<std::string> steps;
    for (const musiclib::TimedStep& step : pass.steps) steps.push_back(describe(step));
    EXPECT_EQ(steps, GetParam().steps);
    EXPECT_EQ(pass.lengthTicks, GetParam().length);
}

Lines keyboardLines(const Lines& keys) {
    Lines lines;
    for (const std::string& line : keys) lines.push_back(key2num(line));
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassScheduleTest,
    testing::Values(
        PassCase{"noLines", {}, {}, 0},
        PassCase{"onlyEmptyLines", {"", "", ""}, {}, 0},
        // The two voices start together; the next paragraph waits for the longer.
        PassCase{"unequalVoices",
                 {"", "1 2", "5--", "", "3"},
                 {"0:1@0+32 60", "1:2@0+96 67", "0:1@32+32 62", "0:4@96+32 64"},
                 128},
        PassCase{"secondVoiceShorter",
                 {"1-- 2", "3", "4"},
                 {"0:0@0+96 60", "1:1@0+32 64", "0:0@96+32 62", "0:2@128+32 65"},
                 160},
        // A line alone is a paragraph of one voice, also without an empty line between.
        PassCase{"oneVoiceParagraphs",
                 {"1", "", "2_", "", "", "3."},
                 {"0:0@0+32 60", "0:2@32+16 62", "0:5@48+48 64"},
                 96},
        PassCase{"threeLinesPairTheFirstTwo",
                 {"1", "2", "3"},
                 {"0:0@0+32 60", "1:1@0+32 62", "0:2@32+32 64"},
                 64},
        PassCase{"chordsAndRests",
                 {"[1 3 5]- 0", "0 6,"},
                 {"0:0@0+64 60 64 67", "1:1@0+32 r", "1:1@32+32 57", "0:0@64+32 r"},
                 96},
        // Steps of length 0 all start at the same tick, in voice order.
        PassCase{"zeroLengthSteps",
                 {"1______ 2", "3"},
                 {"0:0@0+0 60", "0:0@0+32 62", "1:1@0+32 64"},
                 32},
        // Marks that lengthen no step add nothing; voices without steps take no time.
        PassCase{"voicesThatTakeNoTime",
                 {"1 - -", "", "[1 3", "- -", "", " ", "2"},
                 {"0:0@0+32 60", "1:6@32+32 62"},
                 64},
        // Translated lines keep their places: " " is a voice that pairs.
        PassCase{"keyboardNotation",
                 keyboardLines({" ", "ty", "e", " ", "q"}),
                 {"1:1@0+32 60", "1:1@32+32 62", "0:2@64+32 57", "0:4@96+32 53"},
                 128}),
    [](const testing::TestParamInfo<PassCase>& info) { return info.param.name; });

TEST(PassSchedule, NextTickNamesEachStartWithoutBeginningAParagraph) {
    const Lines lines = {"1 2", "", "3"};
    musiclib::PassSchedule schedule(lines);
    musiclib::TimedStep step;
    std::vector<std::int64_t> ticks;
    while (const auto tick = schedule.nextTick()) {
        ticks.push_back(*tick);
        ASSERT_TRUE(schedule.next(step, 79));
        EXPECT_EQ(step.tick, *tick);
    }
    EXPECT_FALSE(schedule.next(step, 79));
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{0, 32, 64}));
    EXPECT_EQ(schedule.endTick(), 96);
}

TEST(PassSchedule, AParagraphTakesTheVelocityOfWhenItBegins) {
    const Lines lines = {"1 2", "3", "", "4"};
    musiclib::PassSchedule schedule(lines);
    musiclib::TimedStep step;
    std::vector<std::uint32_t> velocities;
    int velocity = 50;
    while (schedule.next(step, velocity)) {
        velocities.push_back(step.messages[0] >> 16);
        velocity = 90;  // changed while the first paragraph plays
    }
    EXPECT_EQ(velocities, (std::vector<std::uint32_t>{50, 50, 50, 90}));
}

TEST(PassSchedule, TellsOfEachVoiceOnceItHasBeenRead) {
    const Lines lines = {"1 x", "2", "", "[3"};
    musiclib::PassSchedule schedule(lines);
    std::vector<std::pair<std::size_t, std::size_t>> ended;  // line, problems
    schedule.onVoiceEnd([&](std::size_t line, const musiclib::VoiceInterpreter& voice) {
        ended.emplace_back(line, voice.problemCount());
    });
    musiclib::TimedStep step;
    while (schedule.next(step, 79)) {
    }
    // The first voice's last step is taken first, so it is read to its end first.
    EXPECT_EQ(ended, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 0}, {3, 0}}));
}

TEST(PassSchedule, StartsFromAGivenLine) {
    const Lines lines = {"1", "", "2", "3"};
    musiclib::PassSchedule schedule(lines, musiclib::kStandardKeys, 2);
    musiclib::TimedStep step;
    ASSERT_TRUE(schedule.next(step, 79));
    EXPECT_EQ(describe(step), "0:2@0+32 62");
}

}  // namespace
