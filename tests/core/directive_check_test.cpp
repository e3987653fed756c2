// What a check of a score with directive lines tells: the directives' own
// problems where they stand in the file, the voices as the directives make
// them sound, the paragraphs as the directives form them, and music on the
// tempo line. Each problem is pinned whole: place, words and hint.
#include <gtest/gtest.h>

#include <sstream>

#include "music/score_check.h"

namespace {

using musiclib::Severity;

// One expected problem, field for field as in ScoreProblem. Line and column are where the check
// points in the file, and the message and hint are compared as whole strings, so any change of
// wording fails the case.
struct Told {
    Severity severity;
    std::size_t line;
    std::size_t column;
    std::string message;
    std::string hint;
};

// A named score with the problems its check must give, in the order that check.problems lists
// them; an empty list means the score must check with no problem at all, warnings included.
struct DirectedCheckCase {
    std::string name;
    std::string score;
    std::vector<Told> problems;
};

// Lets gtest print a failing case by its name alone rather than by the struct's bytes.
void PrintTo(const DirectedCheckCase& c, std::ostream* out) { *out << c.name; }

// Each problem formatted under the name song.txt, one to a line; it serves only as failure output,
// so a mismatch in count shows everything the check said.
std::string all(const musiclib::ScoreCheck& check) {
    std::string text;
    for (const musiclib::ScoreProblem& problem : check.problems) {
        text += musiclib::formatScoreProblem("song.txt", problem) + "\n";
    }
    return text;
}

// Every case is checked from memory under the same name and with the same arguments, so the cases
// differ in their score text alone.
musiclib::ScoreCheck checked(const std::string& score) {
    std::istringstream text(score);
    return musiclib::checkScore(text, false, "song.txt", {});
}

// Each INSTANTIATE below feeds its cases to the one test and names each run after its case.
class DirectedCheckTest : public testing::TestWithParam<DirectedCheckCase> {};

// The count is compared first, with ASSERT, so that a shorter list is never indexed past its end;
// then each field is compared in turn, with the index streamed so that a failure names which
// problem differs.
TEST_P(DirectedCheckTest, TellsEachProblemWhereItWasWritten) {
    const musiclib::ScoreCheck check = checked(GetParam().score);
    const std::vector<Told>& expected = GetParam().problems;
    ASSERT_EQ(check.problems.size(), expected.size()) << all(check);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const musiclib::ScoreProblem& found = check.problems[i];
        EXPECT_EQ(found.severity, expected[i].severity) << i;
        EXPECT_EQ(found.line, expected[i].line) << i;
        EXPECT_EQ(found.column, expected[i].column) << i;
        EXPECT_EQ(found.message, expected[i].message) << i;
        EXPECT_EQ(found.hint, expected[i].hint) << i;
    }
}

// Short names, so that the expected tables read as rows.
constexpr Severity kError = Severity::error;
constexpr Severity kWarning = Severity::warning;

// The hint for any unknown directive name, whether or not a nearby name is offered.
const std::string kDirectives =
    "the directives are #loop, #tempo MS, #key 1=D, #voices N, #voice N program P, #voice N drums, "
    "#voice N hold, #voice N ring, #voice N volume P%, #repeat N, #ending N and #end; "
    "'# ' with a space begins a comment";
// The hint for a bad #tempo value and for a bare #tempo; #tempo with extra words gets a hint of
// its own.
const std::string kTempoForm = "write #tempo MS, the milliseconds a beat, as in #tempo 400";
// The hint for #key, both for an unknown note name and for a missing degree.
const std::string kKeyForm = "#key 1=D: the key degree 1 sounds, C D E F G A B with # or b";
// The hint for #ending, both when its times pass the repeat's count and when they overlap an
// earlier #ending.
const std::string kEndingForm =
    "#ending T: the times of the repeat, 1 to 2, that play the paragraphs after it, as in #ending 1 or "
    "#ending 1-2,4";
const std::string kInside = "put a blank line before it, so that the paragraph ends there and line 4 begins the next";

