// The directives through the pure schedule: each score's pass as exact ticks
// and messages, so what plays, exports and renders is pinned in one place.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/score_directives.h"
#include "music/pass_schedule.h"

namespace {

using Lines = std::vector<std::string>;

// "tick:voice message message ..." a step, the messages in hex (0: a rest),
// then "| speed S" when a step carries a tempo.
std::string dump(const musiclib::PassTimeline& pass) {
    std::string text;
    for (const musiclib::TimedStep& step : pass.steps) {
        char head[64];
        std::snprintf(head, sizeof head, "%lld:%d", static_cast<long long>(step.tick), step.voice);
        text += head;
        for (const std::uint32_t message : step.messages) {
            char hex[16];
            std::snprintf(hex, sizeof hex, " %x", message);
            text += hex;
        }
        if (step.speed != 0) text += " @" + std::to_string(step.speed);
        if (step.volumePercent != 100) text += " %" + std::to_string(step.volumePercent);
        text += "\n";
    }
    return text + "end " + std::to_string(pass.lengthTicks) +
           (pass.loopTick ? " loop " + std::to_string(*pass.loopTick) : std::string()) + "\n";
}

struct DirectedCase {
    const char* name;
    Lines lines;
    musiclib::PassStart start;
    const char* pass;
};

class DirectedPass : public testing::TestWithParam<DirectedCase> {};

TEST_P(DirectedPass, PlaysAsTheDirectivesSay) {
    const DirectedCase& c = GetParam();
    EXPECT_EQ(dump(musiclib::schedulePass(c.lines, 100, musiclib::kStandardKeys, c.start)), c.pass);
    // Nothing here is a problem.
    EXPECT_TRUE(musiclib::readDirectives(c.lines).problems.empty());
}

using musiclib::PassStart;

INSTANTIATE_TEST_SUITE_P(
    Scores, DirectedPass,
    testing::Values(
        // Comments are neither voices nor separators: the two voices pair.
        DirectedCase{"comments", {"# the theme", "1", "#", "3"}, PassStart::top,
                     "0:0 643c90\n0:1 644090\nend 32\n"},
        // An intro plays once; a later pass begins after the loop.
        DirectedCase{"introOnTheFirstPass", {"1 2", "", "#loop", "3"}, PassStart::top,
                     "0:0 643c90\n32:0 643e90\n64:0 644090\nend 96 loop 64\n"},
        DirectedCase{"loopOnLaterPasses", {"1 2", "", "#loop", "3"}, PassStart::loop,
                     "0:0 644090\nend 32 loop 0\n"},
        // A #loop inside a paragraph loops from the paragraph after it, on
        // the first pass and the later ones alike; with none after it, every
        // pass plays from the top.
        DirectedCase{"loopInsideAParagraph", {"1 2", "#loop", "3 4", "", "5"}, PassStart::top,
                     "0:0 643c90\n0:1 644090\n32:0 643e90\n32:1 644190\n64:0 644390\nend 96 loop 64\n"},
        DirectedCase{"loopInsideAParagraphLater", {"1 2", "#loop", "3 4", "", "5"}, PassStart::loop,
                     "0:0 644390\nend 32 loop 0\n"},
        DirectedCase{"loopInsideTheLastParagraph", {"1 2", "#loop", "3"}, PassStart::loop,
                     "0:0 643c90\n0:1 644090\n32:0 643e90\nend 64\n"},
        // A tempo holds from the paragraph after it, on every later pass too.
        DirectedCase{"tempo", {"1", "", "#tempo 250", "2", "", "#loop", "3"}, PassStart::top,
                     "0:0 643c90\n32:0 643e90 @250\n64:0 644090 @250\nend 96 loop 64\n"},
        DirectedCase{"tempoBeforeTheLoop", {"1", "", "#tempo 250", "2", "", "#loop", "3"}, PassStart::loop,
                     "0:0 644090 @250\nend 32 loop 0\n"},
        // 1=D: degree 1 sounds D; 1=G a fourth below.
        DirectedCase{"keyUp", {"#key 1=D", "1 3"}, PassStart::top, "0:0 643e90\n32:0 644290\nend 64\n"},
        DirectedCase{"keyDown", {"#key 1=G", "1"}, PassStart::top, "0:0 643790\nend 32\n"},
        DirectedCase{"keyFlat", {"#key 1=Bb", "1"}, PassStart::top, "0:0 643a90\nend 32\n"},
        // A program: a channel a voice, the program before the first note;
        // the other voice gets the piano on its own channel.
        DirectedCase{"program", {"#voice 2 program violin", "1", "5"}, PassStart::top,
                     "0:0 c0 643c90\n0:1 28c1 644391\nend 32\n"},
        DirectedCase{"programByNumber", {"#voice 1 program 81", "1"}, PassStart::top,
                     "0:0 50c0 643c90\nend 32\n"},
        // A program that changes is sent again before the voice's next note.
        DirectedCase{"programChanges", {"#voice 1 program 1", "1", "", "#voice 1 program square lead", "2"},
                     PassStart::top, "0:0 c0 643c90\n32:0 50c0 643e90\nend 64\n"},
        // Drums on channel 10: 1 kick, 2 snare, 3 closed hi-hat, 4, cowbell.
        DirectedCase{"drums", {"#voice 1 drums", "1 2 3 4,"}, PassStart::top,
                     "0:0 642499\n32:0 642699\n64:0 642a99\n96:0 643899\nend 128\n"},
        // A ninth voice and later skip channel 10.
        DirectedCase{"channelsSkipPercussion",
                     {"#voices 10", "#voice 10 program 1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1"},
                     PassStart::top,
                     "0:0 c0 643c90\n0:1 c1 643c91\n0:2 c2 643c92\n0:3 c3 643c93\n0:4 c4 643c94\n"
                     "0:5 c5 643c95\n0:6 c6 643c96\n0:7 c7 643c97\n0:8 c8 643c98\n0:9 ca 643c9a\nend 32\n"},
        // Held notes end where their step does, before the next step's notes.
        DirectedCase{"hold", {"#voice 1 hold", "1 [3 5] 0"}, PassStart::top,
                     "0:0 c0 643c90\n32:0 3c80 644090 644390\n64:0 4080 4380 0\nend 96\n"},
        DirectedCase{"holdEndsWithTheVoice", {"#voice 1 hold", "1 2-"}, PassStart::top,
                     "0:0 c0 643c90\n32:0 3c80 643e90\n96:0 3e80\nend 96\n"},
        // A share of the player's volume: 100 at 50%.
        DirectedCase{"volume", {"#voice 2 volume 50%", "1", "2"}, PassStart::top,
                     "0:0 c0 643c90\n0:1 c1 323e91 %50\nend 32\n"},
        // Three voices in one paragraph; without it, the third is a paragraph of its own.
        DirectedCase{"threeVoices", {"#voices 3", "1", "2", "3"}, PassStart::top,
                     "0:0 643c90\n0:1 643e90\n0:2 644090\nend 32\n"},
        DirectedCase{"twoVoicesByDefault", {"# two", "1", "2", "3"}, PassStart::top,
                     "0:0 643c90\n0:1 643e90\n32:0 644090\nend 64\n"},
        // A repeat with first and second endings: A B A C.
        DirectedCase{"endings",
                     {"#repeat 2", "1", "", "#ending 1", "2", "", "#ending 2", "3", "", "#end", "", "4"},
                     PassStart::top,
                     "0:0 643c90\n32:0 643e90\n64:0 643c90\n96:0 644090\n128:0 644190\nend 160\n"},
        // An ending for several times, and one for the last.
        DirectedCase{"endingForSeveralTimes",
                     {"#repeat 3", "1", "", "#ending 1-2", "2", "", "#ending 3", "3", "#end"}, PassStart::top,
                     "0:0 643c90\n32:0 643e90\n64:0 643c90\n96:0 643e90\n128:0 643c90\n160:0 644090\nend 192\n"},
        // A repeat before the loop is behind a later pass.
        DirectedCase{"repeatInTheIntro", {"#repeat 2", "1", "#end", "", "#loop", "2"}, PassStart::loop,
                     "0:0 643e90\nend 32 loop 0\n"},
        // What a repeat set on its last time holds after it.
        DirectedCase{"settingsFollowThePlaying",
                     {"#repeat 2", "#ending 1", "#key 1=D", "", "#ending 2", "#key 1=E", "#end", "1"},
                     PassStart::top, "0:0 644090\nend 32\n"}),
    [](const testing::TestParamInfo<DirectedCase>& info) { return std::string(info.param.name); });

TEST(DirectedPass, ScoresWithoutDirectivesTakeNoChannelAndNoProgram) {
    const musiclib::PassTimeline pass = musiclib::schedulePass({"1 2", "3"}, 79);
    for (const musiclib::TimedStep& step : pass.steps) {
        for (const std::uint32_t message : step.messages) EXPECT_EQ(message & 0xFF, 0x90u);
        EXPECT_EQ(step.speed, 0);
    }
}

TEST(DirectedPass, ADrumWithNoDrumIsARestAndAProblem) {
    const musiclib::VoiceSchedule drums = [] {
        musiclib::VoiceSchedule schedule;
        musiclib::VoiceInterpreter voice("1 2^^ 3", 100, musiclib::kStandardKeys, musiclib::StepMessages::kept,
                                         musiclib::VoiceSound{0, true});
        musiclib::Step step;
        while (voice.next(step)) schedule.steps.push_back(step);
        schedule.problems = voice.problems();
        return schedule;
    }();
    ASSERT_EQ(drums.steps.size(), 3u);
    EXPECT_EQ(drums.steps[1].messages, std::vector<std::uint32_t>{musiclib::kRest});
    ASSERT_EQ(drums.problems.size(), 1u);
    EXPECT_EQ(drums.problems[0].column, 3u);
    EXPECT_EQ(drums.problems[0].condition, musiclib::kNoSuchDrum);
}

TEST(DirectedPass, PassMillisecondsFollowTheTempos) {
    const musiclib::PassTimeline pass = musiclib::schedulePass({"1 2", "", "#tempo 250", "3 4"}, 100);
    EXPECT_DOUBLE_EQ(musiclib::passMilliseconds(pass, 500, 64), 1000);
    EXPECT_DOUBLE_EQ(musiclib::passMilliseconds(pass, 500, 128), 1500);
}

// A later pass's existence is found through the repeats: the last voice
// line is followed by an #end that goes back.
TEST(DirectedPass, NextTickSeesTheParagraphsARepeatGoesBackTo) {
    const Lines lines{"#repeat 2", "1", "#end"};
    musiclib::PassSchedule schedule(lines);
    musiclib::TimedStep step;
    std::vector<std::int64_t> ticks;
    while (const auto tick = schedule.nextTick()) {
        ticks.push_back(*tick);
        ASSERT_TRUE(schedule.next(step, 100));
    }
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{0, 32}));
}

