// A score's problems told as it is read, in the words of `bgm check`, and
// not again when its lines play; lines not read as they are, when they play.
#include <gtest/gtest.h>

#include <sstream>

#include "music.h"
#include "music/memory_output.h"
#include "music/score_check.h"
#include "support.h"

namespace {

// A player whose output records each message it sends, timed by a manual clock. Members start in
// declaration order, so `record` is copied from `recording` before `player` takes its output.
struct Playing {
    std::shared_ptr<musiclib::ManualClock> clock = std::make_shared<musiclib::ManualClock>();
    musiclib::MemoryRecording recording = musiclib::makeMemoryRecording(clock);
    std::shared_ptr<musiclib::MemoryOutput> record = recording.record;
    MusicPlayer player{std::move(recording.output), clock};
};

TEST(ReadTimeReport, EachProblemIsToldOnceAsReadInTheWordsOfTheCheck) {
    test::TempDir dir;
    const std::string path = dir.write("song.txt", "500\n1 x 2\n3 4\n5\n\n[1 3\n");
    std::vector<std::string> expected;
    // The expected messages are made with the check's own formatting, so what reading tells must
    // match `bgm check` word for word and in the same order.
    for (const musiclib::ScoreProblem& problem : musiclib::checkScoreFile(path).problems) {
        expected.push_back(musiclib::formatScoreProblem(path, problem));
    }
    ASSERT_EQ(expected.size(), 3u);  // 'x', the third line, the open chord
    EXPECT_EQ(expected[0].find(path + ":2:3: error: 'x' is not a note (c>='1' && c<='7'); it is skipped; "), 0u)
        << expected[0];

    test::CapturedMessages messages;
    Playing playing;
    MusicList list(500);
    list.readFile(path, false);
    // The messages are compared right after reading and before any play, so each one was told
    // while the score was read.
    EXPECT_EQ(messages.messages(), expected) << "told as the score is read, before it plays";
    playing.player.playList(list);
    // A second pass shows that replaying read lines tells nothing again.
    playing.player.playList(list);
    EXPECT_EQ(messages.messages(), expected) << "playing tells nothing again";
    // Five messages a pass, over two passes.
    EXPECT_EQ(playing.record->sent().size(), 2u * 5u) << "and plays as it did";
}

TEST(ReadTimeReport, AStreamReadIsToldWithoutAFileName) {
    test::CapturedMessages messages;
    MusicList list(500);
    std::istringstream text("500\n1 x\n");
    // A stream has no path, so each message starts with "line L, column C" instead of the file's
    // name.
    list.read(text, false);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].find("line 2, column 3: error: 'x' is not a note"), 0u) << messages.messages()[0];
    Playing playing;
    playing.player.playList(list);
    EXPECT_EQ(messages.messages().size(), 1u);
}

// A step of no ticks plays as written, told once as any problem is: when
// the score is read, or as the lines play when they were not read.
TEST(ReadTimeReport, AStepOfNoTicksIsToldAndPlaysAsWritten) {
    test::CapturedMessages messages;
    MusicList list(500);
    // The step `2______` lasts no ticks: reading warns about it once, at its column 3.
    list.readText("500\n1 2______ 3\n", false);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].find("line 2, column 3: warning: this step lasts 0 ticks"), 0u)
        << messages.messages()[0];
    Playing playing;
    playing.player.playList(list);
    EXPECT_EQ(messages.messages().size(), 1u);
    const auto sent = playing.record->sent();
    ASSERT_EQ(sent.size(), 3u);
    // Because the zero-tick step takes no time, the note after it is sent at the same moment.
    EXPECT_EQ(sent[1].at, sent[2].at) << "the notes after it sound with it";

    MusicList built(500);
    // These lines are added rather than read, so the warning comes when they play. The list plays
    // twice, but only one more message is expected.
    built.add("1______ 2");
    playing.player.playList(built);
    playing.player.playList(built);
    ASSERT_EQ(messages.messages().size(), 2u);
    EXPECT_EQ(messages.messages()[1].find("line 1, column 1: warning: this step lasts 0 ticks"), 0u)
        << messages.messages()[1];
}

// A list the program built, or changed after reading, is told as it plays,
// once for each voice.
TEST(ReadTimeReport, LinesNotReadAsTheyAreAreToldWhenTheyPlay) {
    test::TempDir dir;
    const std::string path = dir.write("song.txt", "500\n1 x\n\n2 y\n");
    // Each case changes a read list in one way and lists the starts of the messages that playing
    // must then tell.
    struct Change {
        std::string name;
        std::function<void(MusicList&)> change;
        std::vector<std::string> toldWhenPlayed;  // each the start of a message
    };
    const Change changes[] = {
        {"built with add", [](MusicList& list) {
             list.clear();
             list.add("1 z");
         }, {"line 1, column 3: error: 'z' is not a note"}},
        {"a line written directly", [](MusicList& list) { list.lines[1] = "1 w"; },
         {"line 2, column 3: error: 'w' is not a note"}},
        {"a line moved", [](MusicList& list) { list.lines.insert(list.lines.begin(), "1"); },
         {"line 3, column 3: error: 'x' is not a note", "line 5, column 3: error: 'y' is not a note"}},
        {"nothing changed", [](MusicList&) {}, {}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        MusicList list(500);
        {
            // This capture takes in the read-time messages, so `messages` below holds only what
            // playing tells.
            test::CapturedMessages quiet;
            list.readFile(path, false);
        }
        c.change(list);
        test::CapturedMessages messages;
        Playing playing;
        playing.player.playList(list);
        // The list plays twice, and the count must still match, so each problem is told once
        // however often it plays.
        playing.player.playList(list);
        const std::vector<std::string> told = messages.messages();
        ASSERT_EQ(told.size(), c.toldWhenPlayed.size());
        // A position of 0 means the message begins with the expected text.
        for (std::size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i].find(c.toldWhenPlayed[i]), 0u) << told[i];
    }
}

TEST(ReadTimeReport, ACopiedListIsNotToldAgain) {
    test::TempDir dir;
    MusicList list(500);
    {
        test::CapturedMessages quiet;
        list.readFile(dir.write("song.txt", "500\n1 x\n"), false);
    }
    // The copy is made from a list that was read and not changed since, so playing it must tell
    // nothing.
    MusicList copy(list);
    test::CapturedMessages messages;
    Playing playing;
    playing.player.playList(copy);
    EXPECT_EQ(messages.messages(), std::vector<std::string>{});
}

TEST(ReadTimeReport, ALongListOfProblemsIsToldInPartWithTheWayToSeeThemAll) {
    test::TempDir dir;
    std::string score = "500\n";
    // This gives 30 bad lines, each 'x' and then an empty line. Twenty problems are shown, plus
    // one closing line, which makes 21; the remaining 30 − 20 = 10 are counted in that closing
    // line.
    for (int line = 0; line < 30; ++line) score += "x\n\n";
    const std::string path = dir.write("song.txt", score);
    test::CapturedMessages messages;
    // The list is a temporary one, since everything is told while the file is read.
    MusicList(500).readFile(path, false);
    const std::vector<std::string> told = messages.messages();
    ASSERT_EQ(told.size(), 21u);
    EXPECT_EQ(told.back(), path + ": 10 more problems are not shown; bgm check " + path + " lists them");
}

}  // namespace