// Scores that must check with no problem. The keyboard case puts a directive on a negative tempo
// line, where the TempoLine cases show that music would be told. In the last case 5^^^^^ is key
// 127 in C, but 129 in D, as keyPastMidi shows; the #key 1=D written after the note inside the
// repeat must not reach it, so nothing is told.
INSTANTIATE_TEST_SUITE_P(
    Correct, DirectedCheckTest,
    testing::Values(
        // As a program playing it reads it: an instrument, drums, an intro and a loop.
        DirectedCheckCase{"programDrumsAndLoop", "300\n#voice 1 program violin\n#voice 2 drums\n1\n1\n\n#loop\n3\n", {}},
        DirectedCheckCase{"everyDirective",
                          "500\n# the theme, twice\n#tempo 400\n#key 1=Bb\n#voices 3\n#voice 1 program square lead\n"
                          "#voice 2 drums\n#voice 3 hold\n#voice 3 volume 60%\n#voice 3 ring\n1 2\n1 3\n5, 5,\n\n"
                          "#loop\n#repeat 2\n3\n1\n1\n\n#ending 1\n4\n2\n5\n\n#ending 2\n5\n3\n1\n#end\n",
                          {}},
        // Three voices a paragraph, as #voices says: no word of pairing.
        DirectedCheckCase{"threeVoices", "500\n#voices 3\n1\n2\n3\n\n4\n5\n6\n", {}},
        // Comments go anywhere, inside a paragraph too, and after the tempo.
        DirectedCheckCase{"comments", "500 # the theme\n1\n#\n  # the bass\n2\n", {}},
        DirectedCheckCase{"keyboardNotation", "-300 #voice 1 program violin\n#loop\nqwe\nrty\n", {}},
        // Each time of a repeat begins with the settings of its #repeat, so the
        // key set after the note does not reach it.
        DirectedCheckCase{"keyAfterTheNoteInARepeat", "500\n#repeat 2\n5^^^^^\n\n#key 1=D\n#end\n", {}}),
    [](const testing::TestParamInfo<DirectedCheckCase>& info) { return info.param.name; });