struct ProblemCase {
    const char* name;
    Lines lines;
    std::size_t line, column;
    const char* words;  // a part of the message
};

class DirectiveProblems : public testing::TestWithParam<ProblemCase> {};

TEST_P(DirectiveProblems, AreFoundWhereTheyStand) {
    const ProblemCase& c = GetParam();
    const musiclib::ScoreDirectives found = musiclib::readDirectives(c.lines);
    ASSERT_FALSE(found.problems.empty());
    EXPECT_EQ(found.problems[0].line, c.line);
    EXPECT_EQ(found.problems[0].column, c.column);
    EXPECT_NE(found.problems[0].message.find(c.words), std::string::npos) << found.problems[0].message;
}

INSTANTIATE_TEST_SUITE_P(
    Scores, DirectiveProblems,
    testing::Values(ProblemCase{"misspelt", {"1", "#lop"}, 1, 2, "did you mean #loop?"},
                    ProblemCase{"misspeltProgram", {"#voice 1 program vilin"}, 0, 18, "did you mean Violin?"},
                    ProblemCase{"misspeltSetting", {"#voice 1 drum"}, 0, 10, "did you mean drums?"},
                    ProblemCase{"tempoOfNothing", {"#tempo 0"}, 0, 8, "the milliseconds a beat"},
                    ProblemCase{"noKey", {"#key 1=H"}, 0, 8, "\"H\" is no key"},
                    ProblemCase{"voiceSeventeen", {"#voice 17 hold"}, 0, 8, "a voice's number"},
                    ProblemCase{"nestedRepeat", {"#repeat 2", "#repeat 2", "#end"}, 1, 2, "inside a #repeat"},
                    ProblemCase{"unclosedRepeat", {"#repeat 2", "1"}, 0, 2, "has no #end"},
                    ProblemCase{"endingPastTheTimes", {"#repeat 2", "#ending 3", "#end"}, 1, 9, "not times"},
                    ProblemCase{"endAlone", {"1", "#end"}, 1, 2, "#end without a #repeat"},
                    ProblemCase{"secondLoop", {"#loop", "1", "#loop", "2"}, 2, 2, "a second #loop"},
                    ProblemCase{"nothingToLoop", {"1", "#loop"}, 1, 2, "no voice follows #loop"},
                    ProblemCase{"commentNamedLikeADirective", {"# loop", "1"}, 0, 3, "a comment"}),
    [](const testing::TestParamInfo<ProblemCase>& info) { return std::string(info.param.name); });

TEST(DirectiveProblems, AProblemsDirectiveIsLeftOut) {
    // The misspelt program does not hold, and the tempo after it does.
    const musiclib::ScoreDirectives found = musiclib::readDirectives({"#voice 1 program vilin", "#tempo 300", "1"});
    ASSERT_EQ(found.directives.size(), 1u);
    EXPECT_EQ(found.directives[0].kind, musiclib::DirectiveKind::tempo);
}

TEST(GmPrograms, AnswerToTheirNamesInTheFormsPeopleUse) {
    EXPECT_EQ(musiclib::gmProgramByName("Lead 1 (square)"), 80);
    EXPECT_EQ(musiclib::gmProgramByName("square lead"), 80);
    EXPECT_EQ(musiclib::gmProgramByName("VIOLIN"), 40);
    EXPECT_EQ(musiclib::gmProgramByName("acoustic bass"), 32);
    EXPECT_EQ(musiclib::gmProgramByName("strings"), 48);
    EXPECT_EQ(musiclib::gmProgramByName("gunshot"), 127);
    EXPECT_FALSE(musiclib::gmProgramByName("kazoo"));
    EXPECT_EQ(musiclib::gmProgramName(80), "Lead 1 (square)");
}

}  // namespace