// Errors in the directive lines, their columns counted from 1 at the word at fault: in "#tempo 0"
// the 0 is at column 8, and in "#voice 1 program vilin" the name is at column 18. A problem with
// the name itself points at column 2, after the #, and on the tempo line "500 #tmpo" gives column
// 6. With the mark before it, the two spaces put the name at 7. Misspelt names get a nearest name;
// #xyz gets none. The one warning is a comment whose first word is a directive's name.
INSTANTIATE_TEST_SUITE_P(
    Directives, DirectedCheckTest,
    testing::Values(
        DirectedCheckCase{"misspeltName", "500\n#tmpo 300\n1\n",
                          {{kError, 2, 2, "#tmpo is no directive: did you mean #tempo?", kDirectives}}},
        DirectedCheckCase{"noSuchName", "\n\n500\n#xyz\n1\n", {{kError, 4, 2, "#xyz is no directive", kDirectives}}},
        // On the tempo line, columns count from the line's start.
        DirectedCheckCase{"onTheTempoLine", "500 #tmpo 300\n1\n",
                          {{kError, 1, 6, "#tmpo is no directive: did you mean #tempo?", kDirectives}}},
        DirectedCheckCase{"afterAByteOrderMark", "\xEF\xBB\xBF" "500  #tmpo 300\n1\n",
                          {{kError, 1, 7, "#tmpo is no directive: did you mean #tempo?", kDirectives}}},
        DirectedCheckCase{"tempoOfNothing", "500\n#tempo 0\n1\n",
                          {{kError, 2, 8, "\"0\" is not the milliseconds a beat, 1 to 16777", kTempoForm}}},
        DirectedCheckCase{"tempoMissing", "500\n#tempo\n1\n",
                          {{kError, 2, 7, "#tempo needs the milliseconds a beat", kTempoForm}}},
        DirectedCheckCase{"tempoAndMore", "500\n#tempo 300 fast\n1\n",
                          {{kError, 2, 12, "#tempo takes no more than this: #tempo MS",
                            "remove \"fast\"; one directive a line"}}},
        DirectedCheckCase{"noSuchKey", "500\n#key 1=H\n1\n", {{kError, 2, 8, "\"H\" is no key", kKeyForm}}},
        DirectedCheckCase{"keyWithoutDegree", "500\n#key D\n1\n",
                          {{kError, 2, 6, "#key needs the key degree 1 sounds, as 1=D", kKeyForm}}},
        DirectedCheckCase{"seventeenVoices", "500\n#voices 17\n1\n",
                          {{kError, 2, 9, "\"17\" is not a number of voices, 1 to 16",
                            "write #voices N: how many voices a paragraph holds, 1 to 16"}}},
        DirectedCheckCase{"voiceSeventeen", "500\n#voice 17 hold\n1\n",
                          {{kError, 2, 8, "\"17\" is not a voice's number, 1 to 16",
                            "write #voice N SETTING, N the voice's place in its paragraph, 1 to 16"}}},
        DirectedCheckCase{"voiceWithoutSetting", "500\n#voice 1\n1\n",
                          {{kError, 2, 9, "#voice 1 needs a setting",
                            "write program P, drums, hold, ring or volume P% after it"}}},
        DirectedCheckCase{"misspeltSetting", "500\n#voice 1 drum\n1\n",
                          {{kError, 2, 10, "\"drum\" is no setting of a voice: did you mean drums?",
                            "a voice takes program P, drums, hold, ring or volume P%"}}},
        DirectedCheckCase{"misspeltProgram", "500\n#voice 1 program vilin\n1\n",
                          {{kError, 2, 18, "\"vilin\" is no GM program: did you mean Violin?",
                            "write a GM name, as in violin, square lead or acoustic bass, or its number, 1 to 128"}}},
        DirectedCheckCase{"programPastGM", "500\n#voice 1 program 129\n1\n",
                          {{kError, 2, 18, "\"129\" is no GM program: they are 1 to 128",
                            "write its number, 1 to 128, as GM counts, or its name"}}},
        DirectedCheckCase{"volumeTooLoud", "500\n#voice 1 volume 300%\n1\n",
                          {{kError, 2, 17, "#voice N volume needs a share of the player's volume, 0% to 200%",
                            "write as in #voice 1 volume 60%"}}},
        DirectedCheckCase{"repeatNoTimes", "500\n#repeat 0\n1\n",
                          {{kError, 2, 9, "\"0\" is not how many times, 1 to 64",
                            "write #repeat N: the paragraphs up to #end play N times"}}},
        DirectedCheckCase{"repeatInARepeat", "500\n#repeat 2\n1\n\n#repeat 2\n2\n#end\n",
                          {{kError, 5, 2, "a #repeat inside a #repeat",
                            "close the first with #end before the second"}}},
        DirectedCheckCase{"repeatWithoutEnd", "500\n#repeat 2\n1\n",
                          {{kError, 2, 2, "#repeat 2 has no #end",
                            "write #end after the paragraphs to repeat; the repeat is left out"}}},
        DirectedCheckCase{"endingOutsideARepeat", "500\n#ending 1\n1\n",
                          {{kError, 2, 2, "#ending outside a #repeat",
                            "put the endings between #repeat N and its #end"}}},
        DirectedCheckCase{"endingPastTheTimes", "500\n#repeat 2\n1\n\n#ending 3\n2\n#end\n",
                          {{kError, 5, 9, "\"3\" is not times of this #repeat 2", kEndingForm}}},
        DirectedCheckCase{"endingsOnOneTime", "500\n#repeat 2\n#ending 1-2\n1\n\n#ending 2\n2\n#end\n",
                          {{kError, 6, 9, "an earlier #ending of this repeat already plays on one of these times",
                            kEndingForm}}},
        DirectedCheckCase{"endWithoutRepeat", "500\n1\n\n#end\n",
                          {{kError, 4, 2, "#end without a #repeat",
                            "remove it, or put #repeat N where the repeat begins"}}},
        DirectedCheckCase{"secondLoop", "500\n#loop\n1\n\n#loop\n2\n",
                          {{kError, 5, 2, "a second #loop: a score loops from one place",
                            "keep the #loop where every later pass should begin"}}},
        DirectedCheckCase{"loopInARepeat", "500\n#repeat 2\n#loop\n1\n#end\n",
                          {{kError, 3, 2, "#loop inside a #repeat", "put #loop before the #repeat or after its #end"}}},
        DirectedCheckCase{"nothingToLoop", "500\n1\n\n#loop\n",
                          {{kError, 4, 2, "no voice follows #loop, so nothing would loop",
                            "put #loop before the paragraph that every later pass begins with"}}},
        DirectedCheckCase{"commentNamedLikeADirective", "500\n# loop\n1\n",
                          {{kWarning, 2, 3,
                            "a comment that begins with the directive name loop: it is a comment, and does nothing",
                            "for the directive write #loop without the space"}}}),
    [](const testing::TestParamInfo<DirectedCheckCase>& info) { return info.param.name; });

// A directive that moves the pass or shapes paragraphs, between two voices
// of one paragraph, holds from after the paragraph: what the pass then does.
INSTANTIATE_TEST_SUITE_P(
    InsideAParagraph, DirectedCheckTest,
    testing::Values(
        DirectedCheckCase{"loop", "500\n1\n#loop\n2\n\n3\n",
                          {{kWarning, 3, 1,
                            "#loop stands inside a paragraph, between line 2 and line 4: the first pass loops from "
                            "the next paragraph, and every later pass begins with line 4 alone",
                            kInside}}},
        DirectedCheckCase{"repeat", "500\n1\n#repeat 2\n2\n\n3\n#end\n",
                          {{kWarning, 3, 1,
                            "#repeat 2 stands inside a paragraph, between line 2 and line 4: the repeat begins with "
                            "the next paragraph the first time, and with line 4 alone every later time",
                            kInside}}},
        DirectedCheckCase{"end", "500\n#repeat 2\n1\n  #end\n2\n\n3\n",
                          {{kWarning, 4, 3,
                            "#end stands inside a paragraph, between line 3 and line 5: it takes effect from the next "
                            "paragraph: the repeat goes back once the whole paragraph has played",
                            "put a blank line before it, so that the paragraph ends there and line 5 begins the next"}}},
        DirectedCheckCase{"firstEnding", "500\n#repeat 2\n1\n#ending 1\n2\n\n#ending 2\n3\n#end\n",
                          {{kWarning, 4, 1,
                            "#ending 1 stands inside a paragraph, between line 3 and line 5: the paragraph plays "
                            "whole on every time of the repeat, and the ending takes effect from the next paragraph",
                            "put a blank line before it, so that the paragraph ends there and line 5 begins the next"}}},
        DirectedCheckCase{"laterEnding", "500\n#repeat 2\n1\n\n#ending 1\n2\n#ending 2\n3\n#end\n",
                          {{kWarning, 7, 1,
                            "#ending 2 stands inside a paragraph, between line 6 and line 8: the paragraph plays "
                            "whole on every time of the repeat, and the ending takes effect from the next paragraph; "
                            "a time that skips to it begins with line 8 alone",
                            "put a blank line before it, so that the paragraph ends there and line 8 begins the next"}}},
        DirectedCheckCase{"voices", "500\n1\n#voices 3\n# with a comment beside it\n2\n\n3\n4\n5\n",
                          {{kWarning, 3, 1,
                            "#voices 3 stands inside a paragraph, between line 2 and line 5: it takes effect from the "
                            "next paragraph",
                            "put a blank line before it, so that the paragraph ends there and line 5 begins the next"}}},
        // A setting inside a paragraph holds from the next, as every setting does.
        DirectedCheckCase{"settingsAreNotTold", "500\n1\n#tempo 300\n#key 1=D\n#voice 1 program 2\n2\n", {}}),
    [](const testing::TestParamInfo<DirectedCheckCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, DirectedCheckTest,
    testing::Values(
        DirectedCheckCase{"moreThanVoicesSays", "500\n#voices 3\n1\n2\n3\n4\n",
                          {{kWarning, 6, 1,
                            "4 lines from line 3 to line 6 stand together without a blank line, but a paragraph has "
                            "three voices, as #voices sets: line 6 does not sound with lines 3, 4 and 5 but after them",
                            "put a blank line before line 6 to begin a paragraph there; for more notes at once write "
                            "a chord, as in [1 3 5], or more voices with #voices 4 before them"}}},
        DirectedCheckCase{"oneVoice", "500\n#voices 1\n1\n# a comment is no voice\n2\n",
                          {{kWarning, 5, 1,
                            "lines 3 and 5 stand together without a blank line, but a paragraph has one voice, as "
                            "#voices sets: line 5 does not sound with line 3 but after it",
                            "put a blank line before line 5 to begin a paragraph there; for more notes at once write "
                            "a chord, as in [1 3 5], or more voices with #voices 2 before them"}}},
        // Two voices, as without a directive: a third line does not sound with them.
        DirectedCheckCase{"threeWithoutVoices", "500\n#tempo 300\n1\n2\n3\n",
                          {{kWarning, 5, 1,
                            "lines 3, 4 and 5 stand together without a blank line, but a paragraph has two voices: "
                            "line 5 does not sound with lines 3 and 4 but after them",
                            "put a blank line before line 5 to begin a paragraph there; for more notes at once write "
                            "a chord, as in [1 3 5], or more voices with #voices 3 before them"}}},
        // A line of spaces is a silent voice, and takes a voice's place.
        DirectedCheckCase{"lineOfSpacesTakesAPlace", "500\n#voices 3\n1\n2\n3\n \n4\n5\n6\n",
                          {{kWarning, 7, 1,
                            "line 7 plays with lines 6 and 8, not with lines 8 and 9 as the blank lines suggest; line "
                            "6 looks blank but holds white space, so is a silent voice",
                            "make the lines between paragraphs empty: a line of spaces or tabs is a voice"}}}),
    [](const testing::TestParamInfo<DirectedCheckCase>& info) { return info.param.name; });

// Errors in the notes as the directives make them sound. In a drum voice, 2^^ names no drum, so it
// is told at column 3 and becomes a rest. Under #key 1=D the notes sound two keys higher, so
// 5^^^^^, key 127 in C, would be 129. Notes on either side of a #loop line are each told at their
// own line. After a directive on a keyboard tempo line, the next line's letters are still checked
// as keyboard keys.
INSTANTIATE_TEST_SUITE_P(
    Voices, DirectedCheckTest,
    testing::Values(
        DirectedCheckCase{"noSuchDrum", "500\n#voice 1 drums\n1 2^^ 3\n",
                          {{kError, 3, 3, "the note 2^^ names no drum (a drum at this note); it is a silent rest",
                            "in a drum voice 1 is the kick, 2 the snare, 3 the closed hi-hat, 4 the open hi-hat, 5 and "
                            "6 toms and 7 the crash; with marks, 1, 1# 2, 2# 3# 3^ 3^# 4, 4# 4^ 5,, 5, 5# 6, 7, 7# 7^ "
                            "are drums too"}}},
        // The highest note of C is past MIDI's keys in D.
        DirectedCheckCase{"keyPastMidi", "500\n#key 1=D\n5^^^^^\n",
                          {{kError, 3, 1,
                            "the note 5^^^^^ would be key 129, above MIDI's highest key 127 (key in 0..127); it is a "
                            "silent rest",
                            "take away some of its ^ marks (1^^^ is key 96; the highest note, 5^^^^^, is key 127)"}}},
        // Before the first directive line and after it, each where it stands.
        DirectedCheckCase{"voicesAroundDirectives", "500\n1 x\n\n#loop\n2 y\n",
                          {{kError, 2, 3,
                            "'x' is not a note (c>='1' && c<='7'); it is skipped",
                            "write notes as the degrees 1 to 7 and a rest as 0; letters are notes only in keyboard "
                            "notation, whose tempo is negative (-500)"},
                           {kError, 5, 3,
                            "'y' is not a note (c>='1' && c<='7'); it is skipped",
                            "write notes as the degrees 1 to 7 and a rest as 0; letters are notes only in keyboard "
                            "notation, whose tempo is negative (-500)"}}},
        DirectedCheckCase{"keyboardKeysAfterADirective", "-400 #loop\nqwM\n",
                          {{kError, 2, 3,
                            "'M' is no key: m is the rest, and a rest cannot be sharp (c>='1' && c<='7'); it plays as "
                            "a rest",
                            "write m for a rest"}}}),
    [](const testing::TestParamInfo<DirectedCheckCase>& info) { return info.param.name; });

// The rest of the tempo line plays as a voice, as it always has; it is told.
INSTANTIATE_TEST_SUITE_P(
    TempoLine, DirectedCheckTest,
    testing::Values(
        DirectedCheckCase{"decimalTempo", "166.5\n1\n",
                          {{kWarning, 1, 4, "the tempo 166.5 is read as 166 ms a beat, and .5 after it plays as a voice",
                            "the milliseconds a beat are a whole number: write 166 or 167"}}},
        DirectedCheckCase{"decimalKeyboardTempo", "-166.5\nq\n",
                          {{kWarning, 1, 5, "the tempo -166.5 is read as 166 ms a beat, and .5 after it plays as a voice",
                            "the milliseconds a beat are a whole number: write -166 or -167"}}},
        DirectedCheckCase{"musicAfterTheTempo", "500 1 2\n3 4\n",
                          {{kWarning, 1, 5, "music on the tempo line: \"1 2\" after the milliseconds a beat plays as a voice",
                            "put the voices on the lines after the tempo"}}},
        DirectedCheckCase{"musicAfterBlanks", "  500 \t 1 2 \n",
                          {{kWarning, 1, 7,
                            "a tab does not end a step, so the notes around it sound together (c>='1' && c<='7'); it "
                            "is skipped",
                            "separate steps with spaces"},
                           {kWarning, 1, 9, "music on the tempo line: \"1 2\" after the milliseconds a beat plays as a voice",
                            "put the voices on the lines after the tempo"}}},
        // In keyboard notation the first voice may begin on the tempo line, so
        // that it pairs with the line after it.
        DirectedCheckCase{"keyboardMelodyOnTheTempoLine", "-300 u y t\n8 8 w\n", {}},
        DirectedCheckCase{"aCommentAfterTheTempo", "500 # intro\n1\n", {}},
        // The lines that old Mac line ends run together are told as such.
        DirectedCheckCase{"oldMacLineEnds", "500\r1\r",
                          {{kWarning, 1, 4, "a carriage return inside a line (c>='1' && c<='7'); it is skipped",
                            "lines ended by a carriage return alone (old Mac line ends) run together into one: save "
                            "the file with LF or CR LF line ends"}}}),
    [](const testing::TestParamInfo<DirectedCheckCase>& info) { return info.param.name; });

// A comment changes nothing of what the pairing of a score without one tells:
// the check of a score with a directive line pairs its voices as playback
// does, in the same words.
TEST(DirectedCheck, ACommentLeavesThePairingWordsAsTheyWere) {
    // Each score is checked twice, bare and with a comment line added, and the two must tell the
    // same. The scores cover traps of pairing: a line of spaces taking a voice's place, a tempo
    // line that ends in a space, and keyboard scores with one or two blank lines between
    // paragraphs.
    const std::vector<std::string> scores = {
        "500\n1\n2\n \n3\n4\n",          "500 \n1 2\n3 4\n",
        "500\n1 2\n  \n3 4\n5 6\n",      "-400\nqwe\nrty\n\nuio\npas\n",
        "-400\n\nqwe\nrty\n\nuio\npas\n", "-400\n\nqwe\nrty\n\n\nuio\npas\n\nasd\n",
        "500\n1\n\n2\n \n3\n \n4\n5\n",
    };
    for (const std::string& score : scores) {
        SCOPED_TRACE(score);
        const musiclib::ScoreCheck plain = checked(score);
        // The comment goes at the end, after every voice, so it cannot shift the line or column of
        // any problem before it.
        const musiclib::ScoreCheck directed = checked(score + "# fine\n");
        // On unequal counts both outputs are shown in full, and ASSERT keeps the loop from
        // indexing past the shorter list.
        ASSERT_EQ(plain.problems.size(), directed.problems.size()) << all(plain) << all(directed);
        for (std::size_t i = 0; i < plain.problems.size(); ++i) {
            // Compared as formatted text, the form a user reads, so any difference in what would
            // be printed fails.
            EXPECT_EQ(musiclib::formatScoreProblem("song.txt", plain.problems[i]),
                      musiclib::formatScoreProblem("song.txt", directed.problems[i]));
        }
    }
}

}  // namespace
